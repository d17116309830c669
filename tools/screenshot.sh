#!/usr/bin/env bash
# Starts FTP - Tern under a virtual X server and writes a screenshot of its main
# window to a PNG, so anyone can look at it without a desktop.
#
#   bash tools/screenshot.sh [--connected] [--dark] [--size WxH] [OUTPUT.png]
#                                             (default: build/screenshot.png, 1280x800)
#
# --connected starts pyftpdlib (tests/servers/start_servers.sh) with a small
# directory, stores it as the only server and double-clicks it, so the window shows
# a remote listing.
# --dark gives the program a dark palette the way a desktop without KDE does: qt6ct's
# "darker" colour scheme.
# --size sets the virtual screen; the window fills it, as it starts maximized.
#
# The program starts with a fresh home directory and a copy of itself in a fresh
# directory, so no server list of yours is read or written.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
connected=no
dark=no
size=1280x800
while [[ ${1:-} == --* ]]; do
    case $1 in
    --connected) connected=yes ;;
    --dark) dark=yes ;;
    --size)
        size=${2:?--size needs WIDTHxHEIGHT}
        shift
        ;;
    *)
        echo "screenshot: unknown option $1" >&2
        exit 2
        ;;
    esac
    shift
done
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || {
    echo "screenshot: --size wants WIDTHxHEIGHT, like 1600x1000" >&2
    exit 2
}
output=$(realpath -m "${1:-build/screenshot.png}")
bash tools/install_packages.sh
for tool in xvfb-run import xdotool; do
    command -v "$tool" >/dev/null || {
        echo "screenshot: needs xvfb, imagemagick and xdotool (apt-get install xvfb xauth imagemagick xdotool)" >&2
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
theme=
if [[ $dark == yes ]]; then
    [[ -f /usr/share/qt6ct/colors/darker.conf ]] || {
        echo "screenshot: --dark needs qt6ct (apt-get install qt6ct)" >&2
        exit 1
    }
    mkdir -p "$scratch/home/.config/qt6ct"
    printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
        >"$scratch/home/.config/qt6ct/qt6ct.conf"
    theme=qt6ct
fi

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

HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config QT_QPA_PLATFORMTHEME=$theme \
    xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
        cd "$1" && ./ftptern &
        app=$!
        window=$(xdotool search --sync --onlyvisible --name "FTP - Tern" | head -1)
        # No window manager maximizes it here: the screen is filled as one would.
        xdotool windowmove --sync "$window" 0 0 windowsize --sync "$window" 100% 100%
        sleep 2
        if [[ $3 == yes ]]; then
            # The program takes no arguments: a double click on the stored server connects.
            eval "$(xdotool getwindowgeometry --shell "$window")"
            # The first server item: the remote pane keeps 336 of every 995 pixels.
            remote=$(((WIDTH - 5) * 336 / 995))
            ((remote > 336)) || remote=336
            xdotool mousemove --window "$window" $((WIDTH - remote + 40)) 138 \
                click --repeat 2 --delay 100 1
        fi
        sleep 3
        import -window root "$2"
        kill "$app"
    ' _ "$scratch" "$output" "$connected"
echo "screenshot: $output"
