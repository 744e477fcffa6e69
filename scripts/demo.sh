#!/usr/bin/env bash
# Analyses every input data file in examples/ and exports the charts of each,
# into out/NAME/ (report, screen copy, plot data file, charts/ and the
# probability paper for a report in paper/); the last line says what was
# analysed and where it is.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/out"
mkdir -p "$out"
if [ ! -x "$top/$build/velmora" ]; then
  echo "velmora is not built yet; nothing to analyse." >&2
  exit 0
fi
files=0 sets=0 charts=0
for input in "$top"/examples/*.dat; do
  [ -e "$input" ] || continue
  name=$(basename "$input" .dat)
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
    charts=$((charts + $(find "$dir/charts" -name 'chart-*.png' | wc -l)))
  fi
  files=$((files + 1))
  sets=$((sets + $(grep -c '^ ITEMS =' "$dir/ZOLVA.DAT" || true)))
done
echo "make demo: analysed $sets data sets in $files example files, exported $charts charts;" \
  "reports, screen copies, plot data, charts and paper in $out/NAME/"
