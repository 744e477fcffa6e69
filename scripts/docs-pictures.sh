#!/usr/bin/env bash
# Draws the README's pictures of the paper again from the examples, into
# docs/: paper-example.png (the complete-data example), paper-results.png
# (the censored example with its results table), paper-bands.png (the same
# with the likelihood-ratio bands of velmora --bands) and paper-overlay.png
# (the four examples on one sheet with their table), and report-page.png
# (a data set's page of ZOLVA --report, with pdftoppm of poppler-utils).
#
#   scripts/docs-pictures.sh [BUILD-DIR]
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
velmora=$top/$build/velmora zolva=$top/$build/ZOLVA

# picture NAME INPUT CHART ZOLVA-OPTIONS...: chart CHART of the paper of
# INPUT's data sets, as docs/NAME.png.
picture() {
  local name=$1 input=$2 chart=$3
  shift 3
  rm -rf "$work/run" && mkdir "$work/run"
  cat "$input" >"$work/run/in.dat"
  (cd "$work/run" && "$velmora" --quiet --csv results.csv --bands bands.csv in.dat report.txt)
  (cd "$work/run" && "$zolva" --paper "$@" --export charts --format png)
  cp "$work/run/charts/$chart" "$top/docs/$name.png"
  echo "docs/$name.png"
}

picture paper-example "$top/examples/bearings_complete.dat" chart-001.png
picture paper-results "$top/examples/pumps_censored.dat" chart-001.png --results results.csv
picture paper-bands "$top/examples/pumps_censored.dat" chart-001.png --results results.csv --bands bands.csv
cat "$top"/examples/bearings_complete.dat "$top"/examples/breakers_grouped.dat "$top"/examples/pumps_censored.dat \
  "$top"/examples/springs_three_parameter.dat >"$work/all.dat"
picture paper-overlay "$work/all.dat" overlay.png --results results.csv --overlay

# A data set's page of the report of the censored example.
if command -v pdftoppm >/dev/null; then
  cp "$top/examples/pumps_censored.dat" "$work/run/pumps_censored.dat"
  (cd "$work/run" && rm -f report.pdf && "$velmora" --quiet --replace --csv results.csv --bands bands.csv \
    pumps_censored.dat report.txt &&
    SOURCE_DATE_EPOCH=0 "$zolva" --paper --results results.csv --bands bands.csv --report report.pdf &&
    pdftoppm -r 100 -png -f 2 -l 2 -singlefile report.pdf "$top/docs/report-page")
  echo "docs/report-page.png"
fi
