#!/usr/bin/env bash
# The live hosts' benchmark: builds the program and the bench harness
# (bench/bench.cpp, a CMake target like the others) in a release build, then
# runs the demo network's session on the window host (under a private Xvfb
# when there is no display) and on the terminal host (in a private tmux of
# 330 x 110 cells, so the half blocks are exact). Each run checks the
# screens it measured against the headless host's run of the same keys and
# leaves them as PNG pictures in build-bench/bench-shots/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$(pwd)
build=${KORVEL_BENCH_BUILD:-$root/build-bench}
configure . "$build" -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target korvel-bench demo >/dev/null
bench="$build/bench/korvel-bench"
shots="$build/bench-shots"
rm -rf "$shots"
out=$(mktemp -d)
xvfb_pid=
sock="korvel-bench-$$"
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

echo "== SDL window host"
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
fi
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$bench" sdl "$build/demo" "$out/sdl.txt" "$shots" </dev/null >/dev/null
cat "$out/sdl.txt"
if [ -n "$xvfb_pid" ]; then
  kill "$xvfb_pid"
  xvfb_pid=
fi

echo "== terminal host (tmux, 330 x 110)"
tmux -L "$sock" -f /dev/null new-session -d -s k -x 330 -y 110 \
  "TERM=xterm-256color '$bench' terminal '$build/demo' '$out/term.txt' '$shots' '$sock'; touch '$out/term.done'" \; \
  set -g status off
wait_for 120 "the terminal host's session in tmux to end" test -e "$out/term.done"
cat "$out/term.txt"
echo "== the screens measured: $shots"
