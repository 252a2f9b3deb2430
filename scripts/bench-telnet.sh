#!/usr/bin/env bash
# The demo tour (demo/tour.keys) played in real time by a BBS terminal over
# telnet at 80 x 25 (bench/telnet_tour.py): the bytes the caller receives.
# Usage: scripts/bench-telnet.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ -x "$build/korvel" ] || { echo "bench-telnet: build korvel first ($build/korvel)" >&2; exit 1; }
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cp "$build"/demo/* "$demo"/
python3 "$here/bench/telnet_tour.py" --korvel "$build/korvel" --demo "$demo" --keys "$here/demo/tour.keys"
