#!/usr/bin/env bash
# What an idle yield costs on the live hosts: builds bench/idle_poll.cpp and
# runs it on the window host (under a private Xvfb when no display is set)
# and on the terminal host (in a private tmux). Usage: bench-idle.sh [BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
build=${KORVEL_BENCH_BUILD:-$(pwd)/build-bench}
bin=${1:-}
if [ -z "$bin" ]; then
  configure . "$build" -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target korvel-idle-poll >/dev/null
  bin="$build/bench/korvel-idle-poll"
fi
out=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -S "$out/tmux" ]; then tmux -S "$out/tmux" kill-server 2>/dev/null || true; fi
  rm -rf "$out"
  return 0
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
fi
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} "$bin" "$out/figures.txt" </dev/null >/dev/null
unset DISPLAY

tmux -S "$out/tmux" -f /dev/null new-session -d -s k -x 330 -y 110 \
  "TERM=xterm-256color '$bin' '$out/figures.txt'; touch '$out/done'" \; set -g status off
wait_for 60 "the idle poll on the terminal host in tmux to end" test -e "$out/done"
cat "$out/figures.txt"
