#!/bin/sh
# zip_check.sh CPACK CONFIG OBJDUMP RUN_WINDOWS: makes the ZIP for Windows users of a Windows
# build (cpack with the build's CPackConfig.cmake) in a scratch folder and checks it as a user
# would: it unpacks to one folder holding bin/savf.exe, bin/veld.exe and bin/errlogd.dll, both
# programs and the module stripped of their debugging information, README.txt, the licence and
# the sample DEMOLIB.SAV; the unpacked savf.exe lists and checks the sample, and the unpacked
# veld.exe writes its listing (run by RUN_WINDOWS, the build's Wine runner with its prefix).
set -u
cpack=$1
config=$2
objdump=$3
run_windows=$4

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

mkdir "$work/out" && "$cpack" -G ZIP -B "$work/out" --config "$config" >"$work/out/cpack.log" 2>&1 || { cat "$work/out/cpack.log"; fail "cpack failed"; }
set -- "$work"/out/*.zip
[ -f "$1" ] || fail "no ZIP made"
zip=$1
top=$(basename "$zip" .zip)
(cd "$work" && unzip -q "$zip") || fail "the ZIP does not unpack"
[ "$(ls "$work" | grep -v '^out$')" = "$top" ] || fail "the ZIP unpacks to more than its folder $top"
for f in bin/savf.exe bin/veld.exe bin/errlogd.dll README.txt LICENSE DEMOLIB.SAV; do
  [ -f "$work/$top/$f" ] || fail "the ZIP has no $top/$f"
done
for f in bin/savf.exe bin/veld.exe bin/errlogd.dll; do
  if "$objdump" -h "$work/$top/$f" | grep -q '\.debug'; then fail "$f is not stripped"; fi
done
grep -q "unpacks to one folder, $top" "$work/$top/README.txt" || fail "README.txt does not name the folder $top"

cd "$work/$top" || exit 1
$run_windows bin/savf.exe check DEMOLIB.SAV >check.out 2>&1 || { cat check.out; fail "savf.exe check DEMOLIB.SAV failed"; }
[ "$(cat check.out)" = "DEMOLIB.SAV: ok" ] || { cat check.out; fail "savf.exe check said something else"; }
$run_windows bin/savf.exe list DEMOLIB.SAV >list.out 2>&1 || { cat list.out; fail "savf.exe list failed"; }
grep -q '^Library: *DEMOLIB' list.out || { cat list.out; fail "savf.exe list shows no library"; }
$run_windows bin/veld.exe DEMOLIB || fail "veld.exe DEMOLIB failed"
[ -s demolib.inf ] || fail "veld.exe wrote no listing"
echo "$top: savf.exe, veld.exe and errlogd.dll stripped, README.txt, the sample; both programs run"
