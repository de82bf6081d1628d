#!/bin/sh
# wine_compare.sh RUN_WINDOWS SAVF_EXE LINUX_SAVF REAL_DIR: savf.exe (run by RUN_WINDOWS, the
# build's Wine runner with its prefix) against the Linux savf on every save file of REAL_DIR and
# REAL_DIR/new. For each file, in folders of their own and by the same relative name:
# `list`, `list --json`, `list --csv`, `list --type file,pgm`, `check` and `check --strict` give the same standard
# output byte for byte and the same exit status; `extract --all`, `extract --data csv` and
# `extract --data json` each write the same tree with the same bytes and the same file times, in
# a zone with daylight saving time, and say the same (their paths written with "\" by savf.exe);
# the file through a pipe to `list -` and `check -`, and redirected to `extract - -p --all` and
# `extract - -p --data csv`, gives the same output and status. Exit 77 (skipped) without
# REAL_DIR.
set -u
run_windows=$1
savf_exe=$2
linux_savf=$3
real=$4
[ -d "$real" ] || { echo "no $real: skipped"; exit 77; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0
checked=0
say() { printf '%s\n' "$*"; }
# The members' times are local times: both programs take them in the same zone.
TZ=EST5EDT,M3.2.0,M11.1.0
export TZ
# The modification time (seconds) and path of every file below a folder, sorted by path.
file_times() { (cd "$1" && find . -type f -exec stat -c '%n %Y' {} + | LC_ALL=C sort); }

for file in "$real"/*.SAV "$real"/new/*.SAV; do
  [ -f "$file" ] || continue
  name=$(basename "$file")
  rm -rf "$work/w" "$work/l"
  mkdir "$work/w" "$work/l"
  cp "$file" "$work/w/$name"
  cp "$file" "$work/l/$name"
  for command in "list" "list --json" "list --csv" "list --type file,pgm" "check" "check --strict"; do
    # shellcheck disable=SC2086 # the command's words are meant to split
    (cd "$work/w" && $run_windows "$savf_exe" $command "$name" >out 2>err); w_status=$?
    # shellcheck disable=SC2086
    (cd "$work/l" && "$linux_savf" $command "$name" >out 2>err); l_status=$?
    if [ "$w_status" -ne "$l_status" ] || ! cmp -s "$work/w/out" "$work/l/out"; then
      say "$name: savf $command: savf.exe (status $w_status) and savf (status $l_status) differ:"
      diff "$work/w/out" "$work/l/out" | head -20
      failed=1
    fi
  done
  for command in "list" "check"; do
    # shellcheck disable=SC2002,SC2086 # a pipe, not a redirected file; the words are meant to split
    (cd "$work/w" && cat "$name" | $run_windows "$savf_exe" $command - >out 2>err); w_status=$?
    # shellcheck disable=SC2002,SC2086
    (cd "$work/l" && cat "$name" | "$linux_savf" $command - >out 2>err); l_status=$?
    if [ "$w_status" -ne "$l_status" ] || ! cmp -s "$work/w/out" "$work/l/out"; then
      say "$name: savf $command - (a pipe): savf.exe (status $w_status) and savf (status $l_status) differ:"
      diff "$work/w/out" "$work/l/out" | head -20
      failed=1
    fi
  done
  for options in "--all" "--data csv"; do
    # shellcheck disable=SC2086 # the options' words are meant to split
    (cd "$work/w" && $run_windows "$savf_exe" extract - -p $options <"$name" >out 2>err); w_status=$?
    # shellcheck disable=SC2086
    (cd "$work/l" && "$linux_savf" extract - -p $options <"$name" >out 2>err); l_status=$?
    if [ "$w_status" -ne "$l_status" ] || ! cmp -s "$work/w/out" "$work/l/out"; then
      say "$name: savf extract - -p $options: savf.exe (status $w_status) and savf (status $l_status) differ"
      failed=1
    fi
  done
  tree=${name%.*}
  for options in "--all" "--data csv" "--data json"; do
    rm -rf "${work:?}/w/$tree" "${work:?}/l/$tree"
    # shellcheck disable=SC2086 # the options' words are meant to split
    (cd "$work/w" && $run_windows "$savf_exe" extract $options "$name" >out 2>err); w_status=$?
    # shellcheck disable=SC2086
    (cd "$work/l" && "$linux_savf" extract $options "$name" >out 2>err); l_status=$?
    tr '\\' '/' <"$work/w/out" >"$work/w/out.generic"
    if [ "$w_status" -ne "$l_status" ] || ! cmp -s "$work/w/out.generic" "$work/l/out"; then
      say "$name: savf extract $options: savf.exe (status $w_status) and savf (status $l_status) say different things:"
      diff "$work/w/out.generic" "$work/l/out" | head -20
      failed=1
    fi
    if [ -d "$work/l/$tree" ] || [ -d "$work/w/$tree" ]; then
      if ! diff -r "$work/w/$tree" "$work/l/$tree" >"$work/tree.diff" 2>&1; then
        say "$name: savf extract $options: the trees differ:"
        head -20 "$work/tree.diff"
        failed=1
      elif ! file_times "$work/w/$tree" >"$work/w/times" || ! file_times "$work/l/$tree" >"$work/l/times" ||
           ! cmp -s "$work/w/times" "$work/l/times"; then
        say "$name: savf extract $options: the files' times differ:"
        diff "$work/w/times" "$work/l/times" | head -20
        failed=1
      fi
    fi
  done
  checked=$((checked + 1))
  say "$name: the same"
done
say "$checked save files compared"
[ "$checked" -gt 0 ] || exit 77
exit $failed
