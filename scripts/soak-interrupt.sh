#!/usr/bin/env bash
# A soak of velmora's endings: a run of many data sets (20,000 by default)
# killed by SIGINT, SIGTERM, SIGHUP and SIGPIPE at random moments, and runs
# whose report, plot data file and table share one small tmpfs of a random
# size (mounting one needs root; the full-disk part skips otherwise). Prints,
# for each, the number of files that are not those of a run of the first k
# data sets (goal 0) and of runs that ended with another status.
#
#   scripts/soak-interrupt.sh [SETS [MOMENTS]]     defaults: 20000 100
#   BUILD=build-release scripts/soak-interrupt.sh  a build folder of your own
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
SETS=${1:-20000}
MOMENTS=${2:-100}
if [ ! -x "$BUILD/tests/robustness/robustness_write_fault_test" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j "${JOBS:-6}" --target velmora robustness_write_fault_test write_fault_shim
fi
WRITE_FAULT_SOAK_SETS=$SETS WRITE_FAULT_SOAK_MOMENTS=$MOMENTS \
  "$BUILD/tests/robustness/robustness_write_fault_test" --gtest_filter='Soak.*'
