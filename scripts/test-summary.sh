#!/usr/bin/env bash
# The last line of make test: what passed in each build.
#
#   scripts/test-summary.sh BUILD... [FUZZ-BUILD]
#
# A test build is read from the JUnit file its ctest run wrote
# (ctest-results.xml) and its CMakeCache.txt; the fuzz build from the lines
# of its last fuzz.sh run (fuzz-last-run.txt).
set -euo pipefail

# attribute FILE NAME: a number attribute of the <testsuite> element.
attribute() {
  head -c 4096 "$1" | tr '\n\t' '  ' | sed -n "s/.*<testsuite[^>]* $2=\"\([0-9]*\)\".*/\1/p"
}

# cached BUILD VARIABLE: a value of the build's CMake cache.
cached() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -1
}

# The kind of build, as "Release, -Werror" or "Debug, ASan + UBSan, -Werror".
kind() {
  local build=$1 words
  words=$(cached "$build" CMAKE_BUILD_TYPE)
  [ "$(cached "$build" WB_SANITIZE)" = ON ] && words+=", ASan + UBSan"
  [ "$(cached "$build" WB_TSAN)" = ON ] && words+=", TSan"
  [ "$(cached "$build" WB_WERROR)" = ON ] && words+=", -Werror"
  echo "$words"
}

parts=()
for build in "$@"; do
  if [ -f "$build/ctest-results.xml" ]; then
    xml=$build/ctest-results.xml
    tests=$(attribute "$xml" tests) failures=$(attribute "$xml" failures)
    skipped=$(attribute "$xml" skipped) disabled=$(attribute "$xml" disabled)
    tests=${tests:-0} failures=${failures:-0} skipped=$((${skipped:-0} + ${disabled:-0}))
    part="$build/ ($(kind "$build")): $((tests - failures - skipped)) of $tests tests passed"
    [ "$skipped" -gt 0 ] && part+=" ($skipped skipped)"
    [ "$failures" -gt 0 ] && part+=", $failures FAILED"
    parts+=("$part")
  elif [ -f "$build/fuzz-last-run.txt" ]; then
    runs=$(wc -l <"$build/fuzz-last-run.txt")
    clean=$(grep -c 'status 0$' "$build/fuzz-last-run.txt" || true)
    seconds=$(awk '{ print $2 }' "$build/fuzz-last-run.txt" | sort -u | tr '\n' ' ' | sed 's/ $//')
    parts+=("$build/: $clean of $runs fuzz targets without a finding (${seconds:-?} each)")
  fi
done

line="make test:"
for i in "${!parts[@]}"; do
  [ "$i" -gt 0 ] && line+=";"
  line+=" ${parts[$i]}"
done
echo "$line"
