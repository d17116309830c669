#!/usr/bin/env bash
# Transfer throughput and CPU time of the window, the engine alone and curl: one 1 GiB
# file downloaded and uploaded through FTP - Tern's main window (offscreen, its progress
# window shown: bench/window_transfer_bench.cpp), through its engine alone
# (bench/transfer_bench.cpp) and through curl, against the same vsftpd on loopback,
# active and passive, in one run. Prints per case the best of RUNS runs of each tool:
# transfer wall time, MiB/s, CPU seconds (user + sys of the whole process) per GiB, and
# the ratios window/engine, window/curl and engine/curl.
#
#   bash bench/run_transfer_bench.sh                 # as root: vsftpd starts only as root
#   RUNS=5 SIZE_MIB=512 bash bench/run_transfer_bench.sh
#
# Environment: BUILD_DIR (default build-bench, configured here as Release with -O2
# and without sanitizers), RUNS (3), SIZE_MIB (1024), WORK_DIR (/tmp: where the tools
# write their downloads; the servers' directory is under $TMPDIR or /tmp).
#
# Wall time: the engine's from the Retrieve/Store call to its completion event (TYPE,
# PORT or PASV, RETR/STOR and the final reply included); the window's from the click on
# its download or upload button to the window being idle again (an upload's listing
# that follows included), and beside it the time to the transfer's completion event;
# curl's time_total less its time_pretransfer (login and commands excluded, a few
# loopback round trips). Like ours, curl is told to use PORT (--disable-eprt) and PASV
# (--disable-epsv). Every transferred file is compared with the source once per case
# (cmp). The servers and every file made here are removed on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}
work_parent=${WORK_DIR:-/tmp}
timer=/usr/bin/time

log() { echo "run_transfer_bench: $*" >&2; }
die() {
    log "$*"
    exit 1
}

[[ $(id -u) -eq 0 ]] || die "must run as root: vsftpd, the peer's server, starts as root only"
[[ $runs =~ ^[1-9][0-9]?$ ]] || die "RUNS must be 1..99"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || die "SIZE_MIB must be a positive number"
command -v curl >/dev/null || die "curl missing (Debian package curl)"
[[ -x $timer ]] || die "$timer missing (Debian package time)"

# Free space for the source, one download and one upload at a time.
need_kib=$((size_mib * 1024 * 3 + 65536))
for dir in "$work_parent" "${TMPDIR:-/tmp}"; do
    avail=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
    ((avail >= need_kib)) || die "$dir has $((avail / 1024)) MiB free, $((need_kib / 1024)) needed"
done

# Optimised as a release of the program would be, without sanitizers.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERN_SANITIZE=OFF \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build" --target transfer_bench window_transfer_bench -j"$(nproc)" >/dev/null
engine_bench=$build/bench/transfer_bench
window_bench=$build/bench/window_transfer_bench
# The window as a user sees it, without a desktop.
export QT_QPA_PLATFORM=offscreen

servers_dir=
work=
cleanup() {
    [[ -n $work ]] && rm -rf -- "$work"
    [[ -n $servers_dir ]] && bash "$root/tests/servers/start_servers.sh" --stop "$servers_dir"
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

env_text=$(bash "$root/tests/servers/start_servers.sh")
eval "$env_text"
servers_dir=$TERN_SERVERS_DIR
[[ -n ${TERN_VSFTPD_PORT:-} ]] || die "vsftpd did not start"
work=$(mktemp -d "$work_parent/tern-transfer-bench.XXXXXX")

port=$TERN_VSFTPD_PORT
user=$TERN_VSFTPD_USER
password=$TERN_VSFTPD_PASSWORD
home=$TERN_VSFTPD_ROOT
source_name=bench-source.bin
source=$home/$source_name
download=$work/download.bin
upload_name="bench-upload.bin"
url=ftp://$user:$password@127.0.0.1:$port
# The window moves a file under its own name between its panes: it downloads into a
# directory of its own and uploads the source from the server's home into a directory
# below it (vsftpd's named user has no chroot, so the paths are the same on both sides).
window_local=$work/window-pane
window_remote=$home/window-up
mkdir "$window_local" "$window_remote"
chown "$user": "$window_remote"

log "writing a ${size_mib} MiB file of random bytes"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$source"
chown "$user": "$source"
cat "$source" >/dev/null # in the page cache for every run alike

cpu_of_run() { awk '{ print $1 + $2 }' "$work/time"; }

# Each runs one transfer; prints "SECONDS CPU_SECONDS EVENT_SECONDS" (the time to the
# transfer's completion event; the engine's wall time is that already, curl has none).
run_engine() { # direction mode
    local target out
    [[ $1 == download ]] && target=$download || target=$source
    out=$("$timer" -f '%U %S' -o "$work/time" "$engine_bench" "$port" "$user" "$password" "$1" \
        "$2" "$([[ $1 == download ]] && echo "$source_name" || echo "$upload_name")" \
        "$target") || die "transfer_bench $1 $2 failed"
    local seconds
    seconds=$(sed -n 's/^seconds=\([0-9.]*\) .*/\1/p' <<<"$out")
    echo "$seconds $(cpu_of_run) $seconds"
}

run_window() { # direction mode
    local remote_dir=$home local_dir=$window_local out
    [[ $1 == upload ]] && remote_dir=$window_remote local_dir=$home
    out=$("$timer" -f '%U %S' -o "$work/time" "$window_bench" "$port" "$user" "$password" "$1" \
        "$2" "$remote_dir" "$local_dir" "$source_name" 2>"$work/window.err") || {
        cat "$work/window.err" >&2
        die "window_transfer_bench $1 $2 failed"
    }
    echo "$(sed -n 's/^seconds=\([0-9.]*\) .*/\1/p' <<<"$out") $(cpu_of_run)" \
        "$(sed -n 's/.* done=\([0-9.]*\) .*/\1/p' <<<"$out")"
}

run_curl() { # direction mode
    local args=(-s -S --disable-epsv --disable-eprt -w '%{time_total} %{time_pretransfer}\n')
    [[ $2 == active ]] && args+=(--ftp-port 127.0.0.1)
    if [[ $1 == download ]]; then
        args+=(-o "$download" "$url/$source_name")
    else
        args+=(-T "$source" "$url/$upload_name")
    fi
    local out
    out=$("$timer" -f '%U %S' -o "$work/time" curl "${args[@]}") || die "curl $1 $2 failed"
    awk -v cpu="$(cpu_of_run)" '{ printf "%.6f %s -\n", $1 - $2, cpu }' <<<"$out"
}

# Removes what the run left, comparing it with the source the first time.
check_and_remove() { # direction tool run
    local result
    if [[ $2 == window ]]; then
        [[ $1 == download ]] && result=$window_local/$source_name || result=$window_remote/$source_name
    else
        [[ $1 == download ]] && result=$download || result=$home/$upload_name
    fi
    if [[ $3 -eq 1 ]]; then
        cmp -s "$source" "$result" || die "$2 $1: the transferred file differs from the source"
    fi
    rm -f -- "$result"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

cases=("download active" "download passive" "upload active" "upload passive")
all_tools=(engine window curl)
declare -A best_seconds best_cpu best_event
for ((run = 1; run <= runs; run++)); do
    for item in "${cases[@]}"; do
        read -r direction mode <<<"$item"
        # Who goes first turns with each run, so that none always meets a warmer machine.
        tools=()
        for ((i = 0; i < ${#all_tools[@]}; i++)); do
            tools+=("${all_tools[(i + run - 1) % ${#all_tools[@]}]}")
        done
        for tool in "${tools[@]}"; do
            result=$("run_$tool" "$direction" "$mode")
            read -r seconds cpu event <<<"$result"
            check_and_remove "$direction" "$tool" "$run"
            key="$item/$tool"
            best_seconds[$key]=$(min "$seconds" "${best_seconds[$key]:-}")
            best_cpu[$key]=$(min "$cpu" "${best_cpu[$key]:-}")
            [[ $event == - ]] || best_event[$key]=$(min "$event" "${best_event[$key]:-}")
            note=
            [[ $tool == window ]] && note=" (${event} s to the completion event)"
            log "run $run: $item $tool: ${seconds} s, ${cpu} s CPU$note"
        done
    done
done

echo
echo "FTP - Tern's window and engine beside curl $(curl --version | awk 'NR == 1 { print $2 }')," \
    "vsftpd on loopback, ${size_mib} MiB file, best of $runs runs; downloads to $work_parent" \
    "($(df -PT "$work_parent" | awk 'NR == 2 { print $2 }'))"
printf '%-17s | %-6s | %8s %8s %9s | %8s\n' "case" "tool" "wall s" "MiB/s" "CPU s/GiB" "event s"
for item in "${cases[@]}"; do
    shown=$item
    for tool in "${all_tools[@]}"; do
        key="$item/$tool"
        awk -v name="$shown" -v tool="$tool" -v mib="$size_mib" -v s="${best_seconds[$key]}" \
            -v c="${best_cpu[$key]}" -v e="${best_event[$key]:--}" 'BEGIN {
                printf "%-17s | %-6s | %8.3f %8.1f %9.2f | %8s\n",
                       name, tool, s, mib / s, c / (mib / 1024), e == "-" ? "-" : sprintf("%.3f", e)
            }'
        shown=
    done
done

echo
echo "Ratios of throughput (MiB/s; the window's to idle and to the completion event) and of" \
    "CPU per GiB"
printf '%-17s | %27s | %17s | %17s\n' "" "window/engine" "window/curl" "engine/curl"
printf '%-17s | %9s %9s %7s | %9s %7s | %9s %7s\n' "case" "to idle" "to event" "CPU" \
    "to idle" "CPU" "MiB/s" "CPU"
for item in "${cases[@]}"; do
    awk -v name="$item" \
        -v es="${best_seconds[$item/engine]}" -v ec="${best_cpu[$item/engine]}" \
        -v ws="${best_seconds[$item/window]}" -v wc="${best_cpu[$item/window]}" \
        -v we="${best_event[$item/window]}" \
        -v cs="${best_seconds[$item/curl]}" -v cc="${best_cpu[$item/curl]}" 'BEGIN {
            printf "%-17s | %9.2f %9.2f %7.2f | %9.2f %7.2f | %9.2f %7.2f\n", name,
                   es / ws, es / we, wc / ec, cs / ws, wc / cc, cs / es, ec / cc
        }'
done
