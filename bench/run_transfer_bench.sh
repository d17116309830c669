#!/usr/bin/env bash
# Transfers of FTP - Tern beside curl and lftp, against the same vsftpd on loopback, in
# one run. Sections (SECTIONS, in this order):
#
#   sweep     the engine alone (bench/transfer_bench.cpp) at each TransferUnit of UNITS,
#             download and upload, passive, beside curl: to choose the window's unit
#   main      one SIZE_MIB file, download and upload, active (PORT) and passive (PASV):
#             the engine at the window's unit ("engine"), for downloads also at the
#             component's default unit, the real window offscreen
#             (bench/window_transfer_bench.cpp), curl and lftp
#   small     a directory of SMALL_FILES files of 4 KiB, passive, one connection:
#             downloaded and uploaded whole through the window and by lftp's mirror
#   sendpath  an upload of the same file by read()+send() blocks against sendfile(2),
#             no engine (bench/upload_send_path_bench.cpp)
#   tls       the same file, download and upload, passive, over explicit TLS (AUTH TLS,
#             PROT P) against the TLS vsftpd: the engine at the window's unit beside
#             curl --ssl-reqd, held to the TLS version (and, for TLS 1.3, the cipher)
#             the engine negotiates; not run unless named in SECTIONS
#
#   bash bench/run_transfer_bench.sh                 # as root: vsftpd starts only as root
#   RUNS=5 SIZE_MIB=512 SECTIONS="main" bash bench/run_transfer_bench.sh
#   UNITS="65536 262144 1048576" bash bench/run_transfer_bench.sh   # the sweep as well
#   SECTIONS=tls bash bench/run_transfer_bench.sh                    # over TLS
#
# Environment: BUILD_DIR (default build-bench, configured here as Release with -O2 and
# without sanitizers), RUNS (3 rounds), SIZE_MIB (1024), WORK_DIR (/tmp: where the tools
# write their downloads; the server's directory, which uploads go to, is under $TMPDIR or
# /tmp), SECTIONS (main small sendpath; sweep comes first when UNITS is set), UNITS (the
# sweep's units in bytes; 65536 262144 1048576 when SECTIONS names sweep without them),
# ENGINE_UNIT (the engine's unit in main; default the window's own TransferUnit),
# SMALL_FILES (2000), SEND_VARIANTS (send:262144 send:1048576 sendfile). The sections
# run in the order sweep main small sendpath tls, whatever the order in SECTIONS.
#
# Every section runs in rounds: each round moves the work once with every tool, the
# first tool turning with each round, so that none always meets a warmer machine. Per
# tool it prints the median and the spread (min-max) over the rounds, and the ratios to
# curl and lftp taken round by round (a tool against the peer of the same round), as
# their median and spread. Times leave out the login: the engine's run from the
# Retrieve/Store call to its completion event; the window's from the click on its
# button to the window being idle again (an upload's listing that follows included;
# beside it, "window@event", to the completion event of the transfer); curl's
# time_total less time_pretransfer; lftp's between two "!date" commands around its get,
# put or mirror, after a cd that completes its login. CPU is user + sys of the whole
# process (/usr/bin/time). curl and lftp are held to PORT and PASV, as ours: curl with
# --disable-eprt --disable-epsv, lftp with ftp:prefer-epsv no (it sends EPRT for IPv6
# only). Every transferred file is compared with its source (cmp) once per case and
# tool, every small-files tree in every round (diff -r). The servers and every file made
# here are removed on exit.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/rounds.sh
source "$root/bench/rounds.sh"
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-1024}
work_parent=${WORK_DIR:-/tmp}
units=${UNITS:-}
small_files=${SMALL_FILES:-2000}
small_size=4096
send_variants=${SEND_VARIANTS:-send:262144 send:1048576 sendfile}
if [[ -n ${SECTIONS:-} ]]; then
    sections=$SECTIONS
elif [[ -n $units ]]; then
    sections="sweep main small sendpath"
else
    sections="main small sendpath"
fi
timer=/usr/bin/time

log() { echo "run_transfer_bench: $*" >&2; }
die() {
    log "$*"
    exit 1
}
wants() { [[ " $sections " == *" $1 "* ]]; }

[[ $(id -u) -eq 0 ]] || die "must run as root: vsftpd, the peer's server, starts as root only"
[[ $runs =~ ^[1-9][0-9]?$ ]] || die "RUNS must be 1..99"
[[ $size_mib =~ ^[1-9][0-9]*$ ]] || die "SIZE_MIB must be a positive number"
[[ $small_files =~ ^[1-9][0-9]*$ ]] || die "SMALL_FILES must be a positive number"
for section in $sections; do
    [[ $section =~ ^(sweep|main|small|sendpath|tls)$ ]] || die "unknown section $section"
done
if wants sweep; then
    units=${units:-65536 262144 1048576}
    for unit in $units; do
        [[ $unit =~ ^[1-9][0-9]*$ ]] || die "UNITS must be numbers of bytes: $unit"
    done
fi
command -v curl >/dev/null || die "curl missing (Debian package curl)"
command -v lftp >/dev/null || die "lftp missing (Debian package lftp)"
[[ -x $timer ]] || die "$timer missing (Debian package time)"

# Free space for the source, one download and one upload at a time.
big_file=no big_kib=0
if wants sweep || wants main || wants sendpath || wants tls; then big_file=yes big_kib=$((size_mib * 1024)); fi
need_kib=$((big_kib * 3 + small_files * small_size * 3 / 1024 + 65536))
for dir in "$work_parent" "${TMPDIR:-/tmp}"; do
    avail=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
    ((avail >= need_kib)) || die "$dir has $((avail / 1024)) MiB free, $((need_kib / 1024)) needed"
done

# Optimised as a release of the program would be, without sanitizers.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERN_SANITIZE=OFF \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
cmake --build "$build" --target transfer_bench window_transfer_bench upload_send_path_bench \
    -j"$(nproc)" >/dev/null
engine_bench=$build/bench/transfer_bench
window_bench=$build/bench/window_transfer_bench
send_path_bench=$build/bench/upload_send_path_bench
# The window as a user sees it, without a desktop.
export QT_QPA_PLATFORM=offscreen

default_unit=$("$engine_bench" --default-unit)
window_unit=$("$window_bench" --transfer-unit 2>/dev/null)
engine_unit=${ENGINE_UNIT:-$window_unit}
[[ $engine_unit =~ ^[1-9][0-9]*$ ]] || die "ENGINE_UNIT must be a number of bytes"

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
# shellcheck disable=SC2153 # set by start_servers.sh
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
# lftp reads no one's settings, and keeps its history here.
lftp_home=$work/lftp-home
mkdir "$lftp_home"

if [[ $big_file == yes ]]; then
    log "writing a ${size_mib} MiB file of random bytes"
    head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$source"
    chown "$user": "$source"
    cat "$source" >/dev/null # in the page cache for every run alike
fi

# Over TLS (the tls section): the engine's option and curl's, empty for plain FTP.
engine_tls=()
curl_tls=()

where_line="downloads to $work_parent ($(fs_of "$work_parent")), uploads to $home ($(fs_of "$home"))"
cpu_of_run() { awk '{ print $1 + $2 }' "$work/time"; }

# Each runs one transfer of the big file; prints "SECONDS CPU_SECONDS EVENT_SECONDS" (the
# time to the transfer's completion event; only the window has one apart).
run_engine() { # direction mode unit
    local target out
    [[ $1 == download ]] && target=$download || target=$source
    out=$("$timer" -f '%U %S' -o "$work/time" "$engine_bench" "${engine_tls[@]}" "$port" "$user" \
        "$password" "$1" "$2" "$([[ $1 == download ]] && echo "$source_name" || echo "$upload_name")" \
        "$target" "$3") || die "transfer_bench ${engine_tls[*]} $1 $2 $3 failed"
    # Over TLS it names version and cipher of its control connection.
    [[ ${#engine_tls[@]} -eq 0 ]] || sed -n 's/^tls=//p' <<<"$out" >>"$work/tls-seen.engine.$1"
    local seconds
    seconds=$(sed -n 's/^seconds=\([0-9.]*\) .*/\1/p' <<<"$out")
    echo "$seconds $(cpu_of_run) -"
}

run_window() { # direction mode
    local remote_dir=$home local_dir=$window_local out
    [[ $1 == upload ]] && remote_dir=$window_remote local_dir=$home
    out=$("$timer" -f '%U %S' -o "$work/time" "$window_bench" "$port" "$user" "$password" "$1" \
        "$2" "$remote_dir" "$local_dir" "$source_name" 2>"$work/window.err") || {
        cat "$work/window.err" >&2
        die "window_transfer_bench $1 $2 failed"
    }
    local unit
    unit=$(sed -n 's/.* unit=\([0-9]*\).*/\1/p' <<<"$out")
    [[ $unit == "$window_unit" ]] || log "the window transferred at unit $unit, not $window_unit"
    echo "$(sed -n 's/^seconds=\([0-9.]*\) .*/\1/p' <<<"$out") $(cpu_of_run)" \
        "$(sed -n 's/.* done=\([0-9.]*\) .*/\1/p' <<<"$out")"
}

run_curl() { # direction mode
    local args=(-s -S --disable-epsv --disable-eprt -w '%{time_total} %{time_pretransfer}\n')
    [[ $2 == active ]] && args+=(--ftp-port 127.0.0.1)
    # Over TLS -v, whose few lines name version and cipher of each connection.
    [[ ${#curl_tls[@]} -eq 0 ]] || args+=(-v "${curl_tls[@]}")
    if [[ $1 == download ]]; then
        args+=(-o "$download" "$url/$source_name")
    else
        args+=(-T "$source" "$url/$upload_name")
    fi
    local out
    out=$("$timer" -f '%U %S' -o "$work/time" curl "${args[@]}" 2>"$work/curl.err") || {
        grep -v '^[*<>{}] ' "$work/curl.err" >&2 || true
        die "curl ${curl_tls[*]} $1 $2 failed"
    }
    if [[ ${#curl_tls[@]} -gt 0 ]]; then
        sed -n 's/^\* SSL connection using \(.*\)/\1/p' "$work/curl.err" | sed 's| / |, |' \
            >>"$work/tls-seen.curl.$1"
    fi
    awk -v cpu="$(cpu_of_run)" '{ printf "%.6f %s -\n", $1 - $2, cpu }' <<<"$out"
}

# Runs lftp on the commands given, after its settings and a login completed by cd;
# prints "SECONDS CPU_SECONDS": the time between the two dates around the commands.
lftp_timed() { # mode command...
    local mode=$1 script=$work/lftp.cmds out
    shift
    {
        echo "set cmd:fail-exit yes"
        echo "set ftp:ssl-allow no"
        echo "set ftp:passive-mode $([[ $mode == passive ]] && echo on || echo off)"
        echo "set ftp:prefer-epsv no"
        echo "set net:connection-limit 1"
        echo "set mirror:parallel-transfer-count 1"
        echo "open -u $user,$password -p $port 127.0.0.1"
        echo "cd $home"
        echo "!date +%s.%N"
        printf '%s\n' "$@"
        echo "!date +%s.%N"
    } >"$script"
    out=$(HOME=$lftp_home "$timer" -f '%U %S' -o "$work/time" lftp --norc -f "$script") ||
        die "lftp $* failed"
    awk -v cpu="$(cpu_of_run)" '/^[0-9]+\.[0-9]+$/ { t[++n] = $1 } END {
        if (n != 2) exit 1
        printf "%.6f %s\n", t[2] - t[1], cpu
    }' <<<"$out" || die "lftp $*: no times in its output"
}

run_lftp() { # direction mode
    local result
    if [[ $1 == download ]]; then
        result=$(lftp_timed "$2" "get $source_name -o $download")
    else
        result=$(lftp_timed "$2" "put $source -o $upload_name")
    fi
    echo "$result -"
}

# Removes what the run left, comparing it with the source the first time.
check_and_remove() { # direction tool round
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

# One tool's transfer of the big file: engine (the window's unit), engine-N (unit N),
# window, curl, lftp.
run_tool() { # tool direction mode
    case $1 in
    engine) run_engine "$2" "$3" "$engine_unit" ;;
    engine-*) run_engine "$2" "$3" "${1#engine-}" ;;
    *) "run_$1" "$2" "$3" ;;
    esac
}

# Figures per round, keyed "section/case/tool": space-separated, in round order, so
# that the n-th values of two tools come from the same round.
declare -A seconds_of cpu_of
record() { # key seconds cpu
    seconds_of[$1]="${seconds_of[$1]:-} $2"
    cpu_of[$1]="${cpu_of[$1]:-} $3"
}


# Per-round values of a figure: throughput (amount / seconds), or CPU per amount.
per_round() { # key figure(rate|cpu) amount
    local values
    [[ $2 == rate ]] && values=${seconds_of[$1]} || values=${cpu_of[$1]}
    awk -v a="$3" -v kind="$2" '{ for (i = 1; i <= NF; i++) print kind == "rate" ? a / $i : $i / a }' \
        <<<"$values"
}
# Per-round ratios of a figure of two tools: a's rate over b's, or a's CPU over b's.
per_round_ratio() { # key_a key_b figure(rate|cpu)
    local a b
    a=$(per_round "$1" "$3" 1 | paste -sd' ')
    b=$(per_round "$2" "$3" 1 | paste -sd' ')
    awk -v a="$a" -v b="$b" 'BEGIN {
        n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) print x[i] / y[i]
    }'
}
spread_of() { # format key figure amount
    local values
    mapfile -t values < <(per_round "$2" "$3" "$4")
    spread "$1" "${values[@]}"
}
ratio_of() { # key_a key_b figure
    local values
    mapfile -t values < <(per_round_ratio "$1" "$2" "$3")
    spread '%.2f' "${values[@]}"
}

# Runs the big file's cases round by round; tools_for CASE names the tools of a case.
run_big_rounds() { # section tools_for case...
    local section=$1 tools_for=$2 round item tool result seconds cpu event
    shift 2
    for ((round = 1; round <= runs; round++)); do
        for item in "$@"; do
            read -r direction mode <<<"$item"
            read -ra tools <<<"$("$tools_for" "$item")"
            mapfile -t tools < <(turned "$round" "${tools[@]}")
            for tool in "${tools[@]}"; do
                result=$(run_tool "$tool" "$direction" "$mode")
                read -r seconds cpu event <<<"$result"
                check_and_remove "$direction" "$([[ $tool == window ]] && echo window || echo other)" "$round"
                record "$section/$item/$tool" "$seconds" "$cpu"
                note=
                if [[ $tool == window ]]; then
                    record "$section/$item/window@event" "$event" "$cpu"
                    note=" (${event} s to the completion event)"
                fi
                log "$section round $round: $item $tool: ${seconds} s, ${cpu} s CPU$note"
            done
        done
    done
}

# Figures and ratios of the big file's cases. Targets: "case:rate:cpu" for the tools
# named in target_tools, against curl.
print_big_tables() { # section tools_for targets target_tools case...
    local section=$1 tools_for=$2 targets=$3 target_tools=$4 item tool key
    shift 4
    local gib
    gib=$(awk -v m="$size_mib" 'BEGIN { print m / 1024 }')
    printf '%-17s | %-14s | %-26s | %-22s\n' "case" "tool" "MiB/s median [min-max]" \
        "CPU s/GiB median [min-max]"
    for item in "$@"; do
        local shown=$item
        for tool in $("$tools_for" "$item" rows); do
            key="$section/$item/$tool"
            printf '%-17s | %-14s | %-26s | %-22s\n' "$shown" "$tool" \
                "$(spread_of '%.1f' "$key" rate "$size_mib")" "$(spread_of '%.2f' "$key" cpu "$gib")"
            shown=
        done
    done
    echo
    echo "Ratios round by round, median [min-max]: throughput (above 1: faster than the peer)" \
        "and CPU per GiB (above 1: spends more)"
    printf '%-17s | %-14s | %-17s %-17s | %-17s %-17s | %s\n' "case" "tool" "MiB/s / curl" \
        "CPU / curl" "MiB/s / lftp" "CPU / lftp" "target against curl (medians)"
    for item in "$@"; do
        local shown=$item peers=()
        for tool in $("$tools_for" "$item" rows); do
            [[ $tool == curl || $tool == lftp ]] && peers+=("$tool")
        done
        for tool in $("$tools_for" "$item" rows); do
            [[ $tool == curl || $tool == lftp ]] && continue
            key="$section/$item/$tool"
            local cols=() peer
            for peer in curl lftp; do
                if [[ " ${peers[*]} " == *" $peer "* ]]; then
                    cols+=("$(ratio_of "$key" "$section/$item/$peer" rate)"
                        "$(ratio_of "$key" "$section/$item/$peer" cpu)")
                else
                    cols+=(- -)
                fi
            done
            local verdict=
            local want
            want=$(tr ' ' '\n' <<<"$targets" | awk -F: -v c="${item%% *}" '$1 == c { print $2, $3 }')
            if [[ -n $want && " $target_tools " == *" $tool "* ]]; then
                verdict=$(awk -v r="${cols[0]%% *}" -v c="${cols[1]%% *}" -v w="$want" 'BEGIN {
                    split(w, t, " ")
                    printf ">=%.2fx MiB/s %s, <=%.2fx CPU %s", t[1], (r >= t[1] ? "met" : "MISSED"),
                           t[2], (c <= t[2] ? "met" : "MISSED")
                }')
            fi
            printf '%-17s | %-14s | %-17s %-17s | %-17s %-17s | %s\n' "$shown" "$tool" \
                "${cols[0]}" "${cols[1]}" "${cols[2]}" "${cols[3]}" "$verdict"
            shown=
        done
    done
}

# The sweep: the engine at each unit and curl, passive.
sweep_tools() { # case [rows]
    local unit tools=()
    for unit in $units; do tools+=("engine-$unit"); done
    echo "${tools[@]}" curl
}

# The main table: downloads also at the component's default unit, unless that is the
# engine's unit already. Rows add the window's time to its completion event.
main_tools() { # case [rows]
    local tools=(engine)
    [[ $1 == download* && $default_unit != "$engine_unit" ]] && tools+=("engine-$default_unit")
    tools+=(window)
    [[ ${2:-} == rows ]] && tools+=(window@event)
    tools+=(curl lftp)
    echo "${tools[@]}"
}

curl_version=$(curl --version | awk 'NR == 1 { print $2 }')
lftp_version=$(lftp --version | awk 'NR == 1 { print $4 }')

if wants sweep; then
    sweep_cases=("download passive" "upload passive")
    run_big_rounds sweep sweep_tools "${sweep_cases[@]}"
    echo
    echo "Unit sweep: the engine's TransferUnit beside curl $curl_version, vsftpd on loopback," \
        "${size_mib} MiB file, $runs rounds; $where_line"
    print_big_tables sweep sweep_tools "" "" "${sweep_cases[@]}"
fi

if wants main; then
    main_cases=("download active" "download passive" "upload active" "upload passive")
    run_big_rounds main main_tools "${main_cases[@]}"
    echo
    echo "FTP - Tern beside curl $curl_version and lftp $lftp_version, vsftpd on loopback," \
        "${size_mib} MiB file, $runs rounds; $where_line"
    echo "engine: at the window's TransferUnit $engine_unit (the component's default:" \
        "$default_unit); window@event: the window's runs to the completion event"
    print_big_tables main main_tools "download:1.4:0.7 upload:1.0:1.0" "engine window" \
        "${main_cases[@]}"
fi

if wants small; then
    small_src=$home/small-src
    log "writing $small_files files of $small_size random bytes"
    mkdir "$small_src"
    head -c $((small_files * small_size)) /dev/urandom |
        split -b "$small_size" -a "${#small_files}" -d - "$small_src/file-"
    chown -R "$user": "$small_src"

    # Each moves the whole directory; prints "SECONDS CPU_SECONDS" and leaves the tree
    # at the path in $work/small.result.
    run_small_window() { # direction
        local remote_dir=$home local_dir=$work/small-window out
        if [[ $1 == upload ]]; then
            remote_dir=$home/small-up-window local_dir=$home
            mkdir "$remote_dir"
            chown "$user": "$remote_dir"
            echo "$remote_dir/small-src" >"$work/small.result"
        else
            mkdir "$local_dir"
            echo "$local_dir/small-src" >"$work/small.result"
        fi
        out=$("$timer" -f '%U %S' -o "$work/time" "$window_bench" "$port" "$user" "$password" \
            "$1" passive "$remote_dir" "$local_dir" small-src 2>"$work/window.err") || {
            cat "$work/window.err" >&2
            die "window_transfer_bench $1 small-src failed"
        }
        local files
        files=$(sed -n 's/.* files=\([0-9]*\).*/\1/p' <<<"$out")
        [[ $files == "$small_files" ]] || die "the window moved $files files of $small_files"
        echo "$(sed -n 's/^seconds=\([0-9.]*\) .*/\1/p' <<<"$out") $(cpu_of_run)"
    }
    run_small_lftp() { # direction
        if [[ $1 == upload ]]; then
            mkdir "$home/small-up-lftp"
            chown "$user": "$home/small-up-lftp"
            echo "$home/small-up-lftp/small-src" >"$work/small.result"
            lftp_timed passive "mirror -R $small_src $home/small-up-lftp/small-src"
        else
            echo "$work/small-lftp/small-src" >"$work/small.result"
            lftp_timed passive "mirror $small_src $work/small-lftp/small-src"
        fi
    }
    small_cases=(download upload)
    small_tools=(window lftp)
    for ((round = 1; round <= runs; round++)); do
        for direction in "${small_cases[@]}"; do
            mapfile -t tools < <(turned "$round" "${small_tools[@]}")
            for tool in "${tools[@]}"; do
                read -r seconds cpu <<<"$("run_small_$tool" "$direction")"
                result=$(<"$work/small.result")
                count=$(find "$result" -type f | wc -l)
                ((count == small_files)) || die "$tool $direction: $count files of $small_files"
                diff -rq "$small_src" "$result" >&2 || die "$tool $direction: the tree differs"
                rm -rf -- "$(dirname "$result")"
                record "small/$direction/$tool" "$seconds" "$cpu"
                log "small round $round: $direction $tool: ${seconds} s, ${cpu} s CPU"
            done
        done
    done

    echo
    echo "A directory of $small_files files of $small_size bytes, passive, one connection:" \
        "the window beside lftp $lftp_version mirror (-R for the upload), $runs rounds;" \
        "$where_line"
    printf '%-8s | %-6s | %-24s | %-22s | %-17s %-17s | %s\n' "case" "tool" \
        "files/s median [min-max]" "CPU s median [min-max]" "files/s / lftp" "CPU / lftp" \
        "target (median)"
    for direction in "${small_cases[@]}"; do
        shown=$direction
        for tool in "${small_tools[@]}"; do
            key="small/$direction/$tool"
            ratios=(- -)
            verdict=
            if [[ $tool != lftp ]]; then
                ratios=("$(ratio_of "$key" "small/$direction/lftp" rate)"
                    "$(ratio_of "$key" "small/$direction/lftp" cpu)")
                verdict=$(awk -v r="${ratios[0]%% *}" 'BEGIN {
                    printf ">=1.00x files/s %s", (r >= 1 ? "met" : "MISSED") }')
            fi
            printf '%-8s | %-6s | %-24s | %-22s | %-17s %-17s | %s\n' "$shown" "$tool" \
                "$(spread_of '%.1f' "$key" rate "$small_files")" "$(spread_of '%.3f' "$key" cpu 1)" \
                "${ratios[0]}" "${ratios[1]}" "$verdict"
            shown=
        done
    done
fi

if wants sendpath; then
    echo
    echo "An upload's send path, no engine: read()+send() in blocks against sendfile(2)," \
        "passive, vsftpd on loopback, ${size_mib} MiB file, $runs rounds; uploads to $home" \
        "($(fs_of "$home")); from PASV to the 226, CPU of the client alone"
    # shellcheck disable=SC2086 # one word per variant
    "$send_path_bench" "$port" "$user" "$password" "$source" send-path "$runs" $send_variants ||
        die "upload_send_path_bench failed"
    for uploaded in "$home"/send-path.*; do
        cmp -s "$source" "$uploaded" || die "$uploaded differs from the source"
        rm -f -- "$uploaded"
    done
fi

if wants tls; then
    # shellcheck disable=SC2153 # set by start_servers.sh
    [[ -n ${TERN_VSFTPD_TLS_PORT:-} && -n ${TERN_TLS_CERT:-} && -n ${TERN_TLS_CERT_SHA256:-} ]] ||
        die "the TLS vsftpd did not start"
    # The TLS vsftpd: the same user, another home, which gets the same source file.
    port=$TERN_VSFTPD_TLS_PORT
    # shellcheck disable=SC2153 # set by start_servers.sh
    home=$TERN_VSFTPD_TLS_ROOT
    url=ftp://$user:$password@127.0.0.1:$port
    ln "$source" "$home/$source_name" 2>/dev/null || cp -p "$source" "$home/$source_name"
    # The engine takes the servers' self-signed certificate by its fingerprint, curl by
    # the certificate itself.
    engine_tls=("--tls=$TERN_TLS_CERT_SHA256")
    # A short download first, to learn what the engine negotiates: curl is held to the
    # same version and, over TLS 1.3 (where both name the suites alike), the same cipher.
    head -c 65536 /dev/urandom >"$home/tls-probe.bin"
    chown "$user": "$home/tls-probe.bin"
    probe=$("$engine_bench" "${engine_tls[@]}" "$port" "$user" "$password" download passive \
        tls-probe.bin "$work/tls-probe.bin" "$engine_unit") || die "transfer_bench --tls failed"
    cmp -s "$home/tls-probe.bin" "$work/tls-probe.bin" || die "the engine's TLS probe differs"
    rm -f -- "$home/tls-probe.bin" "$work/tls-probe.bin"
    engine_tls_seen=$(sed -n 's/^tls=//p' <<<"$probe")
    tls_version=${engine_tls_seen%%,*}
    tls_cipher=${engine_tls_seen#*, }
    curl_tls=(--ssl-reqd --cacert "$TERN_TLS_CERT")
    case $tls_version in
    TLSv1.3) curl_tls+=(--tlsv1.3 --tls-max 1.3 --tls13-ciphers "$tls_cipher") ;;
    TLSv1.2) curl_tls+=(--tlsv1.2 --tls-max 1.2) ;;
    *) die "the engine negotiated \"$engine_tls_seen\"" ;;
    esac
    where_line="downloads to $work_parent ($(fs_of "$work_parent")), uploads to $home ($(fs_of "$home"))"
    log "tls: the engine negotiates $engine_tls_seen; curl ${curl_tls[*]}"

    tls_tools() { echo engine curl; }
    # Passive only: curl 7.88 hangs on FTPS in active mode.
    tls_cases=("download passive" "upload passive")
    run_big_rounds tls tls_tools "${tls_cases[@]}"
    # What each tool used, once per distinct value: the engine's control connection
    # (its data connections resume that session), curl's control and data connections.
    seen() { # tool direction
        sort -u "$work/tls-seen.$1.$2" | paste -sd';' | sed 's/;/; /g'
    }
    echo
    echo "Over explicit TLS (AUTH TLS, PROT P), passive: the engine beside curl $curl_version" \
        "--ssl-reqd, the TLS vsftpd on loopback, ${size_mib} MiB file, $runs rounds; $where_line"
    echo "engine: at the window's TransferUnit $engine_unit; curl: --ssl-reqd --cacert" \
        "\$TERN_TLS_CERT ${curl_tls[*]:3} --disable-epsv"
    for direction in download upload; do
        echo "$direction: engine $(seen engine "$direction"); curl $(seen curl "$direction")"
    done
    print_big_tables tls tls_tools "" "" "${tls_cases[@]}"
fi
