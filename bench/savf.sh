#!/usr/bin/env bash
# bench/savf.sh [BUILD_DIR]: CPU time of savf check and savf list against cat on one pinned core,
# on a generated 1 GiB uncompressed save file, time and memory of savf check on compressed save
# files of two sizes in each compression format (savf extract is measured by bench/extract.sh).
# Prints the figures and the ratios; run by hand.
#
# BUILD_DIR (default build-bench in the source tree) is configured as a Release build without
# tests; savf and mksavf are built there, and the timing helper cpu_time in BUILD_DIR/bench. The
# save files go to a scratch folder (SAVF_BENCH_DIR, default a new folder under /tmp, removed at
# the end unless SAVF_BENCH_KEEP=1).
#
# SAVF_BENCH_RUNS (default 9) timed runs of each command, alternating, after one warm-up run
# each (the file is then in the page cache); the medians are compared. SAVF_BENCH_CORE (default
# the core most idle at the start) the core every timed command is pinned to with taskset.
set -euo pipefail

runs=${SAVF_BENCH_RUNS:-9}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_start SAVF "${1:-}" savf mksavf

savf=$build/savf/savf
mksavf=$build/tools/mksavf
cpu=$build/bench/cpu_time

cd "$work"
failures=0
verdict() {  # verdict OK|MISS TEXT
    if [[ $1 != OK ]]; then failures=$((failures + 1)); fi
    printf '  %-4s %s\n' "$1" "$2"
}

# CPU microseconds and peak KiB of one pinned run; a failing command stops the benchmark.
measure() {
    local out
    if ! out=$("$cpu" taskset -c "$core" "$@"); then
        echo "failed: $*" >&2
        exit 1
    fi
    echo "$out"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Alternates the commands `runs` times after a warm-up run of each; prints the median CPU time of
# each, in the order given.
alternate() {  # alternate "CMD A" "CMD B" ...
    local -a cmds=("$@") times=()
    local i k
    for ((k = 0; k < ${#cmds[@]}; k++)); do
        measure ${cmds[k]} >/dev/null
        times[k]=""
    done
    for ((i = 0; i < runs; i++)); do
        for ((k = 0; k < ${#cmds[@]}; k++)); do
            read -r us _ < <(measure ${cmds[k]})
            times[k]+="$us "
        done
    done
    local result=()
    for ((k = 0; k < ${#cmds[@]}; k++)); do result+=("$(printf '%s\n' ${times[k]} | median)"); done
    echo "${result[@]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
seconds() { awk -v a="$1" 'BEGIN { printf "%.3f", a / 1000000 }'; }

# A library save of OBJECTS programs of RECORDS records each; OPTIONS go on every object line
# (compress=runs|lz), and every other object holds pseudo-random bytes unless compressed.
describe() {  # describe OBJECTS RECORDS [OPTIONS]
    local n=$1 records=$2 options=${3:-} fill
    echo "format realistic"
    echo "save time=2024-05-01T10:20:30 model=42A type=8286 target=V7R3M0"
    echo "library BENCHLIB command=SAVLIB system=BENCH serial=10C4DAT"
    for ((i = 1; i <= n; i++)); do
        fill=""
        if [[ -z $options && $((i % 2)) == 0 ]]; then fill="fill=pattern"; fi
        echo "object PGM$i type=*PGM owner=QPGMR attribute=RPGLE text=\"Program $i\" size=$((records * 512)) records=$records $fill $options"
    done
}

echo "savf benchmark: pinned to core $core of $(nproc), $runs runs each, files in $work"
echo

# --- 1 GiB uncompressed: check and list against cat ------------------------------------------
# 64 objects of 31,775 records: 2,033,608 records with the header and the descriptor, 1.0 GiB.
describe 64 31775 | "$mksavf" -o BIG.savf
bytes=$(stat -c %s BIG.savf)
"$savf" check BIG.savf >/dev/null || { echo "savf check fails on BIG.savf" >&2; exit 1; }
read -r t_cat t_check t_list < <(alternate "cat BIG.savf" "$savf check BIG.savf" "$savf list BIG.savf")
r_check=$(ratio "$t_check" "$t_cat")
r_list=$(ratio "$t_list" "$t_cat")
echo "CPU time on one core, uncompressed, $bytes bytes ($((bytes / 528)) records), medians:"
printf '  cat %s s, savf check %s s (ratio %s), savf list %s s (ratio %s)\n' \
    "$(seconds "$t_cat")" "$(seconds "$t_check")" "$r_check" "$(seconds "$t_list")" "$r_list"
if le "$r_check" 2; then verdict OK "check / cat $r_check <= 2"; else verdict MISS "check / cat $r_check > 2"; fi
if le "$r_list" "$r_check"; then
    verdict OK "list / cat $r_list <= check / cat $r_check"
else
    verdict MISS "list / cat $r_list > check / cat $r_check"
fi
rm -f BIG.savf
echo

# --- compressed: time linear in size, memory flat ---------------------------------------------
# Each format at two sizes, four times apart (as if uncompressed: runs 256 MiB and 1 GiB, LZ
# 64 MiB and 256 MiB, whose encoder in mksavf is slower): the same objects, each four times
# larger, so that only the bodies grow. savf check decodes every body.
echo "savf check on compressed saves (sizes as if uncompressed), CPU time and peak resident set:"
declare -A summary
for plan in "runs 32 16384" "lz 8 16384"; do
    read -r format objects records <<<"$plan"
    describe "$objects" "$records" "compress=$format" | "$mksavf" -o SMALL-$format.savf
    describe "$objects" $((records * 4)) "compress=$format" | "$mksavf" -o LARGE-$format.savf
    for f in SMALL-$format.savf LARGE-$format.savf; do
        "$savf" check "$f" >/dev/null || { echo "savf check fails on $f" >&2; exit 1; }
    done
    read -r t_small t_large < <(alternate "$savf check SMALL-$format.savf" "$savf check LARGE-$format.savf")
    read -r _ m_small < <(measure "$savf" check SMALL-$format.savf)
    read -r _ m_large < <(measure "$savf" check LARGE-$format.savf)
    s_small=$(stat -c %s SMALL-$format.savf)
    s_large=$(stat -c %s LARGE-$format.savf)
    size_ratio=$(ratio "$s_large" "$s_small")
    time_ratio=$(ratio "$t_large" "$t_small")
    per_byte=$(ratio "$time_ratio" "$size_ratio")
    mib_small=$((objects * records * 512 / 1048576))
    printf '  %-4s %4d MiB in %9d bytes: %s s, peak %d KiB\n' "$format" "$mib_small" "$s_small" "$(seconds "$t_small")" "$m_small"
    printf '  %-4s %4d MiB in %9d bytes: %s s, peak %d KiB\n' "$format" $((mib_small * 4)) "$s_large" "$(seconds "$t_large")" "$m_large"
    printf '       file size ratio %s, time ratio %s, time per byte ratio %s\n' "$size_ratio" "$time_ratio" "$per_byte"
    if le "$per_byte" 1.25 && le 0.8 "$per_byte"; then
        verdict OK "time linear in size (per byte, large / small: $per_byte, within 0.8-1.25)"
    else
        verdict MISS "time not linear in size (per byte, large / small: $per_byte)"
    fi
    if ((m_large - m_small <= 1024)); then
        verdict OK "peak grows by $((m_large - m_small)) KiB for four times the size (limit 1 MiB)"
    else
        verdict MISS "peak grows by $((m_large - m_small)) KiB for four times the size (limit 1 MiB)"
    fi
    summary[$format]="$time_ratio for $size_ratio x the bytes; peak $m_small / $m_large KiB"
    rm -f SMALL-$format.savf LARGE-$format.savf
done
echo

echo "| measure | figure |"
echo "|---|---|"
echo "| savf check / cat, 1 GiB uncompressed, CPU on one core | $r_check (target <= 2) |"
echo "| savf list / cat, 1 GiB uncompressed, CPU on one core | $r_list (target below check) |"
echo "| savf check, control-byte runs, large / small | ${summary[runs]} |"
echo "| savf check, chunked LZ, large / small | ${summary[lz]} |"

if ((failures > 0)); then
    echo "$failures target(s) missed"
    exit 1
fi
echo "all targets met"
