#!/usr/bin/env bash
# The window host's benchmark under a private Xvfb: builds
# bench/window_bench.cpp (a CMake target, so it cannot drift), times presenting at the default and a large window
# size, then plays the demo network's session (menu, a page, the pulsing map,
# the map's blinking cursor) and reports CPU, threads, libraries, timings and
# peak memory. Where Debian's dosbox and nasm are installed (apt-get install
# dosbox nasm) it also runs dosbox with bench/grey13.asm, a mode 13h program
# of our own that busy-polls the keyboard, for comparison; KORVEL_BENCH_DOSBOX=0
# leaves that out.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$(pwd)
build=${KORVEL_BENCH_BUILD:-$root/build-bench-window}
configure . "$build" -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target korvel korvel-window-bench demo >/dev/null
bench="$build/bench/korvel-window-bench"

xvfb_pid=
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
start_xvfb
# No sound device is opened unless a tone plays; the session plays none.
unset SDL_AUDIODRIVER

echo "== presenting (the host's scale and the window's own shared memory with the X server, no OpenGL)"
"$bench" present 1067 800
"$bench" present 2133 1600
KORVEL_BENCH_PACED=1 "$bench" present 1067 800
echo "== the same through SDL's window surface (KORVEL_WINDOW_SURFACE=sdl), which waits for the X server"
KORVEL_WINDOW_SURFACE=sdl "$bench" present 1067 800
echo "== session of the demo network (the default window on a 1280 x 1024 screen: 1067 x 800)"
"$bench" session "$build/demo"

if [ "${KORVEL_BENCH_DOSBOX:-1}" = 0 ]; then
  :
elif ! command -v dosbox >/dev/null || ! command -v nasm >/dev/null; then
  echo "== dosbox comparison left out: apt-get install dosbox nasm"
else
  echo "== dosbox with a busy-polling mode 13h program (bench/grey13.asm)"
  work=$(mktemp -d)
  nasm -f bin -o "$work/GREY13.COM" bench/grey13.asm
  # dosbox now and then ends at once on a fresh X server; it gets three tries.
  for try in 1 2 3; do
    dosbox -c "mount c $work" -c "c:" -c "GREY13.COM" >"$work/dosbox.log" 2>&1 &
    dpid=$!
    sleep 8
    t0=$(awk '{print $14+$15}' "/proc/$dpid/stat" 2>/dev/null) && break
    echo "dosbox ended before it was measured (try $try); it said:"
    sed 's/^/  /' "$work/dosbox.log"
    wait "$dpid" || true
  done
  if [ -z "$t0" ]; then
    rm -rf "$work"
    exit 1
  fi
  sleep 5
  t1=$(awk '{print $14+$15}' "/proc/$dpid/stat")
  echo "dosbox CPU while the program polls: $(awk -v a="$t0" -v b="$t1" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.1f", (b - a) * 100 / (5 * hz)}') % of a core"
  echo "dosbox peak resident memory: $(awk '/VmHWM/ {printf "%.1f MB", $2/1024}' "/proc/$dpid/status")"
  echo "dosbox threads: $(awk '/Threads/ {print $2}' "/proc/$dpid/status")"
  echo "dosbox OpenGL libraries mapped: $(grep -o -E '[^/]*(libGL|libLLVM)[^/ ]*$' "/proc/$dpid/maps" | sort -u | tr '\n' ' ')"
  echo "dosbox lines on stdout and stderr: $(wc -l <"$work/dosbox.log")"
  kill "$dpid"
  rm -rf "$work"
fi
