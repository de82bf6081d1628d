#!/usr/bin/env bash
# bench/catalogue.sh [BUILD_DIR]: savf index and savf find on a catalogue of 10,000 generated save
# files (about a million objects and members and a million source lines); run by hand.
#
# Prints: the time and peak memory of indexing 2,000 and then 10,000 files (with --sources), per
# file and per MiB, so that time linear in the bytes and memory flat in the number of files show;
# the size of the catalogue; and the wall time of savf find, the whole command as a user runs it
# (median of CATALOGUE_BENCH_RUNS runs after a warm-up), for an exact name, a prefix pattern,
# an infix pattern and --grep, against their targets (20 ms, 20 ms, 500 ms, 100 ms). Exits 1
# when a target is missed.
#
# Tools: bash, cmake, a C++ compiler, taskset, awk, bc, numfmt, du, stat and sqlite3 (the
# package of that name, for the counts of the catalogue).
#
# BUILD_DIR (default build-bench) is configured as a Release build without tests; savf and mksavf
# are built there. The files go to CATALOGUE_BENCH_DIR (default a new folder under /tmp, about
# 1.5 GiB, removed at the end unless CATALOGUE_BENCH_KEEP=1). CATALOGUE_BENCH_FILES (default
# 10000) files are made, CATALOGUE_BENCH_JOBS (default 8) at a time.
set -euo pipefail

runs=${CATALOGUE_BENCH_RUNS:-11}
files=${CATALOGUE_BENCH_FILES:-10000}
jobs=${CATALOGUE_BENCH_JOBS:-8}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
bench_start CATALOGUE "${1:-}" savf mksavf

savf=$build/savf/savf
mksavf=$build/tools/mksavf
cpu=$build/bench/cpu_time
cd "$work"

# One save file's description: a library of 96 programs and a source file of 3 members of 33
# lines, every name and identifier drawn from the file's own seed. A few files hold the names
# the queries look for: the program PAYROLL (file 4321) and lines that use CUSTMAST (every
# 1000th file).
describe() {  # describe N
    awk -v i="$1" 'BEGIN {
        srand(i + 1)
        print "format realistic"; print "save target=V7R" (3 + i % 3) "M0"; print "library L" sprintf("%05d", i)
        for (k = 0; k < 96; k++) {
            name = (i == 4321 && k == 0) ? "PAYROLL" : sprintf("P%06X", int(rand() * 16777216))
            printf "object %s type=*PGM attribute=RPGLE records=1 text=\"Program %d of library %d\"\n", name, k, i
        }
        print "object QRPGLESRC type=*FILE attribute=PF source text=\"RPG sources\""
        for (m = 0; m < 3; m++) {
            printf "member QRPGLESRC M%06X srctype=RPGLE text=\"Member %d\"\n", int(rand() * 16777216), m
            for (l = 0; l < 33; l++) {
                if (i % 1000 == 0 && l == 7) printf "line \"chain key CUSTMAST;\"\n"
                else printf "line \"dcl-s V%08X char(10); // line %d\"\n", int(rand() * 4294967296), l
            }
        }
    }'
}
export -f describe
export mksavf

mkdir -p saves
if [[ $(find saves -name '*.savf' | wc -l) -ne $files ]]; then  # a kept folder's files are used again
    echo "making $files save files in $work/saves ($jobs at a time)..."
    seq 0 $((files - 1)) | xargs -P "$jobs" -n 200 bash -c 'for n; do describe "$n" | "$mksavf" -o "saves/$(printf "%05d" "$n").savf"; done' _
fi
all=(saves/*.savf)  # in order: the names are numbered with leading zeros
bytes=$(du -sb saves | cut -f1)
echo "  $(numfmt --to=iec "$bytes") in $files files"

failures=0
verdict() {  # verdict OK|MISS TEXT
    if [[ $1 != OK ]]; then failures=$((failures + 1)); fi
    printf '  %-4s %s\n' "$1" "$2"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now_us() { echo $(($(date +%s%N) / 1000)); }

# Indexing: CPU time and peak resident set of one pinned run over the first N files.
index_run() {  # index_run CATALOGUE N -> "cpu_us peak_kib wall_us"
    local start end out
    rm -f "$1" "$1-wal" "$1-shm"
    start=$(now_us)
    out=$("$cpu" taskset -c "$core" "$savf" index "$1" --sources "${all[@]:0:$2}")
    end=$(now_us)
    echo "$out $((end - start))"
}
echo "indexing (one core, --sources)..."
read -r small_cpu small_kib small_wall < <(index_run small.db $((files / 5)))
small_bytes=$(du -cb "${all[@]:0:$((files / 5))}" | tail -n 1 | cut -f1)
read -r big_cpu big_kib big_wall < <(index_run cat.db "$files")
printf '  %6d files: %7.1f s CPU (%5.1f s wall), %6.2f ms a file, %5.2f s a GiB, peak %6d KiB\n' \
    $((files / 5)) "$(bc -l <<<"$small_cpu / 1000000")" "$(bc -l <<<"$small_wall / 1000000")" \
    "$(bc -l <<<"$small_cpu / 1000 / ($files / 5)")" "$(bc -l <<<"$small_cpu / 1000000 / ($small_bytes / 1073741824)")" "$small_kib"
printf '  %6d files: %7.1f s CPU (%5.1f s wall), %6.2f ms a file, %5.2f s a GiB, peak %6d KiB\n' \
    "$files" "$(bc -l <<<"$big_cpu / 1000000")" "$(bc -l <<<"$big_wall / 1000000")" \
    "$(bc -l <<<"$big_cpu / 1000 / $files")" "$(bc -l <<<"$big_cpu / 1000000 / ($bytes / 1073741824)")" "$big_kib"
# The command line itself grows with the files named on it (CLI11 keeps copies of the
# arguments): what savf list holds for the same number of names of missing files is taken off.
argv_kib() {  # argv_kib N: peak KiB of savf list given N names of missing files
    local -a names
    mapfile -t names < <(seq -f 'missing/%05g.savf' 0 $(($1 - 1)))
    "$cpu" "$savf" list "${names[@]}" | cut -d' ' -f2 || true
}
small_argv=$(argv_kib $((files / 5)))
big_argv=$(argv_kib "$files")
echo "  the command line alone (savf list of as many missing files): $small_argv and $big_argv KiB"
ratio=$(bc -l <<<"($big_cpu / $bytes) / ($small_cpu / $small_bytes)")
memory=$(bc -l <<<"($big_kib - $big_argv) / ($small_kib - $small_argv)")
counts=$(sqlite3 cat.db "SELECT (SELECT count(*) FROM objects) || ' objects, ' || (SELECT count(*) FROM members) || ' members, ' || (SELECT count(*) FROM source_lines) || ' source lines'")
echo "  catalogue: $counts, $(numfmt --to=iec "$(stat -c %s cat.db)")"
# Each row goes into B-trees (and the full-text index) whose depth grows with the logarithm of
# the rows already there: per byte, five times the files may cost a little more, no more.
if (($(bc <<<"$ratio <= 1.5"))); then v=OK; else v=MISS; fi
verdict $v "$(printf 'time per byte, 5x the files / 1x: %.2f (target at most 1.5)' "$ratio")"
if (($(bc <<<"$memory <= 1.10"))); then v=OK; else v=MISS; fi
verdict $v "$(printf 'peak memory less the command line, 5x the files / 1x: %.2f (target at most 1.10)' "$memory")"

# A query: the median wall time of the whole savf find command, in ms, and how many it found.
query() {  # query TARGET_MS LABEL ARGS... (TARGET_MS 0: printed only)
    local target=$1 label=$2 i start end found ms
    shift 2
    found=$({ "$savf" find cat.db --csv "$@" || true; } | wc -l)
    found=$((found - 1))
    local -a times=()
    for ((i = 0; i < runs; i++)); do
        start=$(now_us)
        taskset -c "$core" "$savf" find cat.db "$@" >/dev/null || true
        end=$(now_us)
        times+=($((end - start)))
    done
    ms=$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }')
    if ((target == 0)); then
        printf '  %-4s %-34s %7s ms  (%d found)\n' "" "$label" "$ms" "$found"
        return
    fi
    if (($(bc <<<"$ms < $target"))); then v=OK; else v=MISS; fi
    verdict $v "$(printf '%-34s %7s ms  (target under %3d ms; %d found)' "$label" "$ms" "$target" "$found")"
}
echo "savf find, wall time of the whole command (median of $runs):"
query 20 "exact name: PAYROLL" PAYROLL
query 20 "prefix: PAB1*" 'PAB1*'
query 0 "prefix, many found: PAB*" 'PAB*'
query 20 "member prefix: QRPGLESRC(MAB*)" 'QRPGLESRC(MAB*)'
query 500 "infix: *ABC*" '*ABC*'
query 500 "infix, any case: *abc*" '*abc*'
query 100 "--grep CUSTMAST" --grep CUSTMAST
query 100 "--grep part of a name: 3A9F0" --grep 3A9F0
if ((failures > 0)); then
    echo "$failures target(s) missed"
    exit 1
fi
echo "every target met"
