#!/usr/bin/env bash
# scripts/velmora-parts.sh: an input file split into parts at data-set
# boundaries, each part run in its own folder, and the parts merged give the
# report, ZOLVA.DAT and results table of a single run, byte for byte.
#
#   parts_test.sh VELMORA SOURCE_DIR
set -euo pipefail
velmora=$1 source_dir=$2
parts=$source_dir/scripts/velmora-parts.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every golden input and example one after another (a trailer line in the
# middle would end the input: those inputs go on their own), with headers
# spread over lines, repeat counts, empty values and a slash among them.
# Each part boundary must fall after a data set, so the unusual reads come
# before ordinary data sets and every data set can be a part of its own.
tricky() {
  printf '7\n0 3\n SPREAD HEADER, REPEATS AND AN EMPTY VALUE\n100 2*200, 300,,\n-400 500\n'
  printf '4 0 2\n A SLASH ENDS THE READ\n120 130 140 150 / 999\n'
  printf '3 9 3\n COUNTS, THE LAST BY A REPEAT\n10,20,30\n2 2*2\n'
  printf 'X 5 0 2 150.0 0 0\n SIX-VALUE HEADER\n210 220 230 240 250\n'
  printf '3 3 2\n SAMPLE SIZE EQUAL TO THE ENTRIES: NO COUNTS\n310 320 330\n'
  printf '5 0 2\n A SLASH BEFORE THE LAST TWO VALUES\n410 420 430/\n'
}
{
  for f in "$source_dir"/examples/*.dat "$source_dir"/tests/golden/*/input.dat; do
    grep -qi '[a-z]' <(tail -n 1 "$f") && [ "$(head -c 1 <(tail -n 1 "$f"))" != " " ] && continue
    tricky
    cat "$f"
  done
} >"$work/all.dat"

# The input is in.dat, as in each part's folder: the table names it.
(cd "$work" && mkdir whole && cd whole && cp ../all.dat in.dat && "$velmora" --jobs 1 --csv table.csv in.dat report.txt \
  </dev/null >/dev/null 2>errors.txt) || fail "the single run failed: $(cat "$work/whole/errors.txt")"

# One row per data set (no title holds a line end here).
sets=$(($(wc -l <"$work/whole/table.csv") - 1))
for n in 1 2 5 40; do
  rm -rf "$work/parts" "$work/merged"
  "$parts" split "$work/all.dat" "$n" "$work/parts" >/dev/null
  made=$(find "$work/parts" -name in.dat | wc -l)
  want=$((n < sets ? n : sets))
  [ "$made" -eq "$want" ] || fail "$n parts of $sets data sets: the split made $made"
  VELMORA=$velmora "$parts" run "$work/parts" --csv table.csv
  "$parts" merge "$work/parts" "$work/merged"
  for f in report.txt ZOLVA.DAT table.csv; do
    cmp -s "$work/whole/$f" "$work/merged/$f" || fail "$n parts: the merged $f differs from the single run's"
  done
done
echo "velmora-parts.sh: 1, 2, 5 and 40 parts give the single run's files"
