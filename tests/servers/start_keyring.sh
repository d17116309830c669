#!/usr/bin/env bash
# Starts two desktop keyrings (gnome-keyring-daemon's Secret Service) for the keyring
# tests, each on a private D-Bus session bus of its own, with its own HOME, XDG_DATA_HOME
# and XDG_RUNTIME_DIR in a private temporary directory, so that no user's keyring and no
# other session is touched, and a third such bus with no keyring on it. They keep running
# after this script returns; stop them with --stop.
#
#   eval "$(bash tests/servers/start_keyring.sh)"                   # start, export the env
#   bash tests/servers/start_keyring.sh --stop "$TERN_KEYRING_DIR"   # stop, remove the dir
#
# Exported:
#   TERN_KEYRING_DIR          the temporary directory
#   TERN_KEYRING_BUS          the bus address of a keyring unlocked with the password "test"
#   TERN_LOCKED_KEYRING_BUS   the bus address of one that is locked once a test locks it
#                             (org.freedesktop.Secret.Service.Lock); nothing unlocks it
#   TERN_BARE_BUS             the bus address of a session bus where no Secret Service runs,
#                             though the bus could start one (gnome-keyring's activation file)
#   TERN_REQUIRE_KEYRING=1    all three are up: keyring tests must not skip
set -euo pipefail

log() { echo "start_keyring: $*" >&2; }

if [[ ${1:-} == --stop ]]; then
    [[ -n ${2:-} ]] || { log "usage: $0 --stop DIR"; exit 2; }
    # gnome-keyring-daemon leaves when its bus goes.
    for pidfile in "$2"/*/dbus.pid; do
        [[ -f $pidfile ]] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    rm -rf "$2"
    exit 0
fi

dir=$(mktemp -d /tmp/tern-keyring.XXXXXX)
env_lines=("TERN_KEYRING_DIR=$dir")

# start_bus NAME: a bus in $dir/NAME, whatever it starts kept to that directory too.
start_bus() {
    local root=$dir/$1
    mkdir -m 700 -p "$root/home" "$root/data" "$root/run"
    local address=unix:path=$root/run/bus
    env -i PATH="$PATH" HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/run" \
        dbus-daemon --session --address="$address" --nofork --nopidfile \
        >"$root/dbus.log" 2>&1 &
    echo $! >"$root/dbus.pid"
    for _ in $(seq 100); do
        [[ -S $root/run/bus ]] && break
        sleep 0.05
    done
    [[ -S $root/run/bus ]] || { log "the bus in $root did not start"; exit 1; }
}

# start_one NAME VARIABLE: a bus and a keyring in $dir/NAME, its address in VARIABLE.
start_one() {
    local root=$dir/$1
    local address=unix:path=$root/run/bus
    start_bus "$1"
    # --unlock reads the password from stdin and creates the login keyring with it.
    echo -n test | env -i PATH="$PATH" HOME="$root/home" XDG_DATA_HOME="$root/data" \
        XDG_RUNTIME_DIR="$root/run" DBUS_SESSION_BUS_ADDRESS="$address" \
        gnome-keyring-daemon --unlock --components=secrets --daemonize >"$root/keyring.env" \
        2>"$root/keyring.log"
    for _ in $(seq 100); do
        env DBUS_SESSION_BUS_ADDRESS="$address" dbus-send --session --print-reply \
            --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && {
            env_lines+=("$2=$address")
            return
        }
        sleep 0.05
    done
    log "gnome-keyring-daemon did not start on $address (see $root/keyring.log)"
    exit 1
}

start_one unlocked TERN_KEYRING_BUS
start_one locked TERN_LOCKED_KEYRING_BUS
start_bus bare
env_lines+=("TERN_BARE_BUS=unix:path=$dir/bare/run/bus")
env_lines+=("TERN_REQUIRE_KEYRING=1")

for line in "${env_lines[@]}"; do
    printf 'export %q\n' "$line"
done
