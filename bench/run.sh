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
# (VELD_BENCH_CORE, default the one most idle over a second at the start), in alternating rounds (VELD_BENCH_RUNS, default 11);
# the medians are compared. VELD_BENCH_SIZE (default 1G) is the size of the two files timed
# against cat; VELD_BENCH_BIG (default 4G; 0 to skip) the largest file of the memory and
# linearity checks, skipped when the scratch folder lacks the room.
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
cpu_time=$build/bench/cpu_time
shim=$build/bench/malloc_count.so

cd "$work"
failures=0
verdict() {  # verdict OK|MISS TEXT
    if [[ $1 != OK ]]; then failures=$((failures + 1)); fi
    printf '  %-4s %s\n' "$1" "$2"
}
check() {  # check CONDITION-COMMAND TEXT
    if "${@:1:$#-1}"; then verdict OK "${!#}"; else verdict MISS "${!#}"; fi
}

# The listing veld wrote for NAME (the record-file layer names it in lower case).
listing_of() { find . -maxdepth 1 -iname "$1.INF" -print -quit; }

# Processor time (user + system) in microseconds of one run of a command pinned to the core.
cpu_us() {
    local out
    out=$(taskset -c "$core" "$cpu_time" "$@") || { echo "failed: $*" >&2; exit 1; }
    echo "${out}" | cut -d' ' -f1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo / 1e6, hi / 1e6 }'; }

# Rounds of the commands in turn, after one warm-up run of each (the file is then in the page
# cache for all); prints for each command "median min-max" (median in microseconds, the range
# in seconds), one command a line, into rounds_out; the times of each round into rounds_raw.
declare -a rounds_out rounds_raw
rounds() {  # rounds N "CMD A" "CMD B" ...
    local n=$1
    shift
    local cmds=("$@") i j
    local -a times
    for c in "${cmds[@]}"; do $c >/dev/null 2>&1 || true; done
    for ((i = 0; i < n; i++)); do
        for j in "${!cmds[@]}"; do times[j]+="$(cpu_us ${cmds[j]}) "; done
    done
    rounds_out=()
    rounds_raw=("${times[@]}")
    for j in "${!cmds[@]}"; do
        rounds_out+=("$(tr ' ' '\n' <<<"${times[j]}" | grep . | median) $(tr ' ' '\n' <<<"${times[j]}" | grep . | spread)")
    done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
secs() { ratio "$1" 1000000; }
gib() { awk -v b="$1" 'BEGIN { printf "%.3f", b / 1073741824 }'; }


echo "veld benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "  machine: $(nproc) cores, $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
echo "  load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  pinned to core $core (taskset; ${VELD_BENCH_CORE:+given}${VELD_BENCH_CORE:-the most idle at the start}), $runs alternating rounds, processor time (user + system)"
echo "  files in $work"
echo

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
echo "Processor time on one core, veld NAME against cat NAME.SAV >/dev/null, medians (range):"
declare -A target=([REAL]=2.5 [SMALL]=3.5)
declare -A what=([REAL]="realistic entries" [SMALL]="9-record entries only")
declare -A cat_ratio bare_ratio
for name in REAL SMALL; do
    bytes=$(stat -c %s $name.SAV)
    rounds "$runs" "$veld $name" "cat $name.SAV" "$bare $name.SAV"
    read -r t_veld r_veld <<<"${rounds_out[0]}"
    read -r t_cat r_cat <<<"${rounds_out[1]}"
    read -r t_bare r_bare <<<"${rounds_out[2]}"
    cat_ratio[$name]=$(ratio "$t_veld" "$t_cat")
    bare_ratio[$name]=$(ratio "$t_veld" "$t_bare")
    lines=$(tr -cd '\r' <"$(listing_of $name)" | wc -c)
    printf '  %-6s %s: %d records, %d entries; veld %.3f s (%s), cat %.3f s (%s)\n' \
        "$name" "$size" "$((bytes / 528))" "$lines" "$(secs "$t_veld")" "$r_veld" "$(secs "$t_cat")" "$r_cat"
    check le "${cat_ratio[$name]}" "${target[$name]}" \
        "veld / cat ${cat_ratio[$name]}, at most ${target[$name]} (${what[$name]})"
    printf '  info veld / bare_read %s (bare_read: one read(2) of 528 bytes per record, %.3f s, itself %s x cat)\n' \
        "${bare_ratio[$name]}" "$(secs "$t_bare")" "$(ratio "$t_bare" "$t_cat")"
done
echo

# --- reads per record ------------------------------------------------------------------------
declare -A per_record
if command -v strace >/dev/null; then
    echo "System reads per record (strace -c -e trace=read, every read(2) of the process):"
    for name in REAL SMALL; do
        records=$(($(stat -c %s $name.SAV) / 528))
        strace -f -c -o trace.txt -e trace=read "$veld" $name >/dev/null 2>&1
        calls=$(awk '$NF == "read" { print $4 }' trace.txt)
        per_record[$name]=$(awk -v a="$calls" -v b="$records" 'BEGIN { printf "%.5f", a / b }')
        printf '  %-6s %d reads for %d records\n' "$name" "$calls" "$records"
        check le "${per_record[$name]}" 0.01 "${per_record[$name]} reads per record, at most 0.01"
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
    done | median
}
allocations() {
    rm -f "$(listing_of "$1")"
    LD_PRELOAD=$shim "$veld" "$1" 2>&1 >/dev/null | sed -n 's/^malloc_count: //p'
}
echo "Memory (peak resident set, setarch -R /usr/bin/time %M) and heap allocations (LD_PRELOAD malloc_count.so):"
declare -A peak alloc
sets=("REAL REAL1M REAL256M REAL" "SMALL SMALL1M SMALL")
if [[ $big_made == yes ]]; then sets[0]+=" REALBIG"; fi
for set in "${sets[@]}"; do
    read -r kind files <<<"$set"
    lo=999999999 hi=0 first_alloc= same_alloc=yes
    for f in $files; do
        p=$(peak_kib $f)
        a=$(allocations $f)
        peak[$f]=$p
        alloc[$f]=${a%% *}
        ((p < lo)) && lo=$p
        ((p > hi)) && hi=$p
        [[ -z $first_alloc ]] && first_alloc=${a%% *}
        [[ ${a%% *} != "$first_alloc" ]] && same_alloc=no
        printf '  %-8s %s: peak %d KiB, %s\n' "$f" "$(numfmt --to=iec "$(stat -c %s $f.SAV)")" "$p" "$a"
    done
    check test $((hi - lo)) -le 64 "$kind: peaks within $((hi - lo)) KiB of each other from 1 MiB up (limit 64 KiB)"
    check test $same_alloc = yes "$kind: the same number of allocations for every size: none per record or entry"
done
echo

# --- linearity -------------------------------------------------------------------------------
# The sizes run back to back in each round, under the same load; the check is on the median of
# the rounds' spreads (largest / smallest time per GiB within a round), which the load of the
# machine moves far less than it moves the medians of the sizes taken apart.
echo "Processor time per GiB, realistic entries, the sizes in alternating rounds, $runs rounds:"
lin=(REAL256M REAL)
if [[ $big_made == yes ]]; then lin+=(REALBIG); fi
declare -A per_gib
cmds=()
gibs=()
for f in "${lin[@]}"; do
    cmds+=("$veld $f")
    gibs+=("$(awk -v b="$(stat -c %s $f.SAV)" 'BEGIN { print b / 1073741824 }')")
done
rounds "$runs" "${cmds[@]}"
for j in "${!lin[@]}"; do
    f=${lin[j]}
    read -r t r <<<"${rounds_out[j]}"
    per_gib[$f]=$(awk -v t="$t" -v g="${gibs[j]}" 'BEGIN { printf "%.4f", t / 1e6 / g }')
    printf '  %-8s %.3f GiB: median %.3f s (%s), %s s per GiB\n' "$f" "${gibs[j]}" "$(secs "$t")" "$r" "${per_gib[$f]}"
done
spreads=$(for ((i = 0; i < runs; i++)); do
    for j in "${!lin[@]}"; do
        read -r -a ts <<<"${rounds_raw[j]}"
        echo "${ts[i]} ${gibs[j]}"
    done | awk '{ v = $1 / $2; if (NR == 1 || v < lo) lo = v; if (NR == 1 || v > hi) hi = v } END { printf "%.4f\n", hi / lo }'
done)
spread_gib=$(median <<<"$spreads")
largest=$size
if [[ $big_made == yes ]]; then largest=$big; fi
printf '  spreads of the rounds: %s\n' "$(sort -n <<<"$spreads" | tr '\n' ' ')"
check le "$spread_gib" 1.10 "median of the rounds' largest / smallest time per GiB $spread_gib, at most 1.10 (256 MiB to $largest)"
echo

# --- corrupt record counts -------------------------------------------------------------------
# Ten records: the 8 header records and an entry of two records, the second file with the
# count 7FFFFFFFh. The walk must not read on two thousand million times at the end of the file.
echo 'entry TEN code=0201 records=2' | "$mksavf" -o NORMAL.SAV
echo 'entry TEN code=0201 records=2 count=0x7FFFFFFF' | "$mksavf" -o CORRUPT.SAV
cruns=$((runs * 3))
rounds "$cruns" "$veld NORMAL" "$veld CORRUPT"
read -r t_normal r_normal <<<"${rounds_out[0]}"
read -r t_corrupt r_corrupt <<<"${rounds_out[1]}"
corrupt_ratio=$(ratio "$t_corrupt" "$t_normal")
echo "Corrupt count, ten-record files, $cruns runs each, medians:"
printf '  normal %.2f ms, count 7FFFFFFFh %.2f ms, ratio %s\n' \
    "$(ratio "$t_normal" 1000)" "$(ratio "$t_corrupt" 1000)" "$corrupt_ratio"
if cmp -s "$(listing_of NORMAL)" "$(listing_of CORRUPT)" && le "$corrupt_ratio" 1.15; then
    verdict OK "same listing, same time within noise (ratio <= 1.15)"
else
    verdict MISS "listings differ or the corrupt file takes longer"
fi
echo

# --- a save file past 4 GiB ------------------------------------------------------------------
"$mksavf" --sparse 5G -o SPARSE.SAV
bytes=$(stat -c %s SPARSE.SAV)
t_sparse=$(cpu_us "$veld" SPARSE)
expected=$(printf '%s\r\n' "19DB  QSRDSSPC.1          SPARSELIB" "1901  BEFORE000001" "1902  BEFORE000002" \
    "0203  BEFORE000003" "1901  HUGE" "1901  AFTER000001" "1902  AFTER000002" "0203  AFTER000003" |
    od -An -v -tx1)
expected="$expected $(printf '0202  LAST\r\032' | od -An -v -tx1)"
actual=$(od -An -v -tx1 <"$(listing_of SPARSE)")
sparse_ok=no
if [[ $(echo $expected) == "$(echo $actual)" ]] && ((bytes - 36 * 528 > 4294967296)); then sparse_ok=yes; fi
echo "Save file past 4 GiB (sparse, $(du -k SPARSE.SAV | cut -f1) KiB on disk):"
printf '  %d bytes, last four entries from offset %d on; veld %.2f s (the first read of the\n  file: most of it is the kernel filling the page cache with the zeros of the hole)\n' \
    "$bytes" "$((bytes - 36 * 528))" "$(secs "$t_sparse")"
check test $sparse_ok = yes "the listing has the expected 9 lines, the 4 entries past 4 GiB included"
echo

echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| measure | figure | target |"
echo "|---|---|---|"
echo "| veld / cat, $size of realistic entries | ${cat_ratio[REAL]} | at most 2.5 |"
echo "| veld / cat, $size of 9-record entries | ${cat_ratio[SMALL]} | at most 3.5 |"
echo "| read(2) calls per record, realistic / 9-record | ${per_record[REAL]:-n/a} / ${per_record[SMALL]:-n/a} | at most 0.01 |"
big_peak=${peak[REALBIG]:-}
echo "| peak RSS, realistic 1 MiB / 256 MiB / $size${big_peak:+ / $big} | ${peak[REAL1M]} / ${peak[REAL256M]} / ${peak[REAL]}${big_peak:+ / $big_peak} KiB | within 64 KiB |"
echo "| peak RSS, 9-record 1 MiB / $size | ${peak[SMALL1M]} / ${peak[SMALL]} KiB | within 64 KiB |"
echo "| heap allocations, 1 MiB / $size | ${alloc[REAL1M]} / ${alloc[REAL]} | the same |"
echo "| processor time per GiB, 256 MiB to $largest (medians $(for f in "${lin[@]}"; do printf '%s ' "${per_gib[$f]}"; done)s) | largest / smallest in a round, median $spread_gib | at most 1.10 |"
echo "| count 7FFFFFFFh / normal, ten records | $corrupt_ratio | within noise (1.15) |"
echo "| 5 GiB sparse file | $(secs "$t_sparse") s, listing as expected: $sparse_ok | exact listing |"
echo "| (information) veld / bare 528-byte read loop | ${bare_ratio[REAL]} / ${bare_ratio[SMALL]} | - |"

if ((failures > 0)); then
    echo "$failures target(s) missed"
    exit 1
fi
echo "all targets met"
