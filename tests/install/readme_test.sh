#!/usr/bin/env bash
# The README's "your own data" steps, run as they stand in it: the blocks
# after the markers <!-- own-data: NAME --> are taken from README.md. The
# input file blocks are written as mydata.csv and mydata.dat (the same data
# set in the seed's form, whose report must be the same), the command block is run line
# by line in a fresh folder with the built programs first on PATH, without
# a display and without a keyboard, then the block of the run again; the
# report block must be the report the runs wrote (line ends and trailing
# blanks aside) and every file the files block names must be there.
#
#   readme_test.sh README VELMORA-DIR [ZOLVA-DIR]
set -euo pipefail
readme=$1 velmora_dir=$2 zolva_dir=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Leak checking of a sanitizer build would report the graphics libraries'.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

# block NAME: the fenced block after the marker, without its fences.
block() {
  awk -v marker="<!-- own-data: $1 -->" '
    $0 == marker { armed = 1; next }
    armed && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}
# normal: line ends and trailing blanks dropped, and empty lines at both ends.
normal() { tr -d '\r' | sed 's/[[:blank:]]*$//' | sed -e '/./,$!d' | tac | sed -e '/./,$!d' | tac; }

for name in mydata.csv mydata.dat commands again mydata.txt files; do
  block "$name" >"$work/$name.block"
  [ -s "$work/$name.block" ] || fail "README: no block after <!-- own-data: $name -->"
done
[ "$failed" -eq 0 ] || exit 1
head -n 1 "$work/mydata.csv.block" | grep -q '^set,time,state,count$' ||
  fail "README: the CSV file does not start with the header set,time,state,count"

run=$work/run
mkdir "$run"
cp "$work/mydata.csv.block" "$run/mydata.csv"
cp "$work/mydata.dat.block" "$run/mydata.dat"
path=$velmora_dir${zolva_dir:+:$zolva_dir}:$PATH
while IFS= read -r command; do
  [ -n "$command" ] || continue
  case "$command" in ZOLVA*) [ -n "$zolva_dir" ] || continue ;; esac
  (cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY -u ZOLVA_EXPORT PATH="$path" \
     bash -c "$command" </dev/null >>"$work/screen.out" 2>>"$work/errors.out") ||
    fail "README command \"$command\" ended with status $?: $(cat "$work/errors.out")"
done < <(cat "$work/commands.block" "$work/again.block")
[ -s "$work/errors.out" ] && fail "README commands wrote to standard error: $(cat "$work/errors.out")"

if [ -f "$run/mydata.txt" ]; then
  diff <(normal <"$work/mydata.txt.block") <(normal <"$run/mydata.txt") >"$work/report.diff" ||
    fail "README: the report shown is not the one the run wrote:"$'\n'"$(cat "$work/report.diff")"
  (cd "$run" && PATH="$path" velmora --quiet mydata.dat seed.txt) </dev/null >/dev/null 2>>"$work/errors.out" ||
    fail "velmora on the README's mydata.dat failed: $(cat "$work/errors.out")"
  cmp -s "$run/mydata.txt" "$run/seed.txt" || fail "README: mydata.dat does not give the report of mydata.csv"
else
  fail "the README commands wrote no mydata.txt"
fi
for file in $(cat "$work/files.block"); do
  case "$file" in charts/*) [ -n "$zolva_dir" ] || continue ;; esac
  [ -s "$run/$file" ] || fail "README names $file, which the commands did not write"
done
[ "$failed" -eq 0 ] && echo "README: the own-data steps run as written: $(tr '\n' ' ' <"$work/files.block")"
exit "$failed"
