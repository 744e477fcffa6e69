#!/usr/bin/env bash
# Benchmarks of the analysis program and the viewer, and the end-to-end
# timing of velmora against its floors (make bench).
#
#   scripts/bench.sh          build in build-bench/ (Release) and run everything
#
# Environment: BENCH_BUILD (build folder, default build-bench), JOBS (build
# jobs, default 8), BENCH_REPEAT (end-to-end runs per figure, default 5),
# BENCH_MIN_TIME (seconds per Google Benchmark case, default 0.3),
# BENCH_VIEWER_REPEAT (export runs per rate, default 3), BENCH_VIEWER_SETS
# (data sets of the export rates, default 500), BENCH_BASE_ZOLVA (another
# build of ZOLVA, say the one before a change, measured beside this one).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BENCH_BUILD:-build-bench}
JOBS=${JOBS:-8}
REPEAT=${BENCH_REPEAT:-5}
MIN_TIME=${BENCH_MIN_TIME:-0.3}

cmake -S . -B "$BUILD" -G Ninja -DWB_BENCH=ON -DWB_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$JOBS"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo
echo "== Real fields of the layout writer against std::to_chars"
"$BUILD/bench/format-exactness"

echo
echo "== Layout writer and free-format reader"
"$BUILD/bench/bench-format" --benchmark_min_time="$MIN_TIME"

echo
echo "== One data set's whole analysis"
"$BUILD/bench/bench-analysis" --benchmark_min_time="$MIN_TIME"

if [ -x "$BUILD/bench/bench-viewer" ]; then
  echo
  echo "== Viewer charts in export mode, one chart in the process"
  env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$WORK" "$BUILD/bench/bench-viewer" --benchmark_min_time="$MIN_TIME"
fi

if [ -x "$BUILD/bench/zolva-e2e" ]; then
  echo
  echo "== ZOLVA export end to end"
  base=()
  if [ -n "${BENCH_BASE_ZOLVA:-}" ]; then base=(--base "$BENCH_BASE_ZOLVA"); fi
  "$BUILD/bench/zolva-e2e" --repeat "${BENCH_VIEWER_REPEAT:-3}" --sets "${BENCH_VIEWER_SETS:-500}" \
    --work "$WORK/zolva-e2e" "${base[@]}"
fi

echo
echo "== CSV input against the seed's form (velmora --jobs 1), and 1,000,000 inspection rows"
"$BUILD/bench/velmora-csv-bench" --repeat "$REPEAT" --work "$WORK/csv"

echo
echo "== velmora --jobs N"
"$BUILD/bench/velmora-jobs" --repeat "${BENCH_JOBS_REPEAT:-3}" --large "${BENCH_LARGE_SETS:-1000000}" --work "$WORK/jobs"

echo
echo "== Which life distribution fits: how often --compare's best names the one drawn from"
"$BUILD/bench/velmora-model-choice"

echo
echo "== Pivotal bounds: replicates needed, coverage by design, and the cost of --pivotal"
"$BUILD/bench/velmora-pivotal-samples"
"$BUILD/bench/velmora-pivotal-coverage"
"$BUILD/bench/velmora-pivotal-cost" --work "$WORK/pivotal"

echo
echo "== End to end"
"$BUILD/bench/velmora-e2e" --repeat "$REPEAT" --work "$WORK/e2e"
