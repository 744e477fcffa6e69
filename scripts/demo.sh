#!/usr/bin/env bash
# Analyses every input data file in examples/ and exports the charts of each,
# into out/NAME/ (report, screen copy, plot data file, charts/ and the
# probability paper for a report in paper/); the last line says what was
# analysed and counts what was written, and where.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
out=${DEMO_OUT:-$top/out}  # DEMO_OUT: another folder, for the test of this script
mkdir -p "$out"
if [ ! -x "$top/$build/velmora" ]; then
  echo "velmora is not built yet; nothing to analyse." >&2
  exit 0
fi
examples=0 sets=0
for input in "$top"/examples/*.dat "$top"/examples/*.csv; do
  [ -e "$input" ] || continue
  name=$(basename "$input"); name=${name%.*}
  dir="$out/$name"
  rm -rf "$dir"; mkdir -p "$dir"
  echo "== $name: velmora $input"
  # The screen copy (with its erase and colour sequences) goes to a file, so
  # that one example does not wipe the output of the one before; the report
  # is shown instead.
  (cd "$dir" && "$top/$build/velmora" "$input" report.txt </dev/null >screen.txt)
  tr -d '\r' <"$dir/report.txt"
  echo "   report: $dir/report.txt   screen: $dir/screen.txt   plot data: $dir/ZOLVA.DAT"
  if [ -x "$top/$build/ZOLVA" ]; then
    (cd "$dir" && ZOLVA_EXPORT="$dir/charts" "$top/$build/ZOLVA")
    (cd "$dir" && "$top/$build/ZOLVA" --paper --export "$dir/paper" --format png,svg,pdf)
    echo "   charts: $dir/charts/   paper: $dir/paper/"
  fi
  examples=$((examples + 1))
  sets=$((sets + $(grep -c '^ ITEMS =' "$dir/ZOLVA.DAT" || true)))
done

# count FOLDER: the number of files in out/*/FOLDER.
count() { find "$out" -mindepth 3 -path "$out/*/$1/*" -type f | wc -l; }
# charts FOLDER: the charts in out/*/FOLDER, one chart-NNN whatever its formats.
charts() { find "$out" -path "$out/*/$1/chart-*" -type f | sed 's/\.[^./]*$//' | sort -u | wc -l; }
total=$(find "$out" -mindepth 2 -type f | wc -l)
chart_files=$(count charts) paper_files=$(count paper)
# The files beside the charts, by name: report.txt, screen.txt, ZOLVA.DAT...
beside=$(find "$out" -mindepth 2 -maxdepth 2 -type f -printf '%f\n' | sort -u | paste -sd, - |
  sed 's/,/, /g; s/\(.*\), /\1 and /')
summary="make demo: analysed $sets data sets in $examples example files and wrote $total files into $out/NAME/:"
summary+=" ${beside:-no report} of each ($((total - chart_files - paper_files)))"
summary+=", $(charts charts) charts in charts/ ($chart_files files)"
summary+=", $(charts paper) sheets of probability paper in paper/ ($paper_files files)"
echo "$summary"
