#!/usr/bin/env bash
# Installs the Debian packages the build (libboost-dev for Boost.Math's
# quantiles, header-only), the programs, the tests (among them
# poppler-utils, whose pdftotext reads the text of the exported PDFs), the man
# pages (man-db, groff-base) and the Debian package (dpkg-dev, file) need.
# As root it runs apt-get itself; otherwise it prints the line to run.
set -euo pipefail

packages=(
  build-essential make cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  libcairo2-dev libsdl2-dev libfontconfig-dev fonts-dejavu-core
  clang libclang-rt-14-dev
  tmux xvfb xdotool x11-utils poppler-utils
  man-db groff-base dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run as root:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
