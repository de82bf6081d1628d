#!/bin/sh
# wine-run.sh PREFIX PROGRAM ARGS...: runs a Windows program under Wine in the Wine prefix
# PREFIX, without Wine's debug channels; the emulator of the `windows` preset.
#
# The program's output passes through files, not straight to this command's own output: the
# Wine services that the first program of a prefix starts stay behind it for a while, and
# holding a pipe of ctest or ninja they would make it wait until they end. Exit status, standard
# output and standard error are the program's.
set -u
WINEPREFIX=$1
shift
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
out=$(mktemp) || exit 125
err=$(mktemp) || { rm -f "$out"; exit 125; }
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
exit $status
