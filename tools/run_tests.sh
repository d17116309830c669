#!/usr/bin/env bash
# The project's test command: installs what the build and the tests need from Debian's
# archive (as root), builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-tests/, starts pyftpdlib and vsftpd on loopback (tests/servers/start_servers.sh,
# whose header lists the TERN_* variables the tests get), runs ctest and exits with its
# status. The servers are stopped on every exit.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

packages=(
    build-essential cmake qt6-base-dev libsodium-dev pkg-config
    googletest libgtest-dev libgmock-dev
    python3 python3-pyftpdlib vsftpd curl clang-format
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
        missing+=("$p")
done
if ((${#missing[@]})); then
    install=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [[ $(id -u) -eq 0 ]]; then
        echo "run_tests: installing ${missing[*]}"
        apt-get update
        DEBIAN_FRONTEND=noninteractive "${install[@]}"
    else
        echo "run_tests: missing packages; as root, run:" >&2
        echo "  apt-get update && DEBIAN_FRONTEND=noninteractive ${install[*]}" >&2
        exit 1
    fi
fi

jobs=$(nproc)
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug -DTERN_SANITIZE=ON -DTERN_BUILD_TESTS=ON
cmake --build build-tests -j"$jobs"

servers_env=$(bash tests/servers/start_servers.sh)
eval "$servers_env"
trap 'bash tests/servers/start_servers.sh --stop "$TERN_SERVERS_DIR"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
(cd build-tests && ctest --output-on-failure --no-tests=error -j"$jobs") || status=$?
exit "$status"
