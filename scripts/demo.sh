#!/usr/bin/env bash
# Sets up, builds, and starts the program on the demo network: in a window
# where there is a display, in this terminal where there is none (or no
# window can be opened), and otherwise headless, playing a short tour and
# saving its snapshots.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/setup.sh
configure . build >/dev/null
# The program, its window (a module of its own) and the demo network alone:
# no tests, benchmarks or fuzzing before anything is shown.
targets=(korvel demo)
if cmake --build build --target help | grep -q '^korvel-window:'; then targets+=(korvel-window); fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"
# A display named on the command line is the user's choice.
for arg in "$@"; do
  case $arg in --display | --display=*) exec build/korvel -C build/demo "$@" ;; esac
done
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  status=0
  build/korvel --display sdl -C build/demo "$@" || status=$?
  # 64: no window can be opened here (the program said why); the terminal
  # or headless, below.
  [ "$status" -eq 64 ] || exit "$status"
fi
if [ -t 0 ] && [ -t 1 ]; then
  status=0
  build/korvel --display terminal -C build/demo "$@" || status=$?
  size=$(stty size 2>/dev/null || echo "? ?")
  cat >&2 <<HINT
The desk ran in this terminal (${size% *} rows of ${size#* } cells). A terminal without
graphics and smaller than 320 x 100 cells shows it in words (--graphics words); for the picture:
  - a terminal with graphics: kitty, konsole, or xterm -ti vt340 (sixel);
  - or one of at least 320 x 100 cells (a small font) for exact half blocks;
  - or a window, where there is a display: build/korvel --display sdl -C build/demo;
  - or the tour as PNG pictures: build/korvel --display headless -C build/demo
    --keys demo/tour.keys --snapshots build/demo-snapshots
HINT
  exit "$status"
fi
shots=build/demo-snapshots
mkdir -p "$shots"
echo "No display and no terminal here: playing demo/tour.keys headless." >&2
build/korvel --display headless -C build/demo --keys demo/tour.keys --snapshots "$shots" "$@"
echo "Snapshots of the tour (PNG and raw screen files) are in $shots/" >&2
