# shellcheck shell=bash
# bench/common.sh: what the benchmarks share, sourced by run.sh and savf.sh: the start (build,
# scratch folder, core) and the harness (pinned processor time, alternating rounds, medians and
# spread, the targets and their table). A benchmark only adds its measurements.
#
# bench_start PREFIX BUILD_DIR TARGET...: sets src (the source tree), build (BUILD_DIR, default
# build-bench in the source tree, configured as a Release build without tests, the targets built
# there and the helpers of bench/ compiled into BUILD_DIR/bench), work (the scratch folder:
# ${PREFIX}_BENCH_DIR, default a new folder under /tmp, removed at the end unless
# ${PREFIX}_BENCH_KEEP=1), cxx, cpu_time (the timing helper), and core: ${PREFIX}_BENCH_CORE,
# default the core most idle over one second at the start, which every timed command is pinned
# to with taskset.
#
# The harness:
#   bench_header TITLE      the first lines: the date, the machine, its load, the core, how timed
#   bench_cpu CMD ARGS...   one run pinned to the core: its processor time (user + system, from
#                           wait4, bench/cpu_time.cpp) in microseconds; a failing run stops the
#                           benchmark
#   bench_rounds N "CMD A" "CMD B" ...
#                           one warm-up run of each command (its files are then in the page
#                           cache), then N rounds in which the commands run in turn. For the
#                           command at index J (0 the first): bench_median[J] (microseconds),
#                           bench_range[J] (lowest-highest, in seconds) and bench_times[J] (the N
#                           times in round order, blank-separated). A benchmark may define
#                           bench_before_each J, run untimed before each run of command J
#                           (to remove what the last run wrote, say)
#   bench_ratio J K         the ratio of the medians of commands J and K of the last rounds
#   bench_ratio_range J K   the lowest and the highest ratio of J to K within one round: the
#                           spread, which pairing the commands within a round keeps clear of the
#                           drift of the machine's load
#   bench_target MEASURE FIGURE TARGET TEST...
#                           a target, met when the command TEST... succeeds (at_most, at_least,
#                           or any test); prints the verdict and keeps the row for the table
#   bench_info MEASURE FIGURE   a figure without a target, for the table
#   bench_table             the load at the end, the table of every figure with its target and
#                           verdict, then "all targets met" or how many were missed; returns 1
#                           when any was

# The core most idle over one second, from the idle column of /proc/stat.
idle_core() {
    local a b
    a=$(grep '^cpu[0-9]' /proc/stat)
    sleep 1
    b=$(grep '^cpu[0-9]' /proc/stat)
    paste <(echo "$a") <(echo "$b") | awk '{ n = NF / 2; idle = $(n + 5) - $5; busy = 0
        for (i = 2; i <= n; i++) busy += $(n + i) - $i
        share = busy ? idle / busy : 0
        if (NR == 1) best = -1
        if (share > best) { best = share; cpu = substr($1, 4) } } END { print cpu }'
}

bench_start() {
    local prefix=$1 dir_var keep_var core_var tool
    shift
    build=${1:-}
    shift
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    build=${build:-$src/build-bench}
    mkdir -p "$build" && build=$(cd "$build" && pwd)
    cxx=${CXX:-c++}

    dir_var=${prefix}_BENCH_DIR
    keep_var=${prefix}_BENCH_KEEP
    core_var=${prefix}_BENCH_CORE
    if [[ -n ${!dir_var:-} ]]; then
        work=${!dir_var}
        mkdir -p "$work"
    else
        work=$(mktemp -d "/tmp/${prefix,,}-bench.XXXXXX")
    fi
    bench_keep=${!keep_var:-0}
    trap '[[ $bench_keep == 1 ]] || rm -rf "$work"' EXIT

    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELD_SANITIZE=OFF \
        -DBUILD_TESTING=OFF -DVELD_FUZZ=OFF >/dev/null
    cmake --build "$build" --target "$@" >/dev/null
    mkdir -p "$build/bench"
    for tool in bare_read cpu_time; do
        "$cxx" -O2 -std=c++20 -Wall -Wextra -Werror -o "$build/bench/$tool" "$src/bench/$tool.cpp"
    done
    cpu_time=$build/bench/cpu_time

    core=${!core_var:-}
    core_how="given"
    if [[ -z $core ]]; then
        core=$(idle_core)
        core_how="the most idle at the start"
    fi
    bench_rows=()
    bench_missed=0
}

bench_header() {  # bench_header TITLE
    echo "$1, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "  machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
    echo "  load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "  every timed run pinned to core $core (taskset; $core_how); processor time, user + system"
    echo "  (wait4), medians of alternating rounds after a warm-up run of each command"
    echo "  files in $work"
    echo
}

bench_cpu() {  # bench_cpu CMD ARGS...
    local out
    out=$(taskset -c "$core" "$cpu_time" "$@") || { echo "failed: $*" >&2; exit 1; }
    echo "${out%% *}"
}

bench_before() { if declare -F bench_before_each >/dev/null; then bench_before_each "$1"; fi; }

# The median of numbers, one a line.
bench_median_of() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# shellcheck disable=SC2034  # the figures are for the benchmark that sources this
declare -a bench_median bench_range bench_times
bench_rounds() {  # bench_rounds N "CMD A" "CMD B" ...
    local n=$1
    shift
    local cmds=("$@") i j
    bench_median=()
    bench_range=()
    bench_times=()
    for j in "${!cmds[@]}"; do
        bench_before "$j"
        # shellcheck disable=SC2086  # a command is its words
        bench_cpu ${cmds[j]} >/dev/null
    done
    for ((i = 0; i < n; i++)); do
        for j in "${!cmds[@]}"; do
            bench_before "$j"
            # shellcheck disable=SC2086
            bench_times[j]+="$(bench_cpu ${cmds[j]}) "
        done
    done
    for j in "${!cmds[@]}"; do
        bench_median[j]=$(tr ' ' '\n' <<<"${bench_times[j]}" | grep . | bench_median_of)
        # shellcheck disable=SC2034
        bench_range[j]=$(tr ' ' '\n' <<<"${bench_times[j]}" | grep . | sort -n |
            awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo / 1e6, hi / 1e6 }')
    done
}

bench_ratio() { awk -v a="${bench_median[$1]}" -v b="${bench_median[$2]}" 'BEGIN { printf "%.3f", a / b }'; }

bench_ratio_range() {
    paste <(tr ' ' '\n' <<<"${bench_times[$1]}" | grep .) <(tr ' ' '\n' <<<"${bench_times[$2]}" | grep .) |
        awk '{ r = $1 / $2; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r } END { printf "%.3f-%.3f", lo, hi }'
}

at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

bench_target() {  # bench_target MEASURE FIGURE TARGET TEST...
    local measure=$1 figure=$2 target=$3 verdict=met
    shift 3
    if ! "$@"; then
        verdict=MISSED
        bench_missed=$((bench_missed + 1))
    fi
    printf '  %-6s %s: %s (target: %s)\n' "$verdict" "$measure" "$figure" "$target"
    bench_rows+=("| $measure | $figure | $target | $verdict |")
}

bench_info() {  # bench_info MEASURE FIGURE
    printf '  info   %s: %s\n' "$1" "$2"
    bench_rows+=("| $1 | $2 | - | - |")
}

bench_table() {
    echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    echo "| measure | figure | target | |"
    echo "|---|---|---|---|"
    printf '%s\n' "${bench_rows[@]}"
    echo
    if ((bench_missed > 0)); then
        echo "$bench_missed target(s) missed"
        return 1
    fi
    echo "all targets met"
}
