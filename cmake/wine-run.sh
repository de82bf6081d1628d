#!/bin/sh
# wine-run.sh PREFIX PROGRAM ARGS...: runs a Windows program under Wine in the Wine prefix
# PREFIX, without Wine's debug channels; the emulator of the `windows` preset.
#
# The program's output passes through files, not straight to this command's own output: the
# Wine services that the first program of a prefix starts stay behind it for a while, and
# holding a pipe of ctest or ninja they would make it wait until they end. Exit status, standard
# output and standard error are the program's.
#
# Under load Wine now and then fails to start a program: `wine` ends at once with status 1,
# having written nothing. Such a run is made again, up to three times: a test program never ends
# so (it writes its header first), and a silent file error of veld's ends so again each time.
set -u
WINEPREFIX=$1
shift
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
out=$(mktemp) || exit 125
err=$(mktemp) || { rm -f "$out"; exit 125; }
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -ne 1 ] || [ -s "$out" ] || [ -s "$err" ]; then break; fi
done
cat "$out"
cat "$err" >&2
exit $status
