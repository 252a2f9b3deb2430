#!/usr/bin/env bash
# Sets up, builds, and starts the program on the demo network: in a window
# where there is a display, in this terminal where there is none, and
# otherwise headless, playing a short tour and saving its snapshots.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
# The program, its window (a module of its own) and the demo network alone:
# no tests, benchmarks or fuzzing before anything is shown.
targets=(korvel demo)
if cmake --build build --target help | grep -q '^korvel-window:'; then targets+=(korvel-window); fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || { [ -t 0 ] && [ -t 1 ]; }; then
  exec build/korvel -C build/demo "$@"
fi
shots=build/demo-snapshots
mkdir -p "$shots"
echo "No display and no terminal here: playing demo/tour.keys headless." >&2
build/korvel --display headless -C build/demo --keys demo/tour.keys --snapshots "$shots" "$@"
echo "Snapshots of the tour (PNG and raw screen files) are in $shots/" >&2
