#!/usr/bin/env bash
# Starts FTP - Tern under a virtual X server and writes a screenshot of its main
# window to a PNG, so anyone can look at it without a desktop.
#
#   bash tools/screenshot.sh [OUTPUT.png]      (default: build/screenshot.png)
#
# The program starts with a fresh home directory and a copy of itself in a fresh
# directory, so no server list of yours is read or written.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
output=$(realpath -m "${1:-build/screenshot.png}")
bash tools/install_packages.sh
for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: needs xvfb and imagemagick (apt-get install xvfb xauth imagemagick)" >&2
        exit 1
    }
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERN_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target ftptern

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp build/app/ftptern "$scratch/ftptern"
mkdir -p "$scratch/home" "$(dirname "$output")"

HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        "$1/ftptern" &
        app=$!
        sleep 3
        import -window root "$2"
        kill "$app"
    ' _ "$scratch" "$output"
echo "screenshot: $output"
