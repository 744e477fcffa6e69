#!/usr/bin/env bash
# The Debian package on a minimal Debian 12 system, as a user installs it:
# a minbase bookworm made by debootstrap, then, as root in it, the README's
# line `apt install ./velmora_<version>_<arch>.deb`; the package's
# Recommends bring man-db, so that `man -w velmora` finds the page and
# `velmora --version` runs. Then the README's other line, `sudo apt install`
# by a user, after the package has been removed again. Skipped, with the reason, where debootstrap
# cannot run: not root, no debootstrap, or no Debian mirror to fetch from.
#
#   minimal_system_test.sh BUILD-DIR VERSION
#
# Environment: WB_DEBIAN_MIRROR (default http://deb.debian.org/debian).
# The downloaded packages are kept in BUILD-DIR/minimal-system-cache, so a
# second run on the same build fetches nothing for the base system.
set -euo pipefail
build=$1 version=$2
mirror=${WB_DEBIAN_MIRROR:-http://deb.debian.org/debian}

skip() {
  echo "minimal system: $*: skipped"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "debootstrap and chroot need root"
for tool in debootstrap cpack chroot; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian packages debootstrap, cmake)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-minimal.XXXXXX")
root=$work/root
cleanup() {
  # A mount left inside the system would keep its files from going.
  for mount in "$root/proc"; do
    mountpoint -q "$mount" 2>/dev/null && umount -l "$mount"
  done
  rm -rf "$work"
}
trap cleanup EXIT
cache=$(cd "$build" && pwd)/minimal-system-cache
mkdir -p "$cache" "$root"

start=$SECONDS
if ! debootstrap --variant=minbase --cache-dir="$cache" bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1; then
  # No network or no mirror: say so and skip; any other failure is one.
  if grep -qE "Failed getting release file|Couldn't download|Temporary failure|unable to resolve" "$work/debootstrap.log"; then
    skip "no Debian mirror at $mirror ($(grep -m1 -E '^E:' "$work/debootstrap.log" || echo 'download failed'))"
  fi
  echo "FAIL: debootstrap failed:"
  tail -n 20 "$work/debootstrap.log"
  exit 1
fi
base_seconds=$((SECONDS - start))

cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=velmora_${version}_$(dpkg --print-architecture).deb
[ -f "$work/package/$deb" ] || { echo "FAIL: cpack made no $deb"; exit 1; }
cp "$work/package/$deb" "$root/root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"

# in_system COMMAND...: runs COMMAND as root in the minimal system, from /root.
in_system() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive /bin/sh -c 'cd /root && "$@"' sh "$@"
}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
in_system apt-get update >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; exit 1; }
in_system apt install -y "./$deb" >>"$work/apt.log" 2>&1 || { fail "apt install ./$deb:"; tail -n 20 "$work/apt.log"; }
page=$(in_system man -w velmora 2>&1) || fail "man -w velmora: $page"
[ "$page" = /usr/share/man/man1/velmora.1.gz ] || fail "man -w velmora gives \"$page\""
zolva_page=$(in_system man -w ZOLVA 2>&1) || fail "man -w ZOLVA: $zolva_page"
in_system man velmora 2>&1 | grep -q 'Weibull analysis of life data' || fail "man velmora does not show the page"
[ "$(in_system velmora --version 2>&1 | head -1)" = "velmora $version" ] || fail "velmora --version in the minimal system"

# The README's other line, by a user who may use sudo: the package removed,
# then installed again with `sudo apt install`.
in_system sh -c 'apt-get install -y sudo && useradd -m user &&
                 echo "user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/user && apt-get remove -y velmora' \
  >>"$work/apt.log" 2>&1 || { fail "sudo and a user could not be set up:"; tail -n 20 "$work/apt.log"; }
cp "$work/package/$deb" "$root/home/user/"
chroot --userspec=user:user "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/user LC_ALL=C.UTF-8 \
  /bin/sh -c "cd /home/user && sudo DEBIAN_FRONTEND=noninteractive apt install -y ./$deb" >>"$work/apt.log" 2>&1 ||
  { fail "sudo apt install ./$deb:"; tail -n 20 "$work/apt.log"; }
[ "$(in_system man -w velmora 2>&1)" = /usr/share/man/man1/velmora.1.gz ] || fail "man -w velmora after sudo apt install"

[ "$failed" -eq 0 ] &&
  echo "minimal system: apt install ./$deb, then man -w velmora: $page (base system ${base_seconds} s, all $((SECONDS - start)) s)"
exit "$failed"
