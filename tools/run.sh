#!/usr/bin/env bash
# The project's run command: installs what is missing (as root), builds FTP - Tern in
# build/ and starts it. Until the main window exists, "it" is a headless tour of the
# engine against pyftpdlib started on loopback for the occasion.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/install_packages.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERN_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target ftptern_demo

eval "$(bash tests/servers/start_servers.sh)"
trap 'bash tests/servers/start_servers.sh --stop "$TERN_SERVERS_DIR"' EXIT
build/app/ftptern_demo 127.0.0.1 "$TERN_PYFTPD_PORT" "$TERN_FTP_USER" "$TERN_FTP_PASSWORD" "$@"
