#!/usr/bin/env bash
# Sets up, builds, and starts the program on the demo network: in a window
# where there is a display, in this terminal where there is none, and
# otherwise headless, playing a short tour and saving its snapshots.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/setup.sh
configure . build >/dev/null
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; }; then
  exec build/korvel -C build/demo "$@"
fi
shots=build/demo-snapshots
mkdir -p "$shots"
echo "No display and no terminal here: playing demo/tour.keys headless." >&2
build/korvel --display headless -C build/demo --keys demo/tour.keys --snapshots "$shots" "$@"
echo "Snapshots of the tour (PNG and raw screen files) are in $shots/" >&2
