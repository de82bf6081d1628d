#!/usr/bin/env bash
# bench/extract.sh [BUILD_DIR]: savf extract against tar -xf writing the same tree, and against
# tar -xf plus lz4 -d for a compressed save, on one pinned core; then savf extract on every
# core against one thread, in wall time, with its memory. Prints each figure with its target,
# then the table; exits 1 when a target is missed. Run by hand (bench/common.sh is the harness).
#
# On one core (processor time, user + system, pinned, alternating rounds, medians, spread):
# - For each format (uncompressed, control-byte runs, chunked LZ, dictionary codes), a save of
#   source members, `mksavf --bench-members EXTRACT_BENCH_SIZE` (default 128M): `savf extract
#   -j 1` into a new folder, against `tar -xf` of a tar of that very folder (savf's own output)
#   into a new folder; target at most 1.5.
# - For a compressed one, the same against tar -xf plus `lz4 -d` of the bytes its entries
#   expand to: the uncompressed save of as many members (the same members, the same bytes),
#   compressed with lz4 at its default level and decoded to /dev/null; target at most 1.5.
# On every core (wall time, not pinned, medians of alternating rounds): a chunked-LZ save of
# EXTRACT_BENCH_BIG (default 1G), `savf extract -j 1` against `-j N` (N = nproc): target at
# least min(N, 8) / 2 times faster; peak resident set of both, target: -j N at most N times
# 2 MiB above -j 1 (each member in flight holds its body's queue of 1 MiB, a 64 KiB write
# buffer and its decoder).
#
# EXTRACT_BENCH_RUNS (default 9) rounds on one core, EXTRACT_BENCH_WALL_RUNS (default 5) in
# wall time; EXTRACT_BENCH_CORE, _DIR and _KEEP as in bench/common.sh. Tools: tar, lz4, taskset.
set -euo pipefail

runs=${EXTRACT_BENCH_RUNS:-9}
wall_runs=${EXTRACT_BENCH_WALL_RUNS:-5}
size=${EXTRACT_BENCH_SIZE:-128M}
big=${EXTRACT_BENCH_BIG:-1G}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_start EXTRACT "${1:-}" savf mksavf

savf=$build/savf/savf
mksavf=$build/tools/mksavf
cd "$work"
secs() { awk -v a="$1" 'BEGIN { printf "%.3f", a / 1e6 }'; }

bench_header "savf extract benchmark"

# The source members a save holds, as its descriptor lists them.
members_of() { "$savf" list "$1" --json | grep -c '"source_type"' || true; }

# The uncompressed save of exactly N members: --bench-members takes a size, so the size is
# scaled from the members of the save of $size, and mended until the count is right.
plain_of() {  # plain_of N OUT
    local want=$1 out=$2 got bytes per try
    per=$(($(stat -c %s PLAIN-base.savf) / base_members))
    bytes=$(((want * per) + per / 2 + 1048576))
    for ((try = 0; try < 8; try++)); do
        "$mksavf" --bench-members "$bytes" -o "$out"
        got=$(members_of "$out")
        if ((got == want)); then return 0; fi
        bytes=$((bytes + (want - got) * per))
    done
    echo "could not make an uncompressed save of $want members (got $got)" >&2
    exit 1
}

"$mksavf" --bench-members "$size" -o PLAIN-base.savf
base_members=$(members_of PLAIN-base.savf)

echo "On one core: savf extract -j 1 against tar -xf writing the same tree (each into a new folder), $runs rounds:"
declare -A name=([none]="uncompressed" [runs]="control-byte runs" [lz]="chunked LZ" [trs]="dictionary codes")
for format in none runs lz trs; do
    compress=()
    if [[ $format != none ]]; then compress=(--compress "$format"); fi
    "$mksavf" --bench-members "$size" "${compress[@]}" -o M.savf
    rm -rf OUT && "$savf" extract M.savf -o OUT -j 1 >/dev/null
    tar -cf T.tar -C OUT .
    members=$(find OUT -type f | wc -l)
    text=$(du -sb OUT | cut -f1)
    # Each run writes into a folder that is not there: what the last one wrote is removed first.
    bench_before_each() { rm -rf OUT X; mkdir X; }
    if [[ $format == none ]]; then
        bench_rounds "$runs" "$savf extract M.savf -o OUT -j 1" "tar -xf T.tar -C X"
        r=$(bench_ratio 0 1)
        bench_target "extract -j 1 / tar -xf, $size ${name[$format]} ($members members, $(numfmt --to=iec "$text") of text)" \
            "$r (rounds $(bench_ratio_range 0 1); savf $(secs "${bench_median[0]}") s, tar $(secs "${bench_median[1]}") s)" \
            "at most 1.5" at_most "$r" 1.5
    else
        plain_of "$members" P.savf
        lz4 -q -f P.savf P.savf.lz4
        bench_rounds "$runs" "$savf extract M.savf -o OUT -j 1" "tar -xf T.tar -C X" "lz4 -d -q -c P.savf.lz4"
        sum=$((bench_median[1] + bench_median[2]))
        r=$(awk -v a="${bench_median[0]}" -v b="$sum" 'BEGIN { printf "%.3f", a / b }')
        lo_hi=$(paste <(tr ' ' '\n' <<<"${bench_times[0]}" | grep .) <(tr ' ' '\n' <<<"${bench_times[1]}" | grep .) \
            <(tr ' ' '\n' <<<"${bench_times[2]}" | grep .) |
            awk '{ r = $1 / ($2 + $3); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r } END { printf "%.3f-%.3f", lo, hi }')
        bench_target "extract -j 1 / (tar -xf + lz4 -d), $size ${name[$format]} ($members members, $(numfmt --to=iec "$text") of text)" \
            "$r (rounds $lo_hi; savf $(secs "${bench_median[0]}") s, tar $(secs "${bench_median[1]}") s, lz4 -d $(secs "${bench_median[2]}") s of $(numfmt --to=iec "$(stat -c %s P.savf)"))" \
            "at most 1.5" at_most "$r" 1.5
        bench_info "extract -j 1 / tar -xf, ${name[$format]}" "$(bench_ratio 0 1)"
        rm -f P.savf P.savf.lz4
    fi
    unset -f bench_before_each
    rm -rf OUT X T.tar M.savf
done
echo

# --- every core ------------------------------------------------------------------------------
cores=$(nproc)
echo "On every core ($cores): savf extract -j 1 against -j $cores, wall time, $wall_runs rounds:"
"$mksavf" --bench-members "$big" --compress lz -o BIG.savf
wall_us() {  # wall_us CMD...: microseconds of one run, output dropped
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
one=() all=()
for ((i = 0; i <= wall_runs; i++)); do  # the first round warms the page cache up
    rm -rf OUT && t1=$(wall_us "$savf" extract BIG.savf -o OUT -j 1)
    rm -rf OUT && tn=$(wall_us "$savf" extract BIG.savf -o OUT -j "$cores")
    if ((i > 0)); then one+=("$t1") all+=("$tn"); fi
done
m1=$(printf '%s\n' "${one[@]}" | bench_median_of)
mn=$(printf '%s\n' "${all[@]}" | bench_median_of)
speedup=$(awk -v a="$m1" -v b="$mn" 'BEGIN { printf "%.2f", a / b }')
want=$(awk -v n="$cores" 'BEGIN { printf "%.1f", (n < 8 ? n : 8) / 2 }')
bench_target "extract -j 1 / -j $cores, wall time, $big chunked LZ ($(members_of BIG.savf) members)" \
    "$speedup ($(secs "$m1") s against $(secs "$mn") s)" "at least $want" at_least "$speedup" "$want"
rm -rf OUT && read -r _ rss1 < <("$cpu_time" "$savf" extract BIG.savf -o OUT -j 1)
rm -rf OUT && read -r _ rssn < <("$cpu_time" "$savf" extract BIG.savf -o OUT -j "$cores")
bench_target "peak resident set, -j $cores against -j 1" "$rssn KiB against $rss1 KiB (+$((rssn - rss1)) KiB)" \
    "at most $cores x 2 MiB more" at_most $((rssn - rss1)) $((cores * 2048))
rm -rf OUT BIG.savf
echo

bench_table
