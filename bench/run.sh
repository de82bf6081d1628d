#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR]: veld against cat, reads per record, memory, linearity, corrupt
# counts and a save file past 4 GiB. Prints the figures, checks the targets; run by hand.
#
# BUILD_DIR (default build-bench in the source tree) is configured as a Release build without
# tests; veld and mksavf are built there, the helpers of bench/ next to them in BUILD_DIR/bench.
# The save files go to a scratch folder (VELD_BENCH_DIR, default a new folder under /tmp,
# removed at the end unless VELD_BENCH_KEEP=1).
#
# Times are processor time (user + system, bench/cpu_time.cpp) of runs pinned to one core
# (VELD_BENCH_CORE, default the one most idle over a second at the start), in alternating
# rounds (VELD_BENCH_RUNS, default 11); the medians are compared and the spread is printed
# (bench/common.sh). VELD_BENCH_SIZE (default 1G) is the size of the two files timed against
# cat; VELD_BENCH_BIG (default 4G; 0 to skip) the largest file of the memory and linearity
# checks, skipped when the scratch folder lacks the room. Where valgrind is installed, the
# instructions veld spends per record are counted too (callgrind, VELD_BENCH_CALLGRIND=0 skips).
set -euo pipefail

runs=${VELD_BENCH_RUNS:-11}
size=${VELD_BENCH_SIZE:-1G}
big=${VELD_BENCH_BIG:-4G}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_start VELD "${1:-}" veld mksavf
"$cxx" -O2 -std=c++20 -Wall -Wextra -Werror -shared -fPIC -o "$build/bench/malloc_count.so" \
    "$src/bench/malloc_count.cpp"

veld=$build/lister/veld
mksavf=$build/tools/mksavf
bare=$build/bench/bare_read
shim=$build/bench/malloc_count.so

cd "$work"

# The listing veld wrote for NAME (the record-file layer names it in lower case).
listing_of() { find . -maxdepth 1 -iname "$1.INF" -print -quit; }

secs() { awk -v a="$1" 'BEGIN { printf "%.3f", a / 1e6 }'; }

bench_header "veld benchmark"

# --- the files -------------------------------------------------------------------------------
"$mksavf" --bench-realistic "$size" -o REAL.SAV
"$mksavf" --bench-small "$size" -o SMALL.SAV
"$mksavf" --bench-realistic 1M -o REAL1M.SAV
"$mksavf" --bench-small 1M -o SMALL1M.SAV
"$mksavf" --bench-realistic 256M -o REAL256M.SAV
big_made=no
if [[ $big != 0 ]]; then
    need=$(numfmt --from=iec "$big")
    avail=$(($(df -k --output=avail . | tail -1) * 1024))
    if ((avail > need + 1073741824)); then
        "$mksavf" --bench-realistic "$big" -o REALBIG.SAV
        big_made=yes
    else
        echo "($big file skipped: $(numfmt --to=iec $avail) free in $work)"
    fi
fi

# --- time against cat ------------------------------------------------------------------------
# veld NAME, cat NAME.SAV >/dev/null and bare_read NAME.SAV (one read(2) of 528 bytes per record,
# what the tool cost before the platform read ahead) in turn.
echo "Processor time on one core, veld NAME against cat NAME.SAV >/dev/null, $runs rounds:"
declare -A limit=([REAL]=1.5 [SMALL]=2.0)
declare -A what=([REAL]="realistic entries" [SMALL]="9-record entries")
for name in REAL SMALL; do
    bytes=$(stat -c %s $name.SAV)
    bench_rounds "$runs" "$veld $name" "cat $name.SAV" "$bare $name.SAV"
    lines=$(tr -cd '\r' <"$(listing_of $name)" | wc -c)
    printf '  %-5s %s, %d records, %d entries: veld %.3f s (%s), cat %.3f s (%s), bare_read %.3f s (%s)\n' \
        "$name" "$size" "$((bytes / 528))" "$lines" "$(secs "${bench_median[0]}")" "${bench_range[0]}" \
        "$(secs "${bench_median[1]}")" "${bench_range[1]}" "$(secs "${bench_median[2]}")" "${bench_range[2]}"
    r=$(bench_ratio 0 1)
    bench_target "veld / cat, $size of ${what[$name]}" \
        "$r (rounds $(bench_ratio_range 0 1); veld $(secs "${bench_median[0]}") s, cat $(secs "${bench_median[1]}") s)" \
        "at most ${limit[$name]}" at_most "$r" "${limit[$name]}"
    bench_info "bare_read / cat, ${what[$name]} (one read(2) per record)" "$(bench_ratio 2 1)"
done
echo

# --- instructions per record -----------------------------------------------------------------
# Where the time goes, in a figure that the load of the machine does not move: the instructions
# veld runs (callgrind) on 64 MiB of each kind, per record and per entry.
if [[ ${VELD_BENCH_CALLGRIND:-1} != 0 ]] && command -v valgrind >/dev/null; then
    echo "Instructions (callgrind) on 64 MiB files:"
    for name in REAL SMALL; do
        kind=--bench-realistic
        [[ $name == SMALL ]] && kind=--bench-small
        "$mksavf" $kind 64M -o ${name}64.SAV
        valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$veld" ${name}64 >/dev/null 2>&1
        total=$(sed -n 's/^summary: //p' callgrind.out)
        records=$(($(stat -c %s ${name}64.SAV) / 528))
        entries=$(tr -cd '\r' <"$(listing_of ${name}64)" | wc -c)
        bench_info "instructions per record, ${what[$name]} (callgrind)" \
            "$((total / records)) ($total for $records records, $entries entries)"
        rm -f callgrind.out ${name}64.SAV "$(listing_of ${name}64)"
    done
    echo
fi

# --- reads per record ------------------------------------------------------------------------
if command -v strace >/dev/null; then
    echo "System reads per record (strace -c -e trace=read, every read(2) of the process):"
    for name in REAL SMALL; do
        records=$(($(stat -c %s $name.SAV) / 528))
        strace -f -c -o trace.txt -e trace=read "$veld" $name >/dev/null 2>&1
        calls=$(awk '$NF == "read" { print $4 }' trace.txt)
        per=$(awk -v a="$calls" -v b="$records" 'BEGIN { printf "%.5f", a / b }')
        bench_target "read(2) per record, ${what[$name]}" "$per ($calls for $records records)" "at most 0.01" \
            at_most "$per" 0.01
    done
else
    echo "System reads per record: strace not installed, not measured"
fi
echo

# --- memory and allocations ------------------------------------------------------------------
# Peak resident set in KiB, with address-space randomisation off: with it on, the figure of one
# and the same run scatters by about 100 KiB.
# Each run starts without a listing (creating one costs a directory scan more than replacing
# one, and about 170 KiB more peak), so that every file is measured in the same state.
# A warm-up run first, then the median of three: the shared libraries' pages that a run maps
# depend on which of them are in the page cache, which the big files made before may thin out.
peak_kib() {
    local i
    "$veld" "$1" >/dev/null 2>&1 || true
    for i in 1 2 3; do
        rm -f "$(listing_of "$1")"
        setarch "$(uname -m)" -R /usr/bin/time -f %M "$veld" "$1" 2>&1 >/dev/null | tail -1
    done | bench_median_of
}
allocations() {
    rm -f "$(listing_of "$1")"
    LD_PRELOAD=$shim "$veld" "$1" 2>&1 >/dev/null | sed -n 's/^malloc_count: //p'
}
echo "Memory (peak resident set, setarch -R /usr/bin/time %M) and heap allocations (LD_PRELOAD malloc_count.so):"
sets=("realistic REAL1M REAL256M REAL" "9-record SMALL1M SMALL")
if [[ $big_made == yes ]]; then sets[0]+=" REALBIG"; fi
for set in "${sets[@]}"; do
    read -r kind files <<<"$set"
    lo=999999999 hi=0 first_alloc='' same_alloc=yes peaks='' counts='' sizes=''
    for f in $files; do
        p=$(peak_kib "$f")
        a=$(allocations "$f")
        ((p < lo)) && lo=$p
        ((p > hi)) && hi=$p
        [[ -z $first_alloc ]] && first_alloc=${a%% *}
        [[ ${a%% *} != "$first_alloc" ]] && same_alloc=no
        sizes+="${sizes:+ / }$(numfmt --to=iec "$(stat -c %s "$f.SAV")")"
        peaks+="${peaks:+ / }$p"
        counts+="${counts:+ / }${a%% *}"
        printf '  %-8s %s: peak %d KiB, %s\n' "$f" "$(numfmt --to=iec "$(stat -c %s "$f.SAV")")" "$p" "$a"
    done
    bench_target "peak RSS, $kind entries, $sizes" "$peaks KiB ($((hi - lo)) KiB apart)" "within 64 KiB" \
        test $((hi - lo)) -le 64
    bench_target "heap allocations, $kind entries, $sizes" "$counts" "the same for every size" \
        test $same_alloc = yes
done
echo

# --- linearity -------------------------------------------------------------------------------
# What veld adds to the reading of a file, per GiB: in each round veld and cat run on each file
# one after the other, and veld's time less cat's, less that difference on 1 MiB (the start of a
# run), is divided by the GiB beyond 1 MiB. The kernel's copying of the file, which both pay and
# which moves by a fifth and more with how the page cache holds each file, so drops out, and so
# does the start, which is 3 % of a run on 256 MiB. The figure of each size is the median over
# the rounds; pairing veld and cat within a round keeps the difference clear of the drift of the
# machine's load. The check: largest / smallest of the sizes' figures.
echo "Processor time per GiB, realistic entries, veld and cat on each size in alternating rounds, $runs rounds:"
lin=(REAL1M REAL256M REAL)
if [[ $big_made == yes ]]; then lin+=(REALBIG); fi
cmds=()
gibs=()
for f in "${lin[@]}"; do
    cmds+=("$veld $f" "cat $f.SAV")
    gibs+=("$(awk -v b="$(stat -c %s "$f.SAV")" 'BEGIN { print b / 1073741824 }')")
done
bench_rounds "$runs" "${cmds[@]}"
# One line per round and size beyond 1 MiB: "round added-seconds-per-GiB".
added=$(for ((i = 0; i < runs; i++)); do
    read -r -a v0 <<<"${bench_times[0]}"
    read -r -a c0 <<<"${bench_times[1]}"
    for ((k = 1; k < ${#lin[@]}; k++)); do
        read -r -a vk <<<"${bench_times[2 * k]}"
        read -r -a ck <<<"${bench_times[2 * k + 1]}"
        awk -v i=$i -v v="${vk[i]}" -v c="${ck[i]}" -v v0="${v0[i]}" -v c0="${c0[i]}" -v g="${gibs[k]}" -v g0="${gibs[0]}" \
            'BEGIN { printf "%d %.6f\n", i, (v - c - (v0 - c0)) / 1e6 / (g - g0) }'
    done
done)
per_gib=''
for ((k = 1; k < ${#lin[@]}; k++)); do
    a=$(awk -v k=$k -v n=$((${#lin[@]} - 1)) '(NR - 1) % n == k - 1 { print $2 }' <<<"$added" | bench_median_of)
    a=$(awk -v a="$a" 'BEGIN { printf "%.4f", a }')
    per_gib+="${per_gib:+ / }$a"
    printf '  %-8s %.3f GiB: veld %.3f s (%s), cat %.3f s (%s); veld adds %s s per GiB\n' "${lin[k]}" "${gibs[k]}" \
        "$(secs "${bench_median[2 * k]}")" "${bench_range[2 * k]}" "$(secs "${bench_median[2 * k + 1]}")" \
        "${bench_range[2 * k + 1]}" "$a"
done
spread_gib=$(tr '/' '\n' <<<"$per_gib" | awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } END { printf "%.3f", hi / lo }')
largest=$size
if [[ $big_made == yes ]]; then largest=$big; fi
bench_target "what veld adds to cat per GiB, 256M to $largest" "$per_gib s, largest / smallest $spread_gib" \
    "at most 1.10" at_most "$spread_gib" 1.10
echo

# --- corrupt record counts -------------------------------------------------------------------
# Ten records: the 8 header records and an entry of two records, the second file with the
# count 7FFFFFFFh. The walk must not read on two thousand million times at the end of the file.
echo 'entry TEN code=0201 records=2' | "$mksavf" -o NORMAL.SAV
echo 'entry TEN code=0201 records=2 count=0x7FFFFFFF' | "$mksavf" -o CORRUPT.SAV
cruns=$((runs * 3))
echo "Corrupt count, ten-record files, $cruns rounds:"
bench_rounds "$cruns" "$veld NORMAL" "$veld CORRUPT"
corrupt_ratio=$(bench_ratio 1 0)
printf '  normal %.2f ms, count 7FFFFFFFh %.2f ms\n' \
    "$(awk -v a="${bench_median[0]}" 'BEGIN { print a / 1000 }')" "$(awk -v a="${bench_median[1]}" 'BEGIN { print a / 1000 }')"
same_listing() { cmp -s "$(listing_of NORMAL)" "$(listing_of CORRUPT)" && at_most "$corrupt_ratio" 1.15; }
bench_target "count 7FFFFFFFh / normal count, ten records" "$corrupt_ratio (rounds $(bench_ratio_range 1 0))" \
    "the same listing, within noise (1.15)" same_listing
echo

# --- a save file past 4 GiB ------------------------------------------------------------------
"$mksavf" --sparse 5G -o SPARSE.SAV
bytes=$(stat -c %s SPARSE.SAV)
t_sparse=$(bench_cpu "$veld" SPARSE)
expected=$(printf '%s\r\n' "19DB  QSRDSSPC.1          SPARSELIB" "1901  BEFORE000001" "1902  BEFORE000002" \
    "0203  BEFORE000003" "1901  HUGE" "1901  AFTER000001" "1902  AFTER000002" "0203  AFTER000003" |
    od -An -v -tx1)
expected="$expected $(printf '0202  LAST\r\032' | od -An -v -tx1)"
actual=$(od -An -v -tx1 <"$(listing_of SPARSE)")
sparse_ok=no
# shellcheck disable=SC2086,SC2116  # the words of od's output, compared without their line breaks
if [[ $(echo $expected) == "$(echo $actual)" ]] && ((bytes - 36 * 528 > 4294967296)); then sparse_ok=yes; fi
echo "Save file past 4 GiB (sparse, $(du -k SPARSE.SAV | cut -f1) KiB on disk):"
printf '  %d bytes, last four entries from offset %d on; veld %.2f s (the first read of the\n  file: most of it is the kernel filling the page cache with the zeros of the hole)\n' \
    "$bytes" "$((bytes - 36 * 528))" "$(secs "$t_sparse")"
bench_target "5 GiB sparse file, 4 entries past 4 GiB" "listing as expected: $sparse_ok, $(secs "$t_sparse") s" \
    "the exact 9 lines" test $sparse_ok = yes
echo

bench_table
