#!/usr/bin/env bash
# Installs the Debian packages a set-up command needs that are missing:
#
#   scripts/install-deps.sh demo      building and running the programs (make demo)
#   scripts/install-deps.sh package   the demo's and what make package needs
#   scripts/install-deps.sh test      all of them and the test tool chain (make test)
#
# Before installing it prints one line: how many packages apt will install,
# the upgrades of installed packages named among them, how much it fetches
# and how much room they take; it prints nothing when nothing is missing.
# As root it runs apt-get itself (its output goes to a log file, shown when
# it fails); otherwise it prints the line to run.
set -euo pipefail

# Building and running: the compiler and build tools, the viewer's libraries
# (SDL2 window, cairo drawing, fontconfig, zlib for the PNG files),
# Boost.Math's quantiles (header-only) and the font the charts are set in.
demo_packages=(
  g++ make cmake ninja-build pkg-config
  libsdl2-dev libcairo2-dev libfontconfig-dev zlib1g-dev libboost-dev
  fonts-dejavu-core
)
# make package: dpkg-shlibdeps finds the package's Depends.
package_packages=(dpkg-dev)
# make test, fuzz and bench, on top of the two groups above.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev   # unit tests, benchmarks
  libx11-dev                                   # the window tests talk to X
  clang libclang-rt-14-dev                     # libFuzzer targets
  tmux xvfb xdotool x11-utils                  # terminal and window tests
  poppler-utils                                # pdftotext reads the exported PDFs
  man-db groff-base                            # the man page tests
  parallel                                     # the parts of a split on GNU parallel
  file lintian debootstrap                     # the package test
)

group=${1:-test}
case "$group" in
  demo) packages=("${demo_packages[@]}") ;;
  package) packages=("${demo_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 demo|package|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: the $group command needs ${#missing[@]} Debian packages that are missing. Run as root:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive LC_ALL=C
log=${TMPDIR:-/tmp}/velmora-install-deps.log
install=(apt-get install -y --no-install-recommends)
run_logged() {
  "$@" >>"$log" 2>&1 && return 0
  echo "install-deps: '$*' failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
}
: >"$log"
run_logged apt-get update

# What apt would do: "Inst NAME [OLD] (NEW ...)" lines, an upgrade holding
# the installed version in brackets; the sizes from its own summary.
simulation=$(apt-get -s install --no-install-recommends "${missing[@]}" 2>>"$log") ||
  { echo "install-deps: apt-get cannot install ${missing[*]}; see $log" >&2; echo "$simulation" >>"$log"; exit 1; }
count=$(grep -c '^Inst ' <<<"$simulation" || true)
upgrades=$(sed -n 's/^Inst \([^ ]*\) \[.*/\1/p' <<<"$simulation" | tr '\n' ' ' | sed 's/ $//')
summary=$(apt-get install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
# "Need to get 41.4 MB of archives.", or "8485 kB/41.4 MB" when the rest is
# in apt's cache already.
fetch=$(sed -n 's/^Need to get \(.*\) of archives.*/\1/p' <<<"$summary" | head -1)
if [[ $fetch == */* ]]; then fetch="${fetch%%/*} (of ${fetch#*/}; the rest is in apt's cache)"; fi
disk=$(sed -n 's/^After this operation, \([^ ]* [^ ]*\) of additional.*/\1/p' <<<"$summary" | head -1)

line="install-deps: installing $count Debian packages for the $group command"
[ -n "$upgrades" ] && line+=" ($(wc -w <<<"$upgrades") of them upgrades: $upgrades)"
line+=", ${fetch:-0 B} to fetch, ${disk:-no more} on disk (log: $log)"
echo "$line"
run_logged "${install[@]}" "${missing[@]}"
