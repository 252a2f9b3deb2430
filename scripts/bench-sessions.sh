#!/usr/bin/env bash
# Many members at once: starts N terminal sessions of the demo (each in a
# private tmux pane of 330 x 110 cells, forms in a spool), waits until every
# menu stands, then reads each korvel process's memory from
# /proc/PID/smaps_rollup and its CPU over a few seconds while the menu waits.
# Usage: bench-sessions.sh [COUNTS...]   (default: 1 50)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$(pwd)
build=${KORVEL_BENCH_BUILD:-$root/build}
if [ ! -x "$build/korvel" ] || [ ! -f "$build/demo/KORVEL.VGA" ]; then
  [ -f "$build/CMakeCache.txt" ] || configure . "$build" >/dev/null
  cmake --build "$build" --target korvel demo >/dev/null
fi
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 50)
work=$(mktemp -d)
cleanup() {
  [ -S "$work/sock" ] && tmux -S "$work/sock" kill-server 2>/dev/null
  rm -rf "$work"
  return 0
}
trap cleanup EXIT
hz=$(getconf CLK_TCK)

field() { awk -v k="$1:" '$1 == k { print $2 }' "$2"; }
cputicks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

for n in "${counts[@]}"; do
  rm -rf "$work/net" "$work/spool"
  mkdir -p "$work/net" "$work/spool"
  cp "$build/demo/"* "$work/net/"
  chmod a-w "$work/net" "$work/net/"*
  tmux -S "$work/sock" kill-server 2>/dev/null || true
  for i in $(seq 1 "$n"); do
    cmd="env TERM=xterm-256color $build/korvel --display terminal -C $work/net --forms-spool $work/spool"
    if [ "$i" -eq 1 ]; then
      tmux -S "$work/sock" new-session -d -x 330 -y 110 "$cmd"
    else
      tmux -S "$work/sock" new-window -d "$cmd"
    fi
  done
  # The intro takes 5.4 s of the program's clock; the menus stand after it.
  sleep 9
  pids=$(pgrep -f "$build/korvel --display terminal -C $work/net" | while read -r p; do
    [ "$(readlink "/proc/$p/exe")" = "$build/korvel" ] && echo "$p"; done)
  declare -A before=()
  for p in $pids; do before[$p]=$(cputicks "$p"); done
  sleep 5
  total_private=0 max_private=0 total_dirty=0 total_pss=0 total_cpu=0 count=0
  for p in $pids; do
    r=/proc/$p/smaps_rollup
    private=$(($(field Private_Clean "$r") + $(field Private_Dirty "$r")))
    dirty=$(field Private_Dirty "$r")
    pss=$(field Pss "$r")
    ticks=$(($(cputicks "$p") - ${before[$p]}))
    total_private=$((total_private + private)); total_dirty=$((total_dirty + dirty))
    total_pss=$((total_pss + pss)); total_cpu=$((total_cpu + ticks)); count=$((count + 1))
    [ "$private" -gt "$max_private" ] && max_private=$private
  done
  unset before
  echo "== $n session(s), $count running"
  awk -v c="$count" -v p="$total_private" -v m="$max_private" -v d="$total_dirty" -v s="$total_pss" \
      -v t="$total_cpu" -v hz="$hz" 'BEGIN {
    printf "private memory a session (clean + dirty): mean %.1f MB, largest %.1f MB\n", p / c / 1024, m / 1024
    printf "private dirty a session: mean %.1f MB; proportional share (Pss): mean %.1f MB, all %.1f MB\n", d / c / 1024, s / c / 1024, s / 1024
    printf "CPU a session while the menu waits: %.3f %% of a core\n", t / hz / 5 / c * 100 }'
  tmux -S "$work/sock" kill-server 2>/dev/null || true
  sleep 1
done
