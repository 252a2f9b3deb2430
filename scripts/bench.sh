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
root=$(pwd)
build=${KORVEL_BENCH_BUILD:-$root/build-bench}
cmake -S . -B "$build" -G Ninja -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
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
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r number <&3
  export DISPLAY=":$number"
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
for _ in $(seq 1 1200); do [ -e "$out/term.done" ] && break; sleep 0.1; done
cat "$out/term.txt"
echo "== the screens measured: $shots"
