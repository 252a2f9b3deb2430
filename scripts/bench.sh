#!/usr/bin/env bash
# The live hosts' benchmark: builds the program's libraries and the bench
# harness, then runs the demo network's session on the window host (under a
# private Xvfb when there is no display) and on the terminal host (in a
# private tmux of 330 x 110 cells, so the half blocks are exact).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${KORVEL_BENCH_BUILD:-$root/build-bench}
cmake -S . -B "$build" -G Ninja -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target korvel_core korvel_hosts demo >/dev/null
c++ -std=c++20 -O2 -I src $(pkg-config --cflags sdl2 chafa) bench/bench.cpp \
  "$build/libkorvel_core.a" "$build/libkorvel_hosts.a" "$build/libkorvel_core.a" \
  "$build/libkorvel_charset.a" "$build/libkorvel_png.a" \
  $(pkg-config --libs sdl2 chafa libpng freetype2) -lpthread -o "$build/korvel-bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== SDL window host"
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r number <&3
  export DISPLAY=":$number"
fi
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$build/korvel-bench" sdl "$build/demo" "$out/sdl.txt" </dev/null
cat "$out/sdl.txt"
[ -n "$xvfb_pid" ] && kill "$xvfb_pid"

echo "== terminal host (tmux, 330 x 110)"
sock="korvel-bench-$$"
tmux -L "$sock" -f /dev/null new-session -d -s k -x 330 -y 110 \
  "TERM=xterm-256color '$build/korvel-bench' terminal '$build/demo' '$out/term.txt' '$sock'; touch '$out/term.done'" \; \
  set -g status off
for _ in $(seq 1 1200); do [ -e "$out/term.done" ] && break; sleep 0.1; done
tmux -L "$sock" kill-server 2>/dev/null || true
cat "$out/term.txt"
