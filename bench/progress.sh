#!/usr/bin/env bash
# bench/progress.sh [BUILD_DIR]: what the progress bar costs. savf check, list and extract run
# under callgrind on a generated 128 MiB save file of source members (chunked LZ), once with
# standard error a terminal, so that the bar is drawn (a pseudo-terminal of script(1)), and once
# with standard error a file (no bar); the ratio of their instructions against the target of
# 1%. Instructions, not time: callgrind counts the same on a busy machine, where times do not.
# Under callgrind a run lasts some fifty times longer than it does natively, and the bar is
# redrawn four times a second of that: the figure overstates the bar's cost of a real run.
#
# Tools: bash, cmake, a C++ compiler, valgrind, script (util-linux), awk.
#
# BUILD_DIR (default build-bench) is configured as a Release build without tests; savf and mksavf
# are built there. The file goes to PROGRESS_BENCH_DIR (default a new folder under /tmp, removed
# at the end unless PROGRESS_BENCH_KEEP=1); PROGRESS_BENCH_SIZE (default 128M) is its size.
set -euo pipefail

size=${PROGRESS_BENCH_SIZE:-128M}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_start PROGRESS "${1:-}" savf mksavf

savf=$build/savf/savf
mksavf=$build/tools/mksavf
cd "$work"
"$mksavf" --bench-members "$size" --compress lz -o big.savf >/dev/null

echo "The progress bar's cost in instructions (callgrind), savf on $size of source members, chunked LZ, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "  machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
echo "  load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (instructions do not depend on it)"
echo "  files in $work"
echo

# The instructions of one run under callgrind; with `terminal` standard error is a
# pseudo-terminal, else it goes to a file; standard output goes to a file either way.
instructions() {  # instructions terminal|file ARGS...
    local how=$1 out=$work/callgrind.out
    shift
    rm -f "$out"
    local run=(valgrind -q --tool=callgrind --callgrind-out-file="$out" "$savf" "$@")
    if [[ $how == terminal ]]; then
        # script gives the command a terminal of its own, and what it draws there is kept in a
        # file; standard output goes to a file as in the run without the bar, so that only
        # standard error is the terminal (list would fit its table to a terminal).
        script -qefc "$(printf '%q ' "${run[@]}") >$(printf '%q' "$work/stdout.log")" "$work/terminal.log" \
            </dev/null >/dev/null
    else
        "${run[@]}" >"$work/stdout.log" 2>"$work/stderr.log"
    fi
    sed -n 's/^summary: //p' "$out"
}

for command in check list extract; do
    args=("$command" big.savf)
    [[ $command == extract ]] && args=(extract big.savf -o out --force)
    off=$(instructions file "${args[@]}")
    on=$(instructions terminal "${args[@]}")
    drawings=$({ grep -o 'big\.savf  \[' "$work/terminal.log" || true; } | wc -l)
    ratio=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.5f", a / b }')
    extra=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%+.3f%%", (a - b) * 100 / b }')
    bench_info "savf $command: instructions without the bar" "$off"
    bench_info "savf $command: instructions with the bar ($drawings drawings)" "$on"
    bench_target "savf $command: with the bar / without" "$ratio ($extra)" "at most 1.01" at_most "$ratio" 1.01
    rm -rf out
done
bench_table
