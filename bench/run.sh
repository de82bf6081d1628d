#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR]: veld against the bare read loop, memory, allocations, corrupt
# counts and a save file past 4 GiB. Prints the figures and the ratios; run by hand.
#
# BUILD_DIR (default build-bench in the source tree) is configured as a Release build without
# tests; veld and mksavf are built there, bare_read and malloc_count.so next to them in
# BUILD_DIR/bench. The save files go to a scratch folder (VELD_BENCH_DIR, default a new folder
# under /tmp, removed at the end unless VELD_BENCH_KEEP=1): two of 1 GiB and a sparse one of
# 5 GiB that takes almost no disk.
#
# VELD_BENCH_RUNS (default 9) timed runs of each program per file, alternating; the medians are
# compared. VELD_BENCH_SIZE (default 1G) the size of the two big files.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
mkdir -p "$build" && build=$(cd "$build" && pwd)
runs=${VELD_BENCH_RUNS:-9}
size=${VELD_BENCH_SIZE:-1G}
cxx=${CXX:-c++}

if [[ -n ${VELD_BENCH_DIR:-} ]]; then
    work=$VELD_BENCH_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/veld-bench.XXXXXX)
fi
cleanup() {
    if [[ ${VELD_BENCH_KEEP:-0} != 1 ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# --- build -----------------------------------------------------------------------------------
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELD_SANITIZE=OFF \
    -DVELD_TESTS=OFF -DVELD_FUZZ=OFF >/dev/null
cmake --build "$build" --target veld mksavf >/dev/null
mkdir -p "$build/bench"
"$cxx" -O2 -std=c++20 -Wall -Wextra -Werror -o "$build/bench/bare_read" "$src/bench/bare_read.cpp"
"$cxx" -O2 -std=c++20 -Wall -Wextra -Werror -shared -fPIC -o "$build/bench/malloc_count.so" \
    "$src/bench/malloc_count.cpp"

veld=$build/lister/veld
mksavf=$build/tools/mksavf
bare=$build/bench/bare_read
shim=$build/bench/malloc_count.so

cd "$work"
failures=0
verdict() {  # verdict OK|MISS TEXT
    if [[ $1 != OK ]]; then failures=$((failures + 1)); fi
    printf '  %-4s %s\n' "$1" "$2"
}

# The listing veld wrote for NAME (the record-file layer names it in lower case).
listing_of() { find . -maxdepth 1 -iname "$1.INF" -print -quit; }

# Runs a command silently and prints its wall time in microseconds.
time_us() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Alternates two commands `runs` times after one warm-up run each (the file is then in the
# page cache for both) and prints "median_a median_b" in microseconds.
alternate() {  # alternate RUNS "CMD A" "CMD B"
    local n=$1 a=$2 b=$3 ta=() tb=()
    $a >/dev/null 2>&1
    $b >/dev/null 2>&1
    for ((i = 0; i < n; i++)); do
        ta+=("$(time_us $a)")
        tb+=("$(time_us $b)")
    done
    echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median)"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

echo "veld benchmark: $(nproc) cores, $runs runs each, files in $work"
echo

# --- time against the bare read loop ---------------------------------------------------------
"$mksavf" --bench-realistic "$size" -o REAL.SAV
"$mksavf" --bench-small "$size" -o SMALL.SAV
echo "Time, veld against bare_read (one read(2) of 528 bytes per record), medians:"
declare -A target=([REAL]=1.10 [SMALL]=1.25)
declare -A what=([REAL]="realistic entries" [SMALL]="9-record entries only")
declare -A time_ratio
for name in REAL SMALL; do
    records=$(($(stat -c %s $name.SAV) / 528))
    read -r t_bare t_veld < <(alternate "$runs" "$bare $name.SAV" "$veld $name")
    r=$(ratio "$t_veld" "$t_bare")
    time_ratio[$name]=$r
    lines=$(tr -cd '\r' <"$(listing_of $name)" | wc -c)
    printf '  %-6s %s: %d records, %d entries; bare_read %.3f s, veld %.3f s, ratio %s\n' \
        "$name" "$size" "$records" "$lines" "$(ratio "$t_bare" 1000000)" "$(ratio "$t_veld" 1000000)" "$r"
    if le "$r" "${target[$name]}"; then
        verdict OK "ratio $r <= ${target[$name]} (${what[$name]})"
    else
        verdict MISS "ratio $r > ${target[$name]} (${what[$name]})"
    fi
done
echo

# --- memory and allocations ------------------------------------------------------------------
"$mksavf" --bench-realistic 1M -o REAL1M.SAV
"$mksavf" --bench-small 1M -o SMALL1M.SAV
# Peak resident set in KiB, with address-space randomisation off: with it on, the figure of one
# and the same run scatters by about 100 KiB.
peak_kib() { setarch "$(uname -m)" -R /usr/bin/time -f %M "$veld" "$1" 2>&1 >/dev/null | tail -1; }
allocations() {
    rm -f "$(listing_of "$1")"  # the same state for every run: the listing is created anew
    LD_PRELOAD=$shim "$veld" "$1" 2>&1 >/dev/null | sed -n 's/^malloc_count: //p'
}
echo "Memory (peak resident set, setarch -R /usr/bin/time %M) and heap allocations (LD_PRELOAD malloc_count.so):"
declare -A peak
for pair in "REAL REAL1M" "SMALL SMALL1M"; do
    read -r big small <<<"$pair"
    pb=$(peak_kib $big)
    ps=$(peak_kib $small)
    peak[$big]=$pb
    peak[$small]=$ps
    ab=$(allocations $big)
    as=$(allocations $small)
    printf '  %-8s %s: peak %d KiB, %s\n' "$big" "$size" "$pb" "$ab"
    printf '  %-8s 1M: peak %d KiB, %s\n' "$small" "$ps" "$as"
    if ((pb - ps <= 64)); then
        verdict OK "peak grows by $((pb - ps)) KiB from 1 MiB to $size (limit 64 KiB)"
    else
        verdict MISS "peak grows by $((pb - ps)) KiB from 1 MiB to $size (limit 64 KiB)"
    fi
    if [[ ${ab%%,*} == "${as%%,*}" ]]; then
        verdict OK "the same number of allocations for both sizes: none per record or entry"
    else
        verdict MISS "allocation counts differ: ${ab%%,*} against ${as%%,*}"
    fi
done
echo

# --- corrupt record counts -------------------------------------------------------------------
# Ten records: the 8 header records and an entry of two records, the second file with the
# count 7FFFFFFFh. The walk must not read on two thousand million times at the end of the file.
echo 'entry TEN code=0201 records=2' | "$mksavf" -o NORMAL.SAV
echo 'entry TEN code=0201 records=2 count=0x7FFFFFFF' | "$mksavf" -o CORRUPT.SAV
cruns=$((runs * 3))
read -r t_normal t_corrupt < <(alternate "$cruns" "$veld NORMAL" "$veld CORRUPT")
r=$(ratio "$t_corrupt" "$t_normal")
echo "Corrupt count, ten-record files, $cruns runs each, medians:"
printf '  normal %.2f ms, count 7FFFFFFFh %.2f ms, ratio %s\n' \
    "$(ratio "$t_normal" 1000)" "$(ratio "$t_corrupt" 1000)" "$r"
if cmp -s "$(listing_of NORMAL)" "$(listing_of CORRUPT)" && le "$r" 1.15; then
    verdict OK "same listing, same time within noise (ratio <= 1.15)"
else
    verdict MISS "listings differ or the corrupt file takes longer"
fi
time_ratio[CORRUPT]=$r
echo

# --- a save file past 4 GiB ------------------------------------------------------------------
"$mksavf" --sparse 5G -o SPARSE.SAV
bytes=$(stat -c %s SPARSE.SAV)
t_sparse=$(time_us "$veld" SPARSE)
expected=$(printf '%s\r\n' "19DB  QSRDSSPC.1          SPARSELIB" "1901  BEFORE000001" "1902  BEFORE000002" \
    "0203  BEFORE000003" "1901  HUGE" "1901  AFTER000001" "1902  AFTER000002" "0203  AFTER000003" |
    od -An -v -tx1)
expected="$expected $(printf '0202  LAST\r\032' | od -An -v -tx1)"
actual=$(od -An -v -tx1 <"$(listing_of SPARSE)")
echo "Save file past 4 GiB (sparse, $(du -k SPARSE.SAV | cut -f1) KiB on disk):"
printf '  %d bytes, last four entries from offset %d on; veld %.2f s\n' \
    "$bytes" "$((bytes - 36 * 528))" "$(ratio "$t_sparse" 1000000)"
if [[ $(echo $expected) == "$(echo $actual)" ]] && ((bytes - 36 * 528 > 4294967296)); then
    verdict OK "the listing has the expected 9 lines, the 4 entries past 4 GiB included"
else
    verdict MISS "the listing differs from the expected lines"
fi
echo

echo "| measure | figure |"
echo "|---|---|"
echo "| veld / bare read, $size realistic | ${time_ratio[REAL]} (target 1.10) |"
echo "| veld / bare read, $size of 9-record entries | ${time_ratio[SMALL]} (target 1.25) |"
echo "| peak RSS, 1 MiB / $size realistic | ${peak[REAL1M]} / ${peak[REAL]} KiB |"
echo "| peak RSS, 1 MiB / $size 9-record | ${peak[SMALL1M]} / ${peak[SMALL]} KiB |"
echo "| heap allocations, 1 MiB / $size | $(allocations REAL1M | cut -d' ' -f1) / $(allocations REAL | cut -d' ' -f1) |"
echo "| count 7FFFFFFFh / normal, ten records | ${time_ratio[CORRUPT]} |"
echo "| 5 GiB sparse file | $(ratio "$t_sparse" 1000000) s, listing as expected: $([[ $(echo $expected) == "$(echo $actual)" ]] && echo yes || echo no) |"

if ((failures > 0)); then
    echo "$failures target(s) missed"
    exit 1
fi
echo "all targets met"
