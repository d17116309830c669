#!/usr/bin/env bash
# The transfer queue (bench/queue_bench.cpp: TransferQueue and TransferScheduler with
# their own FtpConnection workers, no window) and the real window moving the same through
# its queue (bench/window_queue_bench.cpp, offscreen) beside lftp and curl, against the
# same vsftpd on loopback, passive, in one run. Sections (SECTIONS, in this order):
#
#   small  a directory of SMALL_FILES files of 4 KiB, down and up: the queue and the
#          window with WORKERS connections beside lftp's "mirror --parallel=WORKERS" (-R
#          up), and with one beside lftp's mirror on one connection
#   big    one file of SIZE_MIB downloaded: the queue with WORKERS connections (split
#          into pieces over them) beside "pget -n WORKERS" and curl
#   tree   TREE_FILES files of 4 KiB in TREE_DIRS directories, down and up: the queue
#          and the window with WORKERS connections beside lftp's "mirror --parallel=WORKERS"
#
#   bash bench/run_queue_bench.sh                      # as root: vsftpd starts as root only
#   RUNS=3 SIZE_MIB=256 TREE_FILES=2000 TREE_DIRS=200 bash bench/run_queue_bench.sh
#   CPUS=8-11 FILESYSTEMS=tmpfs bash bench/run_queue_bench.sh   # on four CPUs, tmpfs only
#
# Environment: BUILD_DIR (default build-bench, configured as Release with -O2, no
# sanitizers), RUNS (3 rounds), SECTIONS (small big tree), WORKERS (4), SMALL_FILES
# (2000), SIZE_MIB (1024), TREE_FILES (20000), TREE_DIRS (2000), FILESYSTEMS (tmpfs
# disk), TMPFS_DIR (/dev/shm), DISK_DIR (/var/tmp), CPUS (a taskset CPU list for the
# servers and every client; default unpinned), TOOLS (queue window lftp pget curl: the
# kinds of tool that run; the ratios of a missing one print "-"). The window runs on Qt's
# offscreen platform unless QT_QPA_PLATFORM names another. The servers keep their own
# files under $TMPDIR (pure-ftpd, which they start beside vsftpd, runs with a /dev of
# its own and finds nothing under /dev/shm); the sources, downloads and uploads of each
# filesystem lie in a directory on it, named to vsftpd by its absolute path (its user
# has no chroot).
#
# The run order of the tools turns with each round; ratios are taken round by round (a
# tool against the peer of the same round) and printed as median [min-max], above 1
# faster than the peer. Every time includes every login of the tool, as a user's click
# or command meets them: the queue's runs from queueing the item (no connection open
# yet) to no work left, the window's from the click on its download or upload button
# (connected, no worker logged in yet) to no Queued or Running item; lftp's between two "!date" commands around the cd that logs it
# in and its mirror or pget; curl's is its time_total. CPU: the queue's user + sys seconds over its
# own time (getrusage), the window's likewise, the peers' of the whole process
# (/usr/bin/time); peak RSS the same way (ru_maxrss, %M); "busy" that CPU over the time
# (1.00: one thread saturated). "gap": the longest time the window's event loop left a
# zero-timer, posted every 50 ms, waiting (what a click would wait for).
# "logins" counts the connections vsftpd logged for the run.
# Every result is checked in every round (the number and size of every file) and
# compared with its source in the first (diff -r, cmp).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
sections=${SECTIONS:-small big tree}
workers=${WORKERS:-4}
small_files=${SMALL_FILES:-2000}
size_mib=${SIZE_MIB:-1024}
tree_files=${TREE_FILES:-20000}
tree_dirs=${TREE_DIRS:-2000}
filesystems=${FILESYSTEMS:-tmpfs disk}
tmpfs_dir=${TMPFS_DIR:-/dev/shm}
disk_dir=${DISK_DIR:-/var/tmp}
cpus=${CPUS:-}
tool_kinds=${TOOLS:-queue window lftp pget curl}
file_size=4096
timer=/usr/bin/time

log() { echo "run_queue_bench: $*" >&2; }
die() {
    log "$*"
    exit 1
}
wants() { [[ " $sections " == *" $1 "* ]]; }
runs_kind() { [[ " $tool_kinds " == *" ${1%%-*} "* ]]; }

[[ $(id -u) -eq 0 ]] || die "must run as root: vsftpd starts as root only"
[[ $runs =~ ^[1-9][0-9]?$ ]] || die "RUNS must be 1..99"
[[ $workers =~ ^([1-9]|10)$ ]] || die "WORKERS must be 1..10"
for name in small_files size_mib tree_files tree_dirs; do
    [[ ${!name} =~ ^[1-9][0-9]*$ ]] || die "${name^^} must be a positive number"
done
((tree_dirs <= tree_files)) || die "TREE_DIRS must not exceed TREE_FILES"
check_words SECTIONS "small big tree" "$sections"
check_words FILESYSTEMS "tmpfs disk" "$filesystems"
check_words TOOLS "queue window lftp pget curl" "$tool_kinds"
command -v curl >/dev/null || die "curl missing (Debian package curl)"
command -v lftp >/dev/null || die "lftp missing (Debian package lftp)"
[[ -x $timer ]] || die "$timer missing (Debian package time)"
pin_to_cpus "$cpus"

# Sources, one download and one upload at a time of each, and some room.
need_kib=65536
wants small && need_kib=$((need_kib + small_files * file_size * 3 / 1024))
wants big && need_kib=$((need_kib + size_mib * 1024 * 3))
wants tree && need_kib=$((need_kib + (tree_files + tree_dirs) * file_size * 3 / 1024))
# shellcheck disable=SC2086 # one word per filesystem
check_filesystems "$need_kib" $filesystems

bench=$build/bench/queue_bench
window_bench=$build/bench/window_queue_bench
targets=()
runs_kind queue && targets+=(queue_bench)
runs_kind window && targets+=(window_queue_bench)
((${#targets[@]} == 0)) || build_release "$build" "${targets[@]}"

clean_up_on_exit

# count files of file_size random bytes in directory dir, named file-0000...
fill_dir() { # dir count
    mkdir -p "$1"
    head -c $(($2 * file_size)) /dev/urandom | split -b "$file_size" -a 5 -d - "$1/file-"
}
# A tree of dirs directories (the first ones at the top, the others spread below them)
# holding files files between them.
make_tree() { # dir files dirs
    local top=1 i path per extra
    while ((top * top < $3)); do top=$((top + 1)); done
    per=$(($2 / $3)) extra=$(($2 % $3))
    for ((i = 0; i < $3; i++)); do
        if ((i < top)); then
            path=$1/top-$i
        else
            path=$1/top-$(((i - top) % top))/sub-$i
        fi
        fill_dir "$path" $((per + (i < extra ? 1 : 0)))
    done
}
# "path size" of every file below a directory, sorted: what each round checks.
listing_of() { (cd "$1" && find . -type f -printf '%P %s\n' | sort); }

# Each tool prints "SECONDS CPU RSS_KIB IDLE_KIB [GAP_MS]" (IDLE_KIB: the queue's or the
# window's resident size before the item, else "-"; GAP_MS the window's alone).
run_queue() { # count kind direction remote local [size]
    local args=("--workers=$1") out
    [[ -n ${6:-} ]] && args+=("--size=$6")
    out=$("${pin[@]}" "$bench" "${args[@]}" "$3" "$2" passive "$port" "$user" "$password" "$4" \
        "$5" 2>"$work/queue.err") || {
        cat "$work/queue.err" >&2
        die "queue_bench ${args[*]} $3 $2 $4 failed"
    }
    awk '{ for (f = 1; f <= NF; f++) { split($f, kv, "="); v[kv[1]] = kv[2] } }
        END {
            if (v["seconds"] == "") exit 1
            print v["seconds"], v["cpu"], v["rss_peak_kib"], v["rss_idle_kib"]
        }' <<<"$out" || die "queue_bench: unexpected output: $out"
}

# The window moving name from the remote directory into the local one (download) or the
# other way, with count connections.
run_window() { # count direction remote-dir local-dir name
    local out
    out=$("${pin[@]}" "$window_bench" "--workers=$1" "$2" passive "$port" "$user" "$password" \
        "$3" "$4" "$5" 2>"$work/window.err") || {
        grep -v 'does not support' "$work/window.err" >&2
        die "window_queue_bench --workers=$1 $2 $3 $4 $5 failed"
    }
    awk '{ for (f = 1; f <= NF; f++) { split($f, kv, "="); v[kv[1]] = kv[2] } }
        END {
            if (v["seconds"] == "" || v["gap_max_ms"] == "") exit 1
            print v["seconds"], v["cpu"], v["rss_peak_kib"], v["rss_idle_kib"], v["gap_max_ms"]
        }' <<<"$out" || die "window_queue_bench: unexpected output: $out"
}

# lftp on the commands given, after its settings and a cd that logs it in, both timed;
# one connection when parallel is 1, as it comes otherwise.
run_lftp() { # parallel command...
    local parallel=$1 script=$work/lftp.cmds out
    shift
    {
        echo "set cmd:fail-exit yes"
        echo "set ftp:ssl-allow no"
        echo "set ftp:passive-mode on"
        echo "set ftp:prefer-epsv no"
        if ((parallel == 1)); then
            echo "set net:connection-limit 1"
            echo "set mirror:parallel-transfer-count 1"
        fi
        echo "open -u $user,$password -p $port 127.0.0.1"
        echo "!date +%s.%N"
        echo "cd $data"
        printf '%s\n' "$@"
        echo "!date +%s.%N"
    } >"$script"
    out=$(HOME=$lftp_home "${pin[@]}" "$timer" -f '%U %S %M' -o "$work/time" lftp --norc \
        -f "$script" 2>"$work/lftp.err") || {
        cat "$work/lftp.err" >&2
        die "lftp $* failed"
    }
    awk -v usage="$(<"$work/time")" '/^[0-9]+\.[0-9]+$/ { t[++n] = $1 } END {
        if (n != 2) exit 1
        split(usage, u, " ")
        printf "%.6f %.3f %d -\n", t[2] - t[1], u[1] + u[2], u[3]
    }' <<<"$out" || die "lftp $*: no times in its output"
}

run_curl() { # remote-path local
    local out
    out=$("${pin[@]}" "$timer" -f '%U %S %M' -o "$work/time" curl -s -S --disable-epsv \
        --disable-eprt -w '%{time_total}\n' -o "$2" \
        "ftp://$user:$password@127.0.0.1:$port/%2F${1#/}" 2>"$work/curl.err") || {
        cat "$work/curl.err" >&2
        die "curl $1 failed"
    }
    awk -v usage="$(<"$work/time")" '{ split(usage, u, " ")
        printf "%.6f %.3f %d -\n", $1, u[1] + u[2], u[3] }' <<<"$out"
}

# Connections vsftpd logged since the mark.
logins_since() { # lines-before
    tail -n +$(($1 + 1)) "$vsftpd_log" | grep -c 'CONNECT: Client' || true
}

# Moves a section's work once with a tool; sets result (the path to check) and prints
# the tool's figures.
run_tool() { # section direction tool
    local section=$1 direction=$2 tool=$3 count=${3#*-} name=$1-src
    case $section/$direction/${tool%%-*} in
    big/download/queue)
        result=$work/down-queue.bin
        run_queue "$count" file download "$data/big.bin" "$result" "$big_bytes"
        ;;
    big/download/pget)
        result=$work/down-pget.bin
        run_lftp "$count" "pget -n $count $data/big.bin -o $result"
        ;;
    big/download/curl)
        result=$work/down-curl.bin
        run_curl "$data/big.bin" "$result"
        ;;
    */download/queue)
        mkdir -p "$work/$tool"
        result=$work/$tool/$name
        run_queue "$count" tree download "$data/$name" "$result"
        ;;
    */download/window)
        mkdir -p "$work/$tool"
        result=$work/$tool/$name
        run_window "$count" download "$data" "$work/$tool" "$name"
        ;;
    */download/lftp)
        mkdir -p "$work/$tool"
        result=$work/$tool/$name
        run_lftp "$count" "mirror --parallel=$count $data/$name $result"
        ;;
    */upload/*)
        mkdir "$data/up-$tool"
        chown "$user": "$data/up-$tool"
        result=$data/up-$tool/$name
        if [[ $tool == queue-* ]]; then
            run_queue "$count" tree upload "$result" "$data/$name"
        elif [[ $tool == window-* ]]; then
            run_window "$count" upload "${result%/*}" "$data" "$name"
        else
            run_lftp "$count" "mirror -R --parallel=$count $data/$name $result"
        fi
        ;;
    esac
}

check_result() { # section tool round label
    if [[ $1 == big ]]; then
        local size
        size=$(stat -c %s "$result" 2>/dev/null || echo missing)
        [[ $size == "$big_bytes" ]] || die "$4: $result has $size bytes, not $big_bytes"
        if [[ $3 -eq 1 ]]; then
            cmp -s "$data/big.bin" "$result" || die "$4: $result differs from its source"
        fi
        return
    fi
    [[ -d $result ]] || die "$4: no $result"
    [[ "$(listing_of "$result")" == "${listing[$1]}" ]] ||
        die "$4: the files or their sizes differ from the source's"
    if [[ $3 -eq 1 ]]; then
        diff -rq "$data/$1-src" "$result" >&2 || die "$4: the tree differs from its source"
    fi
}

remove_result() {
    if [[ $result == "$data"/up-* || $result == "$work"/*/* ]]; then
        rm -rf -- "${result%/*}"
    else
        rm -f -- "$result" "$result".*
    fi
    # Nothing of an earlier run is still being written back when this one starts.
    sync -f "$work"
}

tools_of() { # section
    local tools=()
    case $1 in
    small) tools=("queue-$workers" "window-$workers" "lftp-$workers" queue-1 window-1 lftp-1) ;;
    big) tools=("queue-$workers" "pget-$workers" curl) ;;
    tree) tools=("queue-$workers" "window-$workers" "lftp-$workers") ;;
    esac
    local tool
    for tool in "${tools[@]}"; do runs_kind "$tool" && echo "$tool"; done
    return 0
}
directions_of() { [[ $1 == big ]] && echo download || echo download upload; }

# Figures per round, space-separated in round order; keyed "fs section direction|tool|field".
declare -A figures
record() { figures[$1]="${figures[$1]:-} $2"; }

declare -A fs_line listing
section_list=()
for section in small big tree; do wants "$section" && section_list+=("$section"); done
big_bytes=$((size_mib * 1024 * 1024))
env_text=$("${pin[@]}" bash "$root/tests/servers/start_servers.sh")
eval "$env_text"
servers_dir=$TERN_SERVERS_DIR
[[ -n ${TERN_VSFTPD_PORT:-} ]] || die "vsftpd did not start"
port=$TERN_VSFTPD_PORT user=$TERN_VSFTPD_USER password=$TERN_VSFTPD_PASSWORD
vsftpd_log=$servers_dir/vsftpd/vsftpd.log
[[ -f $vsftpd_log ]] || die "no vsftpd log at $vsftpd_log"
for fs in $filesystems; do
    dir=$(dir_of "$fs")
    base=$(mktemp -d "$dir/tern-queue-bench.XXXXXX")
    chmod 755 "$base"
    work=$base/work
    data=$base/data
    lftp_home=$base/lftp-home
    mkdir "$work" "$data" "$lftp_home"
    if wants small; then
        log "$fs: writing $small_files files of $file_size random bytes"
        fill_dir "$data/small-src" "$small_files"
        listing[small]=$(listing_of "$data/small-src")
    fi
    if wants big; then
        log "$fs: writing a file of $size_mib MiB of random bytes"
        head -c "$big_bytes" /dev/urandom >"$data/big.bin"
        cat "$data/big.bin" >/dev/null
    fi
    if wants tree; then
        log "$fs: writing $tree_files files of $file_size random bytes in $tree_dirs directories"
        make_tree "$data/tree-src" "$tree_files" "$tree_dirs"
        listing[tree]=$(listing_of "$data/tree-src")
    fi
    chown -R "$user": "$data"
    chmod -R a+rX "$data"
    sync -f "$data"
    fs_line[$fs]="$(fs_of "$work") at $dir"

    for ((round = 1; round <= runs; round++)); do
        for section in "${section_list[@]}"; do
            mapfile -t tools < <(tools_of "$section")
            mapfile -t order < <(turned "$round" "${tools[@]}")
            for direction in $(directions_of "$section"); do
                key="$fs $section $direction"
                for tool in "${order[@]}"; do
                    mark=$(wc -l <"$vsftpd_log")
                    run_tool "$section" "$direction" "$tool" >"$work/figures"
                    gap=-
                    read -r seconds cpu rss idle gap <"$work/figures"
                    check_result "$section" "$tool" "$round" "$key $tool"
                    remove_result
                    record "$key|$tool|seconds" "$seconds"
                    record "$key|$tool|cpu" "$cpu"
                    record "$key|$tool|rss" "$rss"
                    record "$key|$tool|idle" "$idle"
                    record "$key|$tool|gap" "${gap:--}"
                    record "$key|$tool|logins" "$(logins_since "$mark")"
                    log "$fs round $round: $section $direction $tool: $seconds s, $cpu s CPU"
                done
            done
        done
    done
    rm -rf -- "$base"
    base=
done
stop_servers

# The amount a section moves: files, or MiB.
amount_of() {
    case $1 in
    small) echo "$small_files" ;;
    big) echo "$size_mib" ;;
    tree) echo "$tree_files" ;;
    esac
}

# Per-round values of a field: rate (amount / seconds), cpu per unit (ms per file, or
# s per GiB), a plain value (KiB to MiB), or the peak above idle.
per_round() { # key tool kind amount
    local seconds cpu rss idle gap
    read -ra seconds <<<"${figures[$1|$2|seconds]}"
    read -ra cpu <<<"${figures[$1|$2|cpu]}"
    read -ra rss <<<"${figures[$1|$2|rss]}"
    read -ra idle <<<"${figures[$1|$2|idle]}"
    read -ra gap <<<"${figures[$1|$2|gap]}"
    local r
    for ((r = 0; r < ${#seconds[@]}; r++)); do
        awk -v kind="$3" -v a="$4" -v s="${seconds[$r]}" -v c="${cpu[$r]}" -v m="${rss[$r]}" \
            -v i="${idle[$r]}" -v g="${gap[$r]}" 'BEGIN {
                if (kind == "rate") print a / s
                else if (kind == "cpu-file") print c * 1000 / a
                else if (kind == "cpu-gib") print c * 1024 / a
                else if (kind == "busy") print c / s
                else if (kind == "rss") print m / 1024
                else if (kind == "above") print i == "-" ? "-" : (m - i) / 1024
                else if (kind == "gap") print g
            }'
    done
}
cell() { # format key tool kind amount
    local values
    mapfile -t values < <(per_round "$2" "$3" "$4" "$5")
    if [[ ${#values[@]} -eq 0 || ${values[0]} == - ]]; then
        echo -
    else
        spread "$1" "${values[@]}"
    fi
}
# Ours over the peer's throughput, round by round; "-" when either did not run.
ratio_cell() { # key tool peer
    [[ -n ${figures[$1|$2|seconds]:-} && -n ${figures[$1|$3|seconds]:-} ]] || {
        echo -
        return
    }
    local values
    mapfile -t values < <(awk -v a="${figures[$1|$2|seconds]}" -v b="${figures[$1|$3|seconds]}" 'BEGIN {
        n = split(a, x, " "); split(b, y, " "); for (i = 1; i <= n; i++) print y[i] / x[i] }')
    spread '%.2f' "${values[@]}"
}
verdict() { # ratio-cell target
    [[ $1 == - ]] && return
    awk -v r="${1%% *}" -v t="$2" 'BEGIN { printf ">=%.1fx %s", t, (r >= t ? "met" : "MISSED") }'
}
# The longest gap of any round; "-" for a tool without a probe.
gap_cell() { # key tool
    local values
    read -ra values <<<"${figures[$1|$2|gap]}"
    [[ ${values[0]:--} != - ]] || {
        echo -
        return
    }
    printf '%s\n' "${values[@]}" | sort -g | tail -n 1
}
logins_cell() { # key tool
    local values
    read -ra values <<<"${figures[$1|$2|logins]}"
    spread '%d' "${values[@]}"
}
# The peer each of our tools is held against, with the target (the window's, which
# the driver without a window bounds from above).
pairs_of() { # section
    case $1 in
    small)
        echo "queue-$workers:lftp-$workers:1.2 window-$workers:lftp-$workers:1.2" \
            "queue-1:lftp-1:1.0 window-1:lftp-1:1.0"
        ;;
    big) echo "queue-$workers:pget-$workers:1.0 queue-$workers:curl:2.0" ;;
    tree) echo "queue-$workers:lftp-$workers:1.0 window-$workers:lftp-$workers:1.0" ;;
    esac
}
# The window's own targets: CPU per file (the rounds' median), its peak above idle and
# the longest gap (the worst round).
window_verdicts() { # key tool
    local cpu above gap
    cpu=$(cell '%.3f' "$1" "$2" cpu-file "$amount")
    above=$(cell '%.1f' "$1" "$2" above 0)
    gap=$(cell '%.0f' "$1" "$2" gap 0)
    awk -v c="${cpu%% *}" -v a="${above##*-}" -v g="${gap##*-}" 'BEGIN {
        sub(/]$/, "", a); sub(/]$/, "", g); c += 0; a += 0; g += 0
        printf "CPU %.3f ms/file <=0.2 %s, peak +%.1f MiB <=25 %s, gap %.0f ms <=200 %s",
            c, c <= 0.2 ? "met" : "MISSED", a, a <= 25 ? "met" : "MISSED",
            g, g <= 200 ? "met" : "MISSED" }'
}

echo
echo "The transfer queue without a window (queue_bench) and in the window" \
    "(window_queue_bench) beside curl" \
    "$(curl --version | awk 'NR == 1 { print $2 }') and lftp $(lftp --version | awk 'NR == 1 { print $4 }')," \
    "vsftpd on loopback, passive, $runs rounds$([[ -n $cpus ]] && echo ", everything on CPUs $cpus");" \
    "$(nproc) CPUs"
for fs in $filesystems; do echo "$fs: ${fs_line[$fs]}"; done
echo "queue-N, window-N, lftp-N, pget-N: N connections; the queue's and the window's CPU" \
    "over their own time, peers' of the whole process; RSS the peak (the queue's and the" \
    "window's also above their idle size); gap: the longest wait of the window's event" \
    "loop; logins: vsftpd's count of connections; the window on Qt's" \
    "${QT_QPA_PLATFORM:-offscreen} platform"
for section in "${section_list[@]}"; do
    amount=$(amount_of "$section")
    echo
    case $section in
    small) echo "small: $small_files files of $file_size bytes in one directory" ;;
    big) echo "big: one file of $size_mib MiB, downloaded" ;;
    tree) echo "tree: $tree_files files of $file_size bytes in $tree_dirs directories" ;;
    esac
    if [[ $section == big ]]; then
        rate_head="MiB/s" cpu_head="CPU s/GiB" cpu_kind=cpu-gib
    else
        rate_head="files/s" cpu_head="CPU ms/file" cpu_kind=cpu-file
    fi
    fmt='%-5s %-8s | %-8s | %-24s | %-22s | %-18s | %-20s | %-14s | %s\n'
    # shellcheck disable=SC2059 # the format is built above
    printf "$fmt" fs dir tool "$rate_head median [min-max]" "$cpu_head" "busy (CPU/wall)" \
        "RSS MiB (above idle)" "gap ms (max)" logins
    for fs in $filesystems; do
        for direction in $(directions_of "$section"); do
            key="$fs $section $direction"
            shown_fs=$fs shown_dir=$direction
            while read -r tool; do
                [[ -n ${figures[$key|$tool|seconds]:-} ]] || continue
                memory=$(cell '%.1f' "$key" "$tool" rss 0)
                above=$(cell '%.1f' "$key" "$tool" above 0)
                [[ $above == - ]] || memory="${memory%% *} (+${above%% *})"
                # shellcheck disable=SC2059
                printf "$fmt" "$shown_fs" "$shown_dir" "$tool" \
                    "$(cell '%.1f' "$key" "$tool" rate "$amount")" \
                    "$(cell '%.3f' "$key" "$tool" "$cpu_kind" "$amount")" \
                    "$(cell '%.2f' "$key" "$tool" busy 0)" "$memory" \
                    "$(gap_cell "$key" "$tool")" "$(logins_cell "$key" "$tool")"
                shown_fs='' shown_dir=''
            done < <(tools_of "$section")
        done
    done
    echo "ratios round by round, median [min-max] (target: the window's; queue_bench bounds it)"
    for fs in $filesystems; do
        for direction in $(directions_of "$section"); do
            key="$fs $section $direction"
            for pair in $(pairs_of "$section"); do
                IFS=: read -r ours peer target <<<"$pair"
                ratio=$(ratio_cell "$key" "$ours" "$peer")
                printf '  %-5s %-8s %-8s / %-7s %-18s %s\n' "$fs" "$direction" "$ours" "$peer" \
                    "$ratio" "$(verdict "$ratio" "$target")"
            done
        done
    done
    for fs in $filesystems; do
        for direction in $(directions_of "$section"); do
            key="$fs $section $direction"
            while read -r tool; do
                [[ $tool == window-* && -n ${figures[$key|$tool|seconds]:-} ]] || continue
                printf '  %-5s %-8s %-8s %s\n' "$fs" "$direction" "$tool" \
                    "$(window_verdicts "$key" "$tool")"
            done < <(tools_of "$section")
        done
    done
done
