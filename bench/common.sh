# bench/common.sh: the start both benchmarks share; sourced by run.sh and savf.sh.
#
# bench_start PREFIX BUILD_DIR TARGET...: sets src (the source tree), build (BUILD_DIR, default
# build-bench in the source tree, configured as a Release build without tests, the targets built
# there and the helpers of bench/ compiled into BUILD_DIR/bench), work (the scratch folder:
# ${PREFIX}_BENCH_DIR, default a new folder under /tmp, removed at the end unless
# ${PREFIX}_BENCH_KEEP=1), cxx, and core: ${PREFIX}_BENCH_CORE, default the core most idle over
# one second at the start, which every timed command is pinned to with taskset.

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

    core=${!core_var:-}
    if [[ -z $core ]]; then core=$(idle_core); fi
}
