# Shared by the benchmark scripts: the order of each round and the summary of a figure.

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
