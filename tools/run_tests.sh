#!/usr/bin/env bash
# The project's test command: installs what the build and the tests need from Debian's
# archive (as root), builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-tests/, starts pyftpdlib, vsftpd and pure-ftpd on loopback
# (tests/servers/start_servers.sh, whose header lists the TERN_* variables the tests get),
# runs ctest and exits with its status. The servers are stopped on every exit.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/install_packages.sh

jobs=$(nproc)
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug -DTERN_SANITIZE=ON -DTERN_BUILD_TESTS=ON
cmake --build build-tests -j"$jobs"

servers_env=$(bash tests/servers/start_servers.sh)
eval "$servers_env"
trap 'bash tests/servers/start_servers.sh --stop "$TERN_SERVERS_DIR"' EXIT
# Two desktop keyrings on private buses of their own (tests/servers/start_keyring.sh).
keyring_env=$(bash tests/servers/start_keyring.sh)
eval "$keyring_env"
trap 'bash tests/servers/start_keyring.sh --stop "$TERN_KEYRING_DIR"
      bash tests/servers/start_servers.sh --stop "$TERN_SERVERS_DIR"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
(cd build-tests && ctest --output-on-failure --no-tests=error -j"$jobs" -LE 'integration|large') ||
    status=$?
# The real servers are shared (pyftpdlib serves every session from one thread), so
# their tests run one at a time, the files above 4 GiB last.
(cd build-tests && ctest --output-on-failure --no-tests=error -L integration) || status=$?
(cd build-tests && ctest --output-on-failure --no-tests=error -L large) || status=$?
exit "$status"
