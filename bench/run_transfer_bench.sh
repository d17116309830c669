#!/usr/bin/env bash
# Transfer throughput and CPU time beside curl: one 1 GiB file downloaded and
# uploaded through FTP - Tern's engine (bench/transfer_bench.cpp) and through curl,
# against the same vsftpd on loopback, active and passive, in one run. Prints per
# case the best of RUNS runs of each tool: transfer wall time, MiB/s, CPU seconds
# (user + sys of the whole process) per GiB, and the ratios ours/curl.
#
#   bash bench/run_transfer_bench.sh                 # as root: vsftpd starts only as root
#   RUNS=5 SIZE_MIB=512 bash bench/run_transfer_bench.sh
#
# Environment: BUILD_DIR (default build-bench, configured here as Release with -O2
# and without sanitizers), RUNS (3), SIZE_MIB (1024), WORK_DIR (/tmp: where both
# tools write their downloads; the servers' directory is under $TMPDIR or /tmp).
#
# Wall time: ours from the Retrieve/Store call to its completion event (TYPE, PORT
# or PASV, RETR/STOR and the final reply included); curl's time_total less its
# time_pretransfer (login and commands excluded, a few loopback round trips). Like
# ours, curl is told to use PORT (--disable-eprt) and PASV (--disable-epsv). Every
# transferred file is compared with the source once per case (cmp). The servers
# and every file made here are removed on exit.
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
cmake --build "$build" --target transfer_bench -j"$(nproc)" >/dev/null
bench=$build/bench/transfer_bench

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
source=$home/bench-source.bin
download=$work/download.bin
upload_name="bench-upload.bin"
url=ftp://$user:$password@127.0.0.1:$port

log "writing a ${size_mib} MiB file of random bytes"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$source"
chown "$user": "$source"
cat "$source" >/dev/null # in the page cache for every run alike

# Runs one transfer; prints "SECONDS CPU_SECONDS".
run_tern() { # direction mode
    local target out cpu
    [[ $1 == download ]] && target=$download || target=$source
    out=$("$timer" -f '%U %S' -o "$work/time" "$bench" "$port" "$user" "$password" "$1" "$2" \
        "$([[ $1 == download ]] && echo bench-source.bin || echo "$upload_name")" "$target") ||
        die "transfer_bench $1 $2 failed"
    cpu=$(awk '{ print $1 + $2 }' "$work/time")
    echo "$(sed -n 's/^seconds=\([0-9.]*\) .*/\1/p' <<<"$out") $cpu"
}

run_curl() { # direction mode
    local args=(-s -S --disable-epsv --disable-eprt -w '%{time_total} %{time_pretransfer}\n')
    [[ $2 == active ]] && args+=(--ftp-port 127.0.0.1)
    if [[ $1 == download ]]; then
        args+=(-o "$download" "$url/bench-source.bin")
    else
        args+=(-T "$source" "$url/$upload_name")
    fi
    local out cpu
    out=$("$timer" -f '%U %S' -o "$work/time" curl "${args[@]}") || die "curl $1 $2 failed"
    cpu=$(awk '{ print $1 + $2 }' "$work/time")
    awk -v cpu="$cpu" '{ printf "%.6f %s\n", $1 - $2, cpu }' <<<"$out"
}

# Removes what the run left, comparing it with the source the first time.
check_and_remove() { # direction tool run
    local result
    [[ $1 == download ]] && result=$download || result=$home/$upload_name
    if [[ $3 -eq 1 ]]; then
        cmp -s "$source" "$result" || die "$2 $1: the transferred file differs from the source"
    fi
    rm -f -- "$result"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

cases=("download active" "download passive" "upload active" "upload passive")
declare -A best_seconds best_cpu
for ((run = 1; run <= runs; run++)); do
    for item in "${cases[@]}"; do
        read -r direction mode <<<"$item"
        # Who goes first alternates, so that neither always meets a warmer machine.
        if ((run % 2)); then tools=(tern curl); else tools=(curl tern); fi
        for tool in "${tools[@]}"; do
            result=$("run_$tool" "$direction" "$mode")
            read -r seconds cpu <<<"$result"
            check_and_remove "$direction" "$tool" "$run"
            key="$item/$tool"
            best_seconds[$key]=$(min "$seconds" "${best_seconds[$key]:-}")
            best_cpu[$key]=$(min "$cpu" "${best_cpu[$key]:-}")
            log "run $run: $item $tool: ${seconds} s, ${cpu} s CPU"
        done
    done
done

echo
echo "FTP - Tern beside curl $(curl --version | awk 'NR == 1 { print $2 }'), vsftpd on loopback," \
    "${size_mib} MiB file, best of $runs runs; downloads to $work_parent" \
    "($(df -PT "$work_parent" | awk 'NR == 2 { print $2 }'))"
printf '%-17s | %8s %8s %9s | %8s %8s %9s | %10s %9s\n' "" "Tern" "" "" "curl" "" "" \
    "ratio" "ratio"
printf '%-17s | %8s %8s %9s | %8s %8s %9s | %10s %9s\n' "case" "wall s" "MiB/s" "CPU s/GiB" \
    "wall s" "MiB/s" "CPU s/GiB" "throughput" "CPU"
for item in "${cases[@]}"; do
    awk -v name="$item" -v mib="$size_mib" \
        -v ts="${best_seconds[$item/tern]}" -v tc="${best_cpu[$item/tern]}" \
        -v cs="${best_seconds[$item/curl]}" -v cc="${best_cpu[$item/curl]}" 'BEGIN {
            gib = mib / 1024
            tr = mib / ts; cr = mib / cs; tg = tc / gib; cg = cc / gib
            printf "%-17s | %8.3f %8.1f %9.2f | %8.3f %8.1f %9.2f | %10.2f %9.2f\n",
                   name, ts, tr, tg, cs, cr, cg, tr / cr, tg / cg
        }'
done
