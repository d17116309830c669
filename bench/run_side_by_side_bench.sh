#!/usr/bin/env bash
# Two TOrcaFtp components in one process, on one thread, each moving its own file at the
# same time (bench/side_by_side_bench.cpp), against one component alone; beside them the
# same with separate peer processes (curl; lftp where curl cannot: FTPS in active mode).
# Per filesystem x server x encryption x mode x direction, in rounds:
#
#   engine-1   one component alone, file 0
#   engine-2   two components in one process, files 0 and 1 at once
#   engine-2p  two processes of one component each, files 0 and 1 at once (PROCESSES)
#   peer-1     one peer process alone, file 0
#   peer-2     two peer processes, files 0 and 1 at once
#
#   bash bench/run_side_by_side_bench.sh               # as root: vsftpd starts as root only
#   RUNS=5 SIZE_MIB=128 SERVERS=vsftpd FILESYSTEMS=tmpfs bash bench/run_side_by_side_bench.sh
#   CPUS=0,1 bash bench/run_side_by_side_bench.sh      # servers and clients on two CPUs
#
# Environment: BUILD_DIR (default build-bench, configured as Release with -O2, no
# sanitizers), RUNS (3 rounds), SIZE_MIB (256 per file), SERVERS (vsftpd pyftpdlib),
# ENCRYPTIONS (plain tls), MODES (passive active), DIRECTIONS (download upload),
# FILESYSTEMS (tmpfs disk), TMPFS_DIR (/dev/shm), DISK_DIR (/var/tmp), CPUS (a taskset
# CPU list for the servers and every client; default unpinned), PROCESSES (yes: also
# engine-2p), PEER (auto: curl, lftp for FTPS in active mode; or curl, lftp). Each
# filesystem gets its own servers, started with their homes on it, so that downloads
# and uploads both land on that filesystem.
#
# The run order of the tools turns with each round. A side-by-side figure is taken
# against the alone figure of the same round and tool: per component, its throughput
# over the alone throughput (1.00: as fast as alone); combined, both files over the
# pair's wall time (first start to last end) over the alone throughput (2.00: each as
# fast as alone, 1.00: the pair shares what one gets). Medians [min-max] over the rounds
# (per component: both components of every round). "busy" is the engine process's CPU
# seconds over its wall time, alone and side by side: 1.00 is a saturated thread.
# "stall" is the longest time a component of engine-2 went without a progress event
# while the other was still running (its last progress to its completion included).
# Times leave out the login: the engine's run from the call to the completion event,
# curl's from time_pretransfer to time_total, lftp's between two "!date" commands
# around its get or put. Every result is checked for its size in every round and
# compared with its source (cmp) in the first.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-256}
servers=${SERVERS:-vsftpd pyftpdlib}
encryptions=${ENCRYPTIONS:-plain tls}
modes=${MODES:-passive active}
directions=${DIRECTIONS:-download upload}
filesystems=${FILESYSTEMS:-tmpfs disk}
tmpfs_dir=${TMPFS_DIR:-/dev/shm}
disk_dir=${DISK_DIR:-/var/tmp}
cpus=${CPUS:-}
processes=${PROCESSES:-yes}
peer_choice=${PEER:-auto}

log() { echo "run_side_by_side_bench: $*" >&2; }
die() {
    log "$*"
    exit 1
}

[[ $(id -u) -eq 0 ]] || die "must run as root: vsftpd starts as root only"
[[ $runs =~ ^[1-9][0-9]?$ ]] || die "RUNS must be 1..99"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || die "SIZE_MIB must be a positive number"
check_words SERVERS "vsftpd pyftpdlib" "$servers"
check_words ENCRYPTIONS "plain tls" "$encryptions"
check_words MODES "passive active" "$modes"
check_words DIRECTIONS "download upload" "$directions"
check_words FILESYSTEMS "tmpfs disk" "$filesystems"
check_words PROCESSES "yes no" "$processes"
check_words PEER "auto curl lftp" "$peer_choice"
command -v curl >/dev/null || die "curl missing (Debian package curl)"
command -v lftp >/dev/null || die "lftp missing (Debian package lftp)"
pin_to_cpus "$cpus"

# Two sources, two downloads or uploads, a part file, and some room.
need_kib=$((size_mib * 1024 * 5 + 65536))
# shellcheck disable=SC2086 # one word per filesystem
check_filesystems "$need_kib" $filesystems

build_release "$build" side_by_side_bench
bench=$build/bench/side_by_side_bench

clean_up_on_exit

size_bytes=$((size_mib * 1024 * 1024))

peer_of() { # encryption mode
    if [[ $peer_choice != auto ]]; then
        echo "$peer_choice"
    elif [[ $1 == tls && $2 == active ]]; then
        echo lftp # curl 7.88 hangs on FTPS in active mode
    else
        echo curl
    fi
}

# Sets port user password home for a server and encryption.
server_of() { # server encryption
    # shellcheck disable=SC2153 # set by start_servers.sh
    case $1/$2 in
    vsftpd/plain) port=$TERN_VSFTPD_PORT home=$TERN_VSFTPD_ROOT ;;
    vsftpd/tls) port=$TERN_VSFTPD_TLS_PORT home=$TERN_VSFTPD_TLS_ROOT ;;
    pyftpdlib/plain) port=$TERN_PYFTPD_PORT home=$TERN_PYFTPD_ROOT ;;
    pyftpdlib/tls) port=$TERN_PYFTPD_TLS_PORT home=$TERN_PYFTPD_TLS_ROOT ;;
    esac
    if [[ $1 == vsftpd ]]; then
        user=$TERN_VSFTPD_USER password=$TERN_VSFTPD_PASSWORD
    else
        user=$TERN_FTP_USER password=$TERN_FTP_PASSWORD
    fi
}

# What component or process i reads and writes: remote name, local path, and the path
# at which the result lands.
remote_of() { [[ $direction == download ]] && echo "src-$1.bin" || echo "up-$1.bin"; }
local_of() { [[ $direction == download ]] && echo "$work/down-$1.bin" || echo "$work/src-$1.bin"; }
result_of() { [[ $direction == download ]] && echo "$work/down-$1.bin" || echo "$home/up-$1.bin"; }
clear_results() {
    rm -f -- "$work"/down-*.bin* "$home"/up-*.bin
    # Nothing of an earlier run is still being written back when this one starts.
    sync -f "$work"
}
check_results() { # count round label
    local i result size
    for ((i = 0; i < $1; i++)); do
        result=$(result_of "$i")
        size=$(stat -c %s "$result" 2>/dev/null || echo missing)
        [[ $size == "$size_bytes" ]] || die "$3: $result has $size bytes, not $size_bytes"
        if [[ $2 -eq 1 ]]; then
            cmp -s "$work/src-$i.bin" "$result" || die "$3: $result differs from its source"
        fi
    done
}

# The engine: one process of count components. Prints "S0 [S1] | WALL | STALLS | CPU",
# seconds, stalls and CPU seconds of the process.
run_engine() { # count
    local args=() i out
    [[ $encryption == tls ]] && args+=("--tls=$TERN_TLS_CERT_SHA256")
    args+=("$direction" "$mode")
    for ((i = 0; i < $1; i++)); do
        args+=("$port" "$user" "$password" "$(remote_of "$i")" "$(local_of "$i")")
    done
    out=$("${pin[@]}" "$bench" "${args[@]}" 2>"$work/engine.err") || {
        cat "$work/engine.err" >&2
        die "side_by_side_bench ${args[*]:0:3}... failed"
    }
    awk -v size="$size_bytes" -v want="$1" '
        /^component=/ {
            for (f = 1; f <= NF; f++) { split($f, kv, "="); v[kv[1]] = kv[2] }
            if (v["bytes"] != size) { print "bytes " v["bytes"] > "/dev/stderr"; exit 1 }
            secs = secs " " v["seconds"]; stalls = stalls " " v["stall"]; n++
        }
        /^wall=/ {
            for (f = 1; f <= NF; f++) { split($f, kv, "="); v[kv[1]] = kv[2] }
            wall = v["wall"]; cpu = v["cpu"]
        }
        END {
            if (n != want || wall == "") exit 1
            printf "%s | %s | %s | %s\n", substr(secs, 2), wall, substr(stalls, 2), cpu
        }' <<<"$out" || die "side_by_side_bench: unexpected output: $out"
}

# One peer transfer of file i; prints "START END", absolute seconds.
curl_one() { # i
    local i=$1 args=(-s -S --disable-epsv --disable-eprt)
    args+=(-w '%{time_pretransfer} %{time_total}\n')
    [[ $mode == active ]] && args+=(--ftp-port 127.0.0.1)
    [[ $encryption == tls ]] && args+=(--ssl-reqd --cacert "$TERN_TLS_CERT")
    if [[ $direction == download ]]; then
        args+=(-o "$(local_of "$i")" "ftp://$user:$password@127.0.0.1:$port/$(remote_of "$i")")
    else
        args+=(-T "$(local_of "$i")" "ftp://$user:$password@127.0.0.1:$port/$(remote_of "$i")")
    fi
    local launched=$EPOCHREALTIME out
    out=$("${pin[@]}" curl "${args[@]}" 2>"$work/peer-$i.err") || {
        cat "$work/peer-$i.err" >&2
        return 1
    }
    awk -v l="$launched" '{ printf "%.6f %.6f\n", l + $1, l + $2 }' <<<"$out"
}

lftp_one() { # i
    local i=$1 script out
    script=$work/lftp-$i.cmds
    {
        echo "set cmd:fail-exit yes"
        if [[ $encryption == tls ]]; then
            echo "set ftp:ssl-force true"
            echo "set ftp:ssl-protect-data true"
            echo "set ssl:ca-file $TERN_TLS_CERT"
        else
            echo "set ftp:ssl-allow no"
        fi
        echo "set ftp:passive-mode $([[ $mode == passive ]] && echo on || echo off)"
        echo "set ftp:prefer-epsv no"
        echo "set net:connection-limit 1"
        echo "open -u $user,$password -p $port 127.0.0.1"
        echo "cd /"
        [[ $server == vsftpd ]] && echo "cd $home"
        echo "!date +%s.%N"
        if [[ $direction == download ]]; then
            echo "get $(remote_of "$i") -o $(local_of "$i")"
        else
            echo "put $(local_of "$i") -o $(remote_of "$i")"
        fi
        echo "!date +%s.%N"
    } >"$script"
    mkdir -p "$work/lftp-home-$i"
    out=$(HOME=$work/lftp-home-$i "${pin[@]}" lftp --norc -f "$script" 2>"$work/peer-$i.err") || {
        cat "$work/peer-$i.err" >&2
        return 1
    }
    awk '/^[0-9]+\.[0-9]+$/ { t[++n] = $1 } END { if (n != 2) exit 1; print t[1], t[2] }' <<<"$out"
}

# Processes started together, each of one transfer by "one" (curl_one, lftp_one,
# engine_one: each prints its START END); prints as run_engine does, without stalls
# and CPU ("-").
run_processes() { # count one
    local i pids=() failed=no
    for ((i = 0; i < $1; i++)); do
        "$2" "$i" >"$work/times-$i" &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do wait "${pids[$i]}" || failed=yes; done
    [[ $failed == no ]] || die "$2 ($server $encryption $mode $direction) failed"
    for ((i = 0; i < $1; i++)); do cat "$work/times-$i"; done | awk '
        { secs = secs " " ($2 - $1)
          if (NR == 1 || $1 < first) first = $1; if (NR == 1 || $2 > last) last = $2 }
        END { printf "%s | %.6f | - | -\n", substr(secs, 2), last - first }'
}

# One component in a process of its own, started as the peers are: its own clock,
# lined up with the others' by the wall clock at its call.
engine_one() { # i
    local i=$1 args=() out
    [[ $encryption == tls ]] && args+=("--tls=$TERN_TLS_CERT_SHA256")
    args+=("$direction" "$mode" "$port" "$user" "$password" "$(remote_of "$i")" "$(local_of "$i")")
    out=$("${pin[@]}" "$bench" "${args[@]}" 2>"$work/engine-$i.err") || {
        cat "$work/engine-$i.err" >&2
        return 1
    }
    awk -v size="$size_bytes" '{
            for (f = 1; f <= NF; f++) { split($f, kv, "="); v[kv[1]] = kv[2] }
        }
        /^component=/ { if (v["bytes"] != size) exit 1; start = v["start"]; end = v["end"] }
        /^wall=/ { origin = v["origin"] }
        END { if (origin == "") exit 1; printf "%.6f %.6f\n", origin + start, origin + end }' <<<"$out"
}

run_tool() { # tool
    case $1 in
    engine-1) run_engine 1 ;;
    engine-2) run_engine 2 ;;
    engine-2p) run_processes 2 engine_one ;;
    peer-1) run_processes 1 "$(peer_of "$encryption" "$mode")_one" ;;
    peer-2) run_processes 2 "$(peer_of "$encryption" "$mode")_one" ;;
    esac
}

# Figures per round, space-separated in round order; keyed "case|tool|field".
declare -A figures
record() { figures[$1]="${figures[$1]:-} $2"; }

median() { # value...
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Per component of each round: alone seconds over side-by-side seconds.
per_component() { # case tool
    local alone side r
    read -ra alone <<<"${figures[$1|${2%-*}-1|seconds]}"
    read -ra side <<<"${figures[$1|$2|seconds]}"
    for ((r = 0; r < ${#alone[@]}; r++)); do
        awk -v a="${alone[$r]}" -v s="${side[$r]}" 'BEGIN {
            n = split(s, x, ","); for (i = 1; i <= n; i++) print a / x[i] }'
    done
}
# Per round: both files over the pair's wall time, over the alone throughput.
combined() { # case tool
    local alone wall r
    read -ra alone <<<"${figures[$1|${2%-*}-1|seconds]}"
    read -ra wall <<<"${figures[$1|$2|wall]}"
    for ((r = 0; r < ${#alone[@]}; r++)); do
        awk -v a="${alone[$r]}" -v w="${wall[$r]}" 'BEGIN { print 2 * a / w }'
    done
}
ratio_cell() { # case tool kind
    local values
    mapfile -t values < <("$3" "$1" "$2")
    spread '%.2f' "${values[@]}"
}
rate_cell() { # case tool
    local values rates=() v
    read -ra values <<<"${figures[$1|$2|seconds]}"
    for v in "${values[@]}"; do rates+=("$(awk -v s="$v" -v m="$size_mib" 'BEGIN { print m / s }')"); done
    printf '%.0f' "$(median "${rates[@]}")"
}
busy_cell() { # case tool
    local cpu wall r values=()
    read -ra cpu <<<"${figures[$1|$2|cpu]}"
    read -ra wall <<<"${figures[$1|$2|wall]}"
    for ((r = 0; r < ${#cpu[@]}; r++)); do
        values+=("$(awk -v c="${cpu[$r]}" -v w="${wall[$r]}" 'BEGIN { print c / w }')")
    done
    printf '%.2f' "$(median "${values[@]}")"
}
stall_cell() { # case
    local values v max=0
    read -ra values <<<"${figures[$1|engine-2|stall]}"
    for v in "${values[@]}"; do
        max=$(awk -v a="$max" -v b="${v//,/ }" 'BEGIN { n = split(b, x, " ")
            for (i = 1; i <= n; i++) if (x[i] > a) a = x[i]; print a }')
    done
    awk -v m="$max" 'BEGIN { printf "%.0f", m * 1000 }'
}

tools=(engine-1 engine-2)
[[ $processes == yes ]] && tools+=(engine-2p)
tools+=(peer-1 peer-2)
cases=()
for server in $servers; do
    for encryption in $encryptions; do
        for mode in $modes; do
            for direction in $directions; do cases+=("$server $encryption $mode $direction"); done
        done
    done
done

declare -A fs_line
for fs in $filesystems; do
    dir=$(dir_of "$fs")
    base=$(mktemp -d "$dir/tern-side-by-side.XXXXXX")
    chmod 755 "$base"
    work=$base/work
    mkdir "$work"
    env_text=$(TMPDIR=$base "${pin[@]}" bash "$root/tests/servers/start_servers.sh")
    eval "$env_text"
    servers_dir=$TERN_SERVERS_DIR
    [[ -n ${TERN_VSFTPD_PORT:-} && -n ${TERN_VSFTPD_TLS_PORT:-} ]] || die "vsftpd did not start"
    log "$fs: writing two files of $size_mib MiB of random bytes in $work"
    for i in 0 1; do
        head -c "$size_bytes" /dev/urandom >"$work/src-$i.bin"
        chmod 644 "$work/src-$i.bin"
    done
    for server in $servers; do
        for encryption in $encryptions; do
            server_of "$server" "$encryption"
            for i in 0 1; do ln "$work/src-$i.bin" "$home/src-$i.bin"; done
        done
    done
    cat "$work"/src-*.bin >/dev/null
    fs_line[$fs]="$(fs_of "$work") at $dir"

    for ((round = 1; round <= runs; round++)); do
        for item in "${cases[@]}"; do
            read -r server encryption mode direction <<<"$item"
            server_of "$server" "$encryption"
            key="$fs $item"
            mapfile -t order < <(turned "$round" "${tools[@]}")
            for tool in "${order[@]}"; do
                clear_results
                out=$(run_tool "$tool")
                IFS='|' read -r secs wall stalls cpu <<<"$out"
                count=${tool#*-}
                count=${count%p}
                check_results "$count" "$round" "$key $tool"
                # Trimmed; a pair's two figures joined by a comma, one word per round.
                read -r secs <<<"$secs"
                read -r wall <<<"$wall"
                read -r stalls <<<"$stalls"
                read -r cpu <<<"$cpu"
                record "$key|$tool|seconds" "${secs// /,}"
                record "$key|$tool|wall" "$wall"
                record "$key|$tool|cpu" "$cpu"
                record "$key|$tool|stall" "${stalls// /,}"
                log "$fs round $round: $item $tool: ${secs// /, } s"
            done
        done
    done
    clear_results
    stop_servers
    rm -rf -- "$base"
    base=
done

echo
echo "Side by side against alone: two files of ${size_mib} MiB at once, each by its own" \
    "component (engine-2: one process; engine-2p: two processes) or peer process, $runs" \
    "rounds, loopback$([[ -n $cpus ]] && echo ", everything on CPUs $cpus"); $(nproc) CPUs;" \
    "curl $(curl --version | awk 'NR == 1 { print $2 }'), lftp $(lftp --version | awk 'NR == 1 { print $4 }')"
for fs in $filesystems; do echo "$fs: ${fs_line[$fs]}"; done
echo "per comp: each component's throughput side by side over alone (1.00: as fast as alone);" \
    "combined: both over the pair's wall time, over alone (2.00: each as fast as alone)"
fmt='%-5s %-9s %-5s %-7s %-8s | %6s | %-16s %-16s | %-9s | %5s'
header=(fs server enc mode dir "alone" "engine-2 comp" "engine-2 comb" "busy 1/2" "stall")
if [[ $processes == yes ]]; then
    fmt+=' | %-16s %-16s'
    header+=("engine-2p comp" "engine-2p comb")
fi
fmt+=' | %-4s %6s | %-16s %-16s\n'
header+=(peer "alone" "peer-2 comp" "peer-2 comb")
units=("" "" "" "" "" "MiB/s" "median [min-max]" "median [min-max]" "CPU/wall" "ms")
[[ $processes == yes ]] && units+=("median [min-max]" "median [min-max]")
units+=("" "MiB/s" "median [min-max]" "median [min-max]")
# shellcheck disable=SC2059 # the format is built above
printf "$fmt" "${header[@]}"
# shellcheck disable=SC2059
printf "$fmt" "${units[@]}"
for fs in $filesystems; do
    for item in "${cases[@]}"; do
        read -r server encryption mode direction <<<"$item"
        key="$fs $item"
        row=("$fs" "$server" "$encryption" "$mode" "$direction" "$(rate_cell "$key" engine-1)"
            "$(ratio_cell "$key" engine-2 per_component)" "$(ratio_cell "$key" engine-2 combined)"
            "$(busy_cell "$key" engine-1)/$(busy_cell "$key" engine-2)" "$(stall_cell "$key")")
        if [[ $processes == yes ]]; then
            row+=("$(ratio_cell "$key" engine-2p per_component)"
                "$(ratio_cell "$key" engine-2p combined)")
        fi
        row+=("$(peer_of "$encryption" "$mode")" "$(rate_cell "$key" peer-1)"
            "$(ratio_cell "$key" peer-2 per_component)" "$(ratio_cell "$key" peer-2 combined)")
        # shellcheck disable=SC2059
        printf "$fmt" "${row[@]}"
    done
done
