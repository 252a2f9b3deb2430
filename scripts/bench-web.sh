#!/usr/bin/env bash
# The web page's figures: the site's size, how soon the first frame is on the
# canvas after the page's load, what the tab uses while the menu waits and
# how soon a key's change is on the canvas (headless Chromium, the site
# served on the loopback; also with a phone's screen and the processor
# slowed 4 times through the DevTools protocol), and beside them how
# soon the native program's first text is on a terminal (tmux).
# Needs scripts/setup.sh web.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
"$root/scripts/web.sh" >/dev/null
# The native program too (web.sh builds only the demo and the glyphs there).
cmake --build "$root/build" --target korvel demo >/dev/null
site="$root/build-web/site"

echo "== the site"
total=0
for f in "$site"/*; do
  size=$(stat -c %s "$f")
  gz=$(gzip -9c "$f" | wc -c)
  total=$((total + size))
  printf '%-12s %8d bytes (gzip -9: %d)\n' "$(basename "$f")" "$size" "$gz"
done
printf '%-12s %8d bytes\n' total "$total"

echo "== the page (headless Chromium)"
for idle in 10 2 2; do
  timeout 120 node "$root/tests/web/bench.mjs" "$site" "$idle"
done
echo "== the page on a phone (390 x 844, touch, the processor slowed 4x)"
for _ in 1 2 3; do
  timeout 120 node "$root/tests/web/bench.mjs" "$site" 2 phone
done

echo "== the native program (terminal host in tmux)"
socket="korvel-bench-web-$$"
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 "sleep 60"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
for _ in 1 2 3; do
  start=$(date +%s%N)
  tmux -L "$socket" respawn-pane -k -t 0 "'$root/build/korvel' --display terminal -C '$root/build/demo'; sleep 60"
  WAIT_STEP=0.002 wait_for 30 '"Member Desk" on the terminal in tmux' \
    sh -c 'tmux -L "$1" capture-pane -p -t 0 | grep -q "Member Desk"' - "$socket"
  end=$(date +%s%N)
  echo "first text on the terminal: $(((end - start) / 1000000)) ms after the start (polled every 2 ms)"
done
