#!/usr/bin/env bash
# The demo tour (demo/tour.keys) played in real time on the terminal host in
# a pseudo-terminal (bench/terminal_tour.py), once per kind of terminal: the
# bytes each receives over a fast link.
# Usage: scripts/bench-terminal-tour.sh [build folder] [kind:cells:cell-pixels...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
runs=("$@")
[ ${#runs[@]} -eq 0 ] && runs=(xterm-sixel:100x32:6x13 xterm-sixel:200x60:6x13 konsole-kitty:100x32:9x19
  konsole-sixel:100x32:9x19 kitty:100x32:9x19 halfblocks:330x110:2x4)
[ -x "$build/korvel" ] || { echo "bench-terminal-tour: build korvel first ($build/korvel)" >&2; exit 1; }
for run in "${runs[@]}"; do
  IFS=: read -r kind cells pixels <<<"$run"
  demo=$(mktemp -d)
  cp "$build"/demo/* "$demo"/
  python3 "$here/bench/terminal_tour.py" --korvel "$build/korvel" --demo "$demo" --keys "$here/demo/tour.keys" \
    --kind "$kind" --cells "$cells" --cell-pixels "$pixels"
  rm -rf "$demo"
done
