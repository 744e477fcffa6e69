#!/usr/bin/env bash
# Installation and the Debian package of a build, as a user gets them:
# cmake --install with DESTDIR into a staging prefix gives the whole tree;
# cpack -G DEB gives velmora_<version>_<arch>.deb with stripped programs and
# the Depends of their libraries and font; the programs unpacked from it with
# dpkg-deb -x analyse an installed example exactly as the built ones do;
# lintian finds neither an error nor a warning in the package (the Maintainer
# a mail address, a copyright file, the man pages and the changelog
# compressed, as of a package built outside the archive).
#
#   package_test.sh BUILD-DIR VERSION VELMORA [ZOLVA]
set -euo pipefail
build=$1 version=$2 velmora=$3 zolva=${4:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (Debian packages cmake, dpkg-dev, file): skipped"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# Leak checking of a sanitizer build has no symbols to suppress by in
# stripped programs; leaks are the business of the other tests.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

example=springs_three_parameter.dat
programs=(velmora)
[ -n "$zolva" ] && programs+=(ZOLVA)

# The reference: the built velmora on the example from the source tree.
mkdir "$work/reference"
(cd "$work/reference" && "$velmora" "$source_dir/examples/$example" report.txt </dev/null >/dev/null)

# analyse ROOT PREFIX: runs ROOT/PREFIX's programs on the example installed there.
analyse() {
  local root=$1 prefix=$2 run
  run=$(mktemp -d "$work/run.XXXXXX")
  local bin=$root$prefix/bin doc=$root$prefix/share/doc/velmora
  [ -f "$doc/examples/$example" ] || { fail "$root: no $doc/examples/$example"; return; }
  # Through a link: velmora cuts a command-line name to 80 characters.
  ln -s "$doc/examples/$example" "$run/input.dat"
  (cd "$run" && "$bin/velmora" input.dat report.txt </dev/null >/dev/null) ||
    fail "$root: velmora ended with status $?"
  cmp -s "$run/report.txt" "$work/reference/report.txt" || fail "$root: the report differs from the built velmora's"
  if [ -n "$zolva" ]; then
    (cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY ZOLVA_EXPORT=charts "$bin/ZOLVA") ||
      fail "$root: ZOLVA ended with status $?"
    [ -s "$run/charts/chart-001.png" ] || fail "$root: ZOLVA exported no chart"
  fi
}

# cmake --install into a staging prefix below DESTDIR.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/velmora >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
stage=$work/stage/opt/velmora
for file in "${programs[@]/#/bin/}" share/man/man1/velmora.1.gz share/doc/velmora/README.md \
            share/doc/velmora/copyright share/doc/velmora/changelog.gz \
            share/doc/velmora/docs/chart-example.png share/doc/velmora/docs/paper-example.png; do
  [ -f "$stage/$file" ] || fail "install: no $file"
done
[ -z "$zolva" ] || [ -f "$stage/share/man/man1/ZOLVA.1.gz" ] || fail "install: no share/man/man1/ZOLVA.1.gz"
for source in "$source_dir"/examples/*.dat; do
  cmp -s "$source" "$stage/share/doc/velmora/examples/$(basename "$source")" ||
    fail "install: example $(basename "$source") missing or changed"
done
[ "$("$stage/bin/velmora" --version | head -1)" = "velmora $version" ] || fail "install: velmora --version"
analyse "$work/stage" /opt/velmora

# The Debian package.
cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$work/package/velmora_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  fail "no $(basename "$deb"); cpack made: $(cd "$work/package" && ls ./*.deb 2>/dev/null)"
  exit 1
fi
[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
needed=(libc6 libstdc++6 fonts-dejavu-core)
[ -n "$zolva" ] && needed+=(libsdl2 libcairo2 libfontconfig1)
for package in "${needed[@]}"; do
  [[ ", $depends" == *", $package"* ]] || fail "Depends lacks $package: $depends"
done
dpkg-deb -x "$deb" "$work/root"
for program in "${programs[@]}"; do
  description=$(file -b "$work/root/usr/bin/$program")
  [[ $description == *", stripped"* ]] || fail "$program in the package is not stripped: $description"
done
for page in velmora "${zolva:+ZOLVA}"; do
  [ -z "$page" ] || [ -f "$work/root/usr/share/man/man1/$page.1.gz" ] || fail "package: no man page $page.1.gz"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = man-db ] || fail "package: Recommends is not man-db"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "$(sed -n 's/^WB_PACKAGE_CONTACT:[A-Z]*=//p' "$build/CMakeCache.txt")" ] ||
  fail "package: Maintainer \"$maintainer\" is not WB_PACKAGE_CONTACT"
if command -v lintian >/dev/null; then
  # Errors and warnings fail; information and pedantic hints do not. As
  # root lintian says that it is not recommended, which is no finding.
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian:"$'\n'"$(grep -v 'running with root privileges' "$work/lintian.log")"
else
  echo "lintian is not installed (Debian package lintian): the package is not checked by it"
fi
analyse "$work/root" /usr

[ "$failed" -eq 0 ] && echo "install and package: $(basename "$deb"), Depends: $depends"
exit "$failed"
