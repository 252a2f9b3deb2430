#!/usr/bin/env bash
# Builds the Debian package of the program, korvel_VERSION_ARCH.deb, in
# build-package/ (or the folder given): an optimised build installed under
# /usr, its debug information stripped, with the programs, their manual
# pages, the demo network and the operator's guide. Its dependencies come
# from the shared libraries the programs link (dpkg-shlibdeps).
#
#   scripts/package.sh [BUILD-DIR]
#
# scripts/package-test.sh then installs it into a bare Debian 12 and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/setup.sh dpkg-dev file
build=${1:-build-package}

configure . "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DKORVEL_TESTS=OFF -DKORVEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ ! -f "$build/man/korvel.1.gz" ]; then
  echo "package: the manual pages were not built (is scdoc installed?)" >&2
  exit 1
fi
rm -f "$build"/korvel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

deb=$(ls "$build"/korvel_*.deb)
echo "$deb: $(stat -c %s "$deb") bytes, $(dpkg-deb -f "$deb" Installed-Size) KiB installed"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
