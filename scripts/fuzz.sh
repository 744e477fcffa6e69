#!/usr/bin/env bash
# Fuzzing of both programs' readers and writers with libFuzzer (clang,
# AddressSanitizer, UndefinedBehaviorSanitizer).
#
#   scripts/fuzz.sh build         build the fuzz targets in build-fuzz/
#   scripts/fuzz.sh smoke         every target for FUZZ_SECONDS (default 60) each,
#                                 one after the other (the test command's run)
#   scripts/fuzz.sh run           every target for FUZZ_SECONDS (default 60) each,
#                                 all targets at once (one process each)
#   scripts/fuzz.sh one NAME      one target (free_reader, layout, run, plotfile)
#   scripts/fuzz.sh soak          the soak run at full size: 10,000 data sets
#
# Environment: FUZZ_SECONDS, FUZZ_TIMEOUT (seconds per input), FUZZ_BUILD
# (build folder), WB_WERROR=ON (warnings fail the build, as in make test).
#
# Seeds come from fuzz/corpus/NAME; what a run adds goes to
# build-fuzz/corpus/NAME, never to the repository. A finding (crash, leak,
# undefined behaviour, timeout, memory blow-up) is saved under
# build-fuzz/findings/NAME/ and makes the script fail. To keep a finding as
# a regression, copy its file into fuzz/corpus/NAME/ once it is fixed: the
# replay tests of every test run then run it.
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build-fuzz}
TARGETS=(free_reader layout run plotfile)

# Longest input per target and the time one input may take.
declare -A MAX_LEN=([free_reader]=4096 [layout]=1024 [run]=16384 [plotfile]=16384)
TIMEOUT=${FUZZ_TIMEOUT:-20}

build() {
  if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (Debian package clang)" >&2
    exit 1
  fi
  mkdir -p "$BUILD"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    -DWB_SANITIZE=ON -DWB_FUZZ=ON -DWB_TESTS=OFF -DWB_WERROR="${WB_WERROR:-OFF}" >"$BUILD/configure.log" 2>&1 ||
    { cat "$BUILD/configure.log" >&2; exit 1; }
  local targets=()
  for t in "${TARGETS[@]}"; do
    if grep -q "fuzz_$t:" "$BUILD/build.ninja" 2>/dev/null || grep -q "fuzz_$t\b" "$BUILD/build.ninja"; then
      targets+=("fuzz_$t")
    fi
  done
  cmake --build "$BUILD" -j "${FUZZ_BUILD_JOBS:-8}" --target "${targets[@]}"
}

# fuzz_target NAME SECONDS: runs one target; returns non-zero on a finding.
fuzz_target() {
  local name=$1 seconds=$2
  local exe=$BUILD/fuzz/fuzz_$name
  if [ ! -x "$exe" ]; then
    echo "fuzz.sh: $name: not built (skipped)"
    return 0
  fi
  local work=$BUILD/corpus/$name findings=$BUILD/findings/$name log=$BUILD/logs/$name.log
  mkdir -p "$work" "$findings" "$BUILD/logs"
  local dict=()
  [ -f "$ROOT/fuzz/dict/$name.dict" ] && dict=(-dict="$ROOT/fuzz/dict/$name.dict")
  local status=0 found_before
  found_before=$(ls "$findings" | wc -l)
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/tests/viewer/lsan.supp:print_suppressions=0} \
    "$exe" "${dict[@]}" -max_total_time="$seconds" -timeout="$TIMEOUT" -rss_limit_mb=2560 \
      -max_len="${MAX_LEN[$name]}" -artifact_prefix="$findings/" -print_final_stats=1 \
      "$work" "$ROOT/fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  local execs rate
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf '%-12s %5ss  %10s execs  %7s exec/s  status %s\n' "$name" "$seconds" "${execs:-?}" "${rate:-?}" "$status" |
    tee -a "$BUILD/fuzz-summary.txt" "$BUILD/fuzz-last-run.txt"
  if [ "$status" -ne 0 ] || [ "$(ls "$findings" | wc -l)" -ne "$found_before" ]; then
    echo "fuzz.sh: $name: FINDING (see $log and $findings/)" >&2
    grep -E 'ERROR|SUMMARY|_fuzz:|runtime error' "$log" | head -20 >&2 || true
    return 1
  fi
}

run_all() {
  local seconds=$1 parallel=$2 failed=0
  build
  : >"$BUILD/fuzz-last-run.txt"  # this run's lines only, for the summary of make test
  if [ "$parallel" = yes ]; then
    local pids=()
    for t in "${TARGETS[@]}"; do
      fuzz_target "$t" "$seconds" &
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || failed=1; done
  else
    for t in "${TARGETS[@]}"; do fuzz_target "$t" "$seconds" || failed=1; done
  fi
  return $failed
}

case "${1:-smoke}" in
  build) build ;;
  smoke) run_all "${FUZZ_SECONDS:-60}" no ;;
  run) run_all "${FUZZ_SECONDS:-60}" yes ;;
  one)
    build
    fuzz_target "${2:?target name}" "${FUZZ_SECONDS:-60}"
    ;;
  soak)
    cmake -S "$ROOT" -B "$ROOT/build-rob" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$ROOT/build-rob" -j 8 --target robustness_soak_test velmora ZOLVA
    ROBUSTNESS_SOAK_SETS=${SOAK_SETS:-10000} TEST_SOURCE_DIR=$ROOT \
      "$ROOT/build-rob/tests/robustness/robustness_soak_test"
    ;;
  *)
    echo "usage: scripts/fuzz.sh build|smoke|run|one NAME|soak" >&2
    exit 2
    ;;
esac
