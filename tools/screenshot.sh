#!/usr/bin/env bash
# Starts FTP - Tern under a virtual X server and writes a screenshot of its main
# window to a PNG, so anyone can look at it without a desktop.
#
#   bash tools/screenshot.sh [OUTPUT.png]      (default: build/screenshot.png)
#   bash tools/screenshot.sh --connected [OUTPUT.png]
#
# --connected starts pyftpdlib (tests/servers/start_servers.sh) with a small
# directory, stores it as the only server and double-clicks it, so the window shows
# a remote listing; it needs xdotool besides.
#
# The program starts with a fresh home directory and a copy of itself in a fresh
# directory, so no server list of yours is read or written.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
connected=no
if [[ ${1:-} == --connected ]]; then
    connected=yes
    shift
fi
output=$(realpath -m "${1:-build/screenshot.png}")
bash tools/install_packages.sh
if [[ $connected == yes ]] && ! command -v xdotool >/dev/null; then
    echo "screenshot: --connected needs xdotool (apt-get install xdotool)" >&2
    exit 1
fi
for tool in xvfb-run import; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: needs xvfb and imagemagick (apt-get install xvfb xauth imagemagick)" >&2
        exit 1
    }
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERN_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target ftptern

scratch=$(mktemp -d)
servers_dir=
trap '[[ -z $servers_dir ]] || bash tests/servers/start_servers.sh --stop "$servers_dir"
      rm -rf "$scratch"' EXIT
cp build/app/ftptern "$scratch/ftptern"
mkdir -p "$scratch/home" "$(dirname "$output")"

if [[ $connected == yes ]]; then
    eval "$(bash tests/servers/start_servers.sh)"
    servers_dir=$TERN_SERVERS_DIR
    site=$TERN_PYFTPD_ANON_ROOT
    mkdir -p "$site/pub/linux" "$site/incoming"
    echo "Files for the screenshot." >"$site/Read me.txt"
    head -c 20480 /dev/zero >"$site/release-4.26.tar.gz"
    # The program reads its server list beside itself.
    printf 'Name=Local pyftpdlib;Server=127.0.0.1;Port=%s;Anonymous=1;EMail=guest@example.invalid;SavePassword=0;Pasv=0;\r\n' \
        "$TERN_PYFTPD_PORT" >"$scratch/ftplist.TXT"
fi

HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        cd "$1" && ./ftptern &
        app=$!
        if [[ $3 == yes ]]; then
            # The program takes no arguments: a double click on the stored server connects.
            window=$(xdotool search --sync --onlyvisible --name "FTP - Tern" | head -1)
            sleep 2
            eval "$(xdotool getwindowgeometry --shell "$window")"
            # The first server item, measured from the right edge the remote pane keeps.
            xdotool mousemove --window "$window" $((WIDTH - 460)) 138 click --repeat 2 --delay 100 1
        fi
        sleep 3
        import -window root "$2"
        kill "$app"
    ' _ "$scratch" "$output" "$connected"
echo "screenshot: $output"
