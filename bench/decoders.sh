#!/usr/bin/env bash
# bench/decoders.sh [BUILD_DIR]: the decoders of compressed bodies against lz4 -d on the same
# bytes. Prints the figures, checks the targets; run by hand.
#
# For each format (chunked LZ, control-byte runs, chunked 12-bit dictionary codes) it makes a
# save of source members (mksavf --bench-members DECODERS_BENCH_SIZE, default 128M, compressed
# in that format), takes its compressed bodies into a file of their own (bench/decoders.cpp
# `bodies`), expands them (`expand`: what the entries expand to) and compresses that with lz4
# at its default level. Then, pinned to one core in alternating rounds (DECODERS_BENCH_RUNS,
# default 11; bench/common.sh): `decoders decode BODIES` (every body through a BodyDecoder in
# the reader's pieces of 512 bytes, the output thrown away) against `lz4 -d -c FILE` to
# /dev/null, both reading their file from the page cache. Targets: control-byte runs at most
# 1.0 times lz4's processor time, chunked LZ at most 1.5; the dictionary codes have none and
# their ratio is printed.
#
# Also, on the same kind of save of DECODERS_BENCH_SMALL (default 16M): the instructions per
# output byte (callgrind) of each decoder and of lz4 -d, a figure the machine's load does not
# move (DECODERS_BENCH_CALLGRIND=0 skips it), and the peak resident set of `decode` on the small
# and the large bodies, which must not grow with them.
#
# BUILD_DIR (default build-bench in the source tree) is configured as a Release build without
# tests; mksavf and the savfile library are built there, the driver is linked with that
# library in BUILD_DIR/bench. The files go to DECODERS_BENCH_DIR (default a new folder under
# /tmp, about 2 GiB at the peak; removed at the end unless DECODERS_BENCH_KEEP=1);
# DECODERS_BENCH_CORE is the core (default the most idle over a second at the start).
set -euo pipefail

runs=${DECODERS_BENCH_RUNS:-11}
size=${DECODERS_BENCH_SIZE:-128M}
small=${DECODERS_BENCH_SMALL:-16M}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
command -v lz4 >/dev/null || { echo "bench/decoders.sh needs lz4 (the Debian package lz4)" >&2; exit 1; }
bench_start DECODERS "${1:-}" veld_savfile mksavf
"$cxx" -O3 -DNDEBUG -std=c++20 -Wall -Wextra -Werror -I"$src" -o "$build/bench/decoders" \
    "$src/bench/decoders.cpp" "$build/savfile/libveld_savfile.a"

mksavf=$build/tools/mksavf
decoders=$build/bench/decoders

cd "$work"
secs() { awk -v a="$1" 'BEGIN { printf "%.3f", a / 1e6 }'; }

bench_header "Decoders of compressed bodies against lz4 -d ($(lz4 --version 2>&1 | sed -n 's/.*\(v[0-9][0-9.]*\).*/\1/p'))"

# The bodies of a save in FORMAT of SIZE into B-NAME.bin and what they expand to compressed by
# lz4 into E-NAME.lz4; prints "BODIES COMPRESSED EXPANDED LZ4".
prepare() {  # prepare FORMAT SIZE NAME
    local format=$1 bytes=$2 name=$3 made expanded
    "$mksavf" --bench-members "$bytes" --compress "$format" -o "M-$name.savf"
    made=$("$decoders" bodies "M-$name.savf" "B-$name.bin")
    rm "M-$name.savf"
    "$decoders" expand "B-$name.bin" "E-$name.bin" 2>/dev/null
    expanded=$(stat -c %s "E-$name.bin")
    [[ $made == *" expanding to $expanded" ]] || { echo "the $format bodies expand to $expanded bytes, not as said: $made" >&2; exit 1; }
    lz4 -q -f "E-$name.bin" "E-$name.lz4"
    rm "E-$name.bin"
    [[ $(lz4 -d -c "E-$name.lz4" | wc -c) == "$expanded" ]] || { echo "lz4 gives back other bytes for $format" >&2; exit 1; }
    echo "$(awk '{ print $1 + $4 + $7 }' <<<"$made") $(stat -c %s "B-$name.bin") $expanded $(stat -c %s "E-$name.lz4")"
}

declare -A target=([lz]=1.5 [runs]=1.0)
declare -A what=([lz]="chunked LZ" [runs]="control-byte runs" [trs]="dictionary codes (LD_TRS)")

echo "Processor time on one core, decoders decode BODIES against lz4 -d -c FILE >/dev/null, $runs rounds,"
echo "on the bodies of mksavf --bench-members $size:"
for format in lz runs trs; do
    read -r bodies compressed expanded lz4_bytes < <(prepare "$format" "$size" "$format")
    bench_rounds "$runs" "$decoders decode B-$format.bin" "lz4 -d -c E-$format.lz4"
    r=$(bench_ratio 0 1)
    mbs=$(awk -v b="$expanded" -v t="${bench_median[0]}" 'BEGIN { printf "%.0f", b / t }')
    printf '  %-27s %d bodies, %d bytes expanding to %d (lz4: %d bytes); decode %.3f s (%s, %s MB/s), lz4 -d %.3f s (%s)\n' \
        "${what[$format]}:" "$bodies" "$compressed" "$expanded" "$lz4_bytes" "$(secs "${bench_median[0]}")" \
        "${bench_range[0]}" "$mbs" "$(secs "${bench_median[1]}")" "${bench_range[1]}"
    figure="$r (rounds $(bench_ratio_range 0 1); $(secs "${bench_median[0]}") s against $(secs "${bench_median[1]}") s, $mbs MB/s)"
    if [[ -n ${target[$format]:-} ]]; then
        bench_target "${what[$format]} / lz4 -d, $expanded bytes out" "$figure" "at most ${target[$format]}" \
            at_most "$r" "${target[$format]}"
    else
        bench_info "${what[$format]} / lz4 -d, $expanded bytes out" "$figure"
    fi
done
echo

# --- instructions per output byte, and memory ----------------------------------------------
# Instructions of a run (callgrind).
count() { valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>&1; sed -n 's/^summary: //p' callgrind.out; }
per_byte() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Peak resident set of decode in KiB (cpu_time's second figure), the median of three after a warm-up run.
peak() {
    bench_cpu "$decoders" decode "$1" >/dev/null
    for _ in 1 2 3; do taskset -c "$core" "$cpu_time" "$decoders" decode "$1" | cut -d' ' -f2; done | bench_median_of
}
echo "On the bodies of mksavf --bench-members $small:"
for format in lz runs trs; do
    read -r _ _ expanded _ < <(prepare "$format" "$small" "small-$format")
    if [[ ${DECODERS_BENCH_CALLGRIND:-1} != 0 ]] && command -v valgrind >/dev/null; then
        ours=$(count "$decoders" decode "B-small-$format.bin")
        theirs=$(count lz4 -d -c "E-small-$format.lz4")
        rm -f callgrind.out
        bench_info "instructions per output byte (callgrind), ${what[$format]}" \
            "$(per_byte "$ours" "$expanded"), lz4 -d $(per_byte "$theirs" "$expanded") ($ours and $theirs for $expanded bytes)"
    fi
    lo=$(peak "B-small-$format.bin")
    hi=$(peak "B-$format.bin")
    bench_target "peak RSS of decode, ${what[$format]}, $small / $size" "$lo / $hi KiB" "within 64 KiB" \
        test $((hi - lo)) -le 64 -a $((lo - hi)) -le 64
    rm -f "B-small-$format.bin" "E-small-$format.lz4"
done
echo

bench_table
