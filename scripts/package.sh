#!/usr/bin/env bash
# Builds the two Debian packages of the program in build-package/ (or the
# folder given), from one optimised build installed under /usr, built with
# Debian's hardening flags and stripped:
#
#   korvel_VERSION_ARCH.deb         the desk for servers and terminals: korvel
#                                   (headless and terminal), korvel-vga,
#                                   korvel-demo and the demo network, the
#                                   manual pages, the operator's guide and
#                                   the services' examples
#   korvel-window_VERSION_ARCH.deb  the window host (SDL2), which korvel
#                                   loads when a window is wanted
#
# Only what the packages ship is built (no tests, benchmarks or fuzzing).
# Their dependencies come from the shared libraries the programs link
# (dpkg-shlibdeps).
#
#   scripts/package.sh [BUILD-DIR]
#
# scripts/package-check.sh checks them (lintian, their contents and
# dependencies); scripts/package-test.sh installs them into a bare Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/setup.sh dpkg-dev file
build=${1:-build-package}

# Debian's flags for a package: optimised, hardened (fortified functions,
# stack protector, read-only relocations, bound at once), with the build's
# own paths kept out of the programs.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS=$(dpkg-buildflags --get CFLAGS)
CXXFLAGS=$(dpkg-buildflags --get CXXFLAGS)
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS

configure . "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DKORVEL_TESTS=OFF -DKORVEL_BENCH=OFF -DKORVEL_FUZZ=OFF -DKORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j "${KORVEL_JOBS:-$(nproc)}"
if [ ! -f "$build/man/korvel.1.gz" ]; then
  echo "package: the manual pages were not built (is scdoc installed?)" >&2
  exit 1
fi
if [ ! -f "$build/korvel-window.so" ]; then
  echo "package: the window host was not built (is libsdl2-dev installed?)" >&2
  exit 1
fi
rm -f "$build"/korvel_*.deb "$build"/korvel-window_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

for deb in "$build"/korvel_*.deb "$build"/korvel-window_*.deb; do
  echo "$deb: $(stat -c %s "$deb") bytes, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
  echo "  Depends: $(dpkg-deb -f "$deb" Depends)"
done
