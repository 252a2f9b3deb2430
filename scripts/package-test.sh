#!/usr/bin/env bash
# Tests the Debian package as a user would meet it: installs it with apt-get
# into a fresh minimal Debian 12 (debootstrap), then, as an ordinary user in
# there, plays the demo tour headless and compares its screens with the
# recorded ones, fills in and saves the application form, and checks the
# demo's resource file with korvel-vga inspect and its folder with
# korvel-vga check.
#
#   scripts/package-test.sh [PACKAGE.deb]     (default: build-package/korvel_*.deb,
#                                              made by scripts/package.sh when missing)
#
# Needs root (debootstrap, chroot) and Debian's mirror. The bare system is
# made once and kept as a tarball in ${KORVEL_CACHE:-~/.cache/korvel}; a
# rerun unpacks it in seconds. KORVEL_DEBIAN_MIRROR overrides the mirror,
# which is otherwise the one apt is configured with.
# shellcheck disable=SC2016  # each check is a command run later by eval
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: needs root, for debootstrap and chroot" >&2
  exit 1
fi
scripts/setup.sh debootstrap

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(ls build-package/korvel_*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    scripts/package.sh
    deb=$(ls build-package/korvel_*.deb | head -n 1)
  fi
fi
deb=$(readlink -f "$deb")

# The mirror apt already uses for Debian itself.
mirror=${KORVEL_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ { print uri; exit }')
fi
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

cache=${KORVEL_CACHE:-$HOME/.cache/korvel}
base=$cache/debian12-minbase.tar.gz
mkdir -p "$cache"
if [ ! -f "$base" ]; then
  echo "package-test: making a minimal Debian 12 from $mirror (once; kept in $base)" >&2
  fresh=$(mktemp -d)
  chmod 755 "$fresh"
  debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 || {
    echo "package-test: debootstrap failed; see $cache/debootstrap.log" >&2
    rm -rf "$fresh"
    exit 1
  }
  chroot "$fresh" apt-get clean
  tar -C "$fresh" -czf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$fresh"
fi

root=$(mktemp -d /tmp/korvel-debian12.XXXXXX)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  umount "$root/dev" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
tar -C "$root" -xzf "$base"
chmod 755 "$root" # the root of a system, not a private temporary folder
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"

in_debian() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
as_member() {
  chroot --userspec=member:member "$root" env -i PATH=/usr/bin:/bin HOME=/home/member sh -c "cd && $1"
}

echo "package-test: installing $(basename "$deb") with apt-get" >&2
cp "$deb" "$root/tmp/"
in_debian apt-get update -qq
in_debian apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >"$root/tmp/apt.log" 2>&1 || {
  cat "$root/tmp/apt.log" >&2
  exit 1
}
in_debian useradd --create-home member
mkdir -p "$root/home/member/guide"
cp docs/guide/form.keys "$root/home/member/guide/"
chown -R --reference="$root/home/member" "$root/home/member/guide"

failures=0
check() {
  if eval "$2"; then echo "  ok   $1"; else echo "  FAIL $1" >&2; failures=$((failures + 1)); fi
}

echo "package-test: in the bare Debian 12:" >&2
check "korvel --version says 1.02" '[ "$(in_debian korvel --version)" = "korvel 1.02" ]'
check "the manual pages are installed" \
  '[ -f "$root/usr/share/man/man1/korvel.1.gz" ] && [ -f "$root/usr/share/man/man1/korvel-vga.1.gz" ]'
check "korvel-vga inspect finds no problem in the demo's KORVEL.VGA" \
  'in_debian korvel-vga inspect /usr/share/korvel/demo/KORVEL.VGA | tail -n 1 | grep -qx "result: no problems found"'
check "korvel-vga check finds the installed demo network clean (exit 0)" \
  'in_debian korvel-vga check /usr/share/korvel/demo >"$root/tmp/check.out" 2>&1'
check "korvel-demo plays the tour headless to its end (exit 0)" \
  'as_member "korvel-demo --display headless --keys /usr/share/korvel/tour.keys --snapshots tour >tour.out 2>&1"'
for shot in 01-menu 04-how-to-join-scrolled 05-board-list 07-map-cursor; do
  check "the tour's $shot looks as recorded" \
    "cmp -s '$root/home/member/tour/$shot.vram' 'tests/golden/tour-$shot.vram' &&
     cmp -s '$root/home/member/tour/$shot.pal' 'tests/golden/tour-$shot.pal'"
done
check "the exit screen ends the tour" "cmp -s '$root/home/member/tour/09-exit.screen' tests/golden/tour-09-exit.screen"
check "a member fills in and saves the form (exit 0)" \
  'as_member "korvel-demo --display headless --keys guide/form.keys >form.out 2>&1"'
check "the form is saved in the member's copy of the demo" \
  'grep -q "Aurora Borealis BBS" "$root/home/member/.local/share/korvel/demo/KORVEL.APP"'

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures checks failed" >&2
  exit 1
fi
echo "package-test: $(basename "$deb") installs and runs in a bare Debian 12 ($(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends))"
