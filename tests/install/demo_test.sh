#!/usr/bin/env bash
# make demo's last line against what it wrote: its file and chart counts
# are those of the files in the output folder.
#
#   demo_test.sh BUILD-DIR
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The viewer's graphics libraries keep memory to the end on purpose; leaks
# are the business of the viewer's own tests, with their suppressions.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The demo takes the build folder relative to the source tree.
build_rel=$(realpath --relative-to="$source_dir" "$build")
DEMO_OUT=$work/out env -u DISPLAY -u WAYLAND_DISPLAY -u ZOLVA_EXPORT \
  "$source_dir/scripts/demo.sh" "$build_rel" >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }
line=$(tail -n 1 "$work/demo.log")
echo "$line"
examples=$(find "$source_dir/examples" -name '*.dat' -o -name '*.csv' | wc -l)
sets=$(cat "$work"/out/*/ZOLVA.DAT | grep -c '^ ITEMS =' || true)
files=$(find "$work/out" -type f | wc -l)
expected="make demo: analysed $sets data sets in $examples example files and wrote $files files into $work/out/NAME/:"
[[ $line == "$expected"* ]] || fail "the summary does not begin \"$expected\""
beside=$(find "$work/out" -mindepth 2 -maxdepth 2 -type f | wc -l)
[[ $line == *" ZOLVA.DAT, report.txt and screen.txt"*" of each ($beside)"* ]] ||
  fail "the summary does not count the $beside reports, screen copies and plot data files"
if [ -x "$build/ZOLVA" ]; then
  charts=$(find "$work"/out/*/charts -type f | wc -l) paper=$(find "$work"/out/*/paper -type f | wc -l)
  [[ $line == *", $sets charts in charts/ ($charts files), $sets sheets of probability paper in paper/ ($paper files)" ]] ||
    fail "the summary does not count the $charts chart files and $paper paper files of $sets data sets"
  [ "$charts" -eq $((2 * sets)) ] || fail "$charts chart files for $sets data sets (PNG and SVG each)"
fi
exit "$failed"
