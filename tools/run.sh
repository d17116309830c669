#!/usr/bin/env bash
# The project's run command: installs what is missing (as root), builds FTP - Tern in
# build/ and starts it. It needs a desktop (an X or Wayland display); without one,
# tools/screenshot.sh shows the window in a PNG instead.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash tools/install_packages.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERN_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target ftptern
exec build/app/ftptern "$@"
