# Shared by the benchmark scripts: the order of each round, the summary of a figure, and
# the checks and build every script begins with (they call the script's own die).
# shellcheck shell=bash

# The items in the order of this round: the list turned by round - 1, so that no tool
# always runs first (a warm cache, a cold CPU) on a noisy shared machine.
turned() { # round item...
    local round=$1 i
    shift
    local items=("$@")
    for ((i = 0; i < ${#items[@]}; i++)); do
        echo "${items[(i + round - 1) % ${#items[@]}]}"
    done
}

# "median [min-max]" of a list, each printed with format.
spread() { # format value...
    local format=$1
    shift
    printf '%s\n' "$@" | sort -g | awk -v f="$format" '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf f " [" f "-" f "]", m, v[1], v[NR]
    }'
}

# Each word of a setting's value is one of the allowed ones, and there is one at least.
check_words() { # name allowed value
    local word
    for word in $3; do
        [[ " $2 " == *" $word "* ]] || die "$1: unknown value $word (one of: $2)"
    done
    [[ -n $3 ]] || die "$1 is empty"
}

# Sets pin to the command that runs the rest on the CPUs of list (CPUS), none when empty.
# shellcheck disable=SC2034 # pin is the caller's
pin_to_cpus() { # list
    pin=()
    [[ -n $1 ]] || return 0
    command -v taskset >/dev/null || die "taskset missing (Debian package util-linux)"
    taskset -c "$1" true 2>/dev/null || die "CPUS=$1: taskset refuses it"
    pin=(taskset -c "$1")
}

fs_of() { df -PT "$1" | awk 'NR == 2 { print $2 }'; }
# The directory of a filesystem of FILESYSTEMS: the caller's tmpfs_dir or disk_dir.
# shellcheck disable=SC2154
dir_of() { [[ $1 == tmpfs ]] && echo "$tmpfs_dir" || echo "$disk_dir"; }

# Every filesystem named is of its kind (tmpfs_dir on tmpfs, disk_dir not) and has
# need_kib free.
check_filesystems() { # need_kib fs...
    local need_kib=$1 fs dir type avail
    shift
    for fs in "$@"; do
        dir=$(dir_of "$fs")
        [[ -d $dir ]] || die "$dir (the $fs directory) does not exist"
        type=$(fs_of "$dir")
        if [[ $fs == tmpfs ]]; then
            [[ $type == tmpfs ]] || die "TMPFS_DIR $dir is on $type, not tmpfs"
        else
            [[ $type != tmpfs ]] || die "DISK_DIR $dir is on tmpfs"
        fi
        avail=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
        ((avail >= need_kib)) || die "$dir has $((avail / 1024)) MiB free, $((need_kib / 1024)) needed"
    done
}

# The targets built as a release of the program would be: -O2, no sanitizers; -j2 on a
# machine others build on.
# shellcheck disable=SC2154 # root: the caller's checkout
build_release() { # build-dir target...
    local build=$1
    shift
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTERN_SANITIZE=OFF \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
    cmake --build "$build" --target "$@" -j2 >/dev/null
}

# The test servers a script started (servers_dir) stop, and its work directory (base)
# goes, at every exit; a script sets them once it has them.
# shellcheck disable=SC2154 # root: the caller's checkout
stop_servers() {
    if [[ -n $servers_dir ]]; then
        bash "$root/tests/servers/start_servers.sh" --stop "$servers_dir"
        servers_dir=
    fi
}
clean_up_on_exit() {
    servers_dir=
    base=
    trap 'stop_servers; [[ -z $base ]] || rm -rf -- "$base"' EXIT
    trap 'exit 130' INT TERM
}
