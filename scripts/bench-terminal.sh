#!/usr/bin/env bash
# The terminal host over SSH through a link of 250 kB/s each way with 40 ms
# of delay (a relay of bench/terminal_link.py's own in front of a private
# sshd on loopback), once per drawing mode. Needs openssh-server and
# openssh-client (scripts/setup.sh openssh-server openssh-client) and root
# (sshd logs the session in as root with a key of its own).
# Usage: scripts/bench-terminal.sh [build folder] [modes...]
# KORVEL_LINK_RATE (bytes a second) and KORVEL_LINK_DELAY (seconds) change the link.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
modes=("$@")
[ ${#modes[@]} -eq 0 ] && modes=(sixel kitty halfblocks symbols words)
[ -x "$build/korvel" ] || { echo "bench-terminal: build korvel first ($build/korvel)" >&2; exit 1; }
[ -x /usr/sbin/sshd ] || { echo "bench-terminal: needs openssh-server" >&2; exit 1; }
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cp "$build"/demo/* "$demo"/
for mode in "${modes[@]}"; do
  python3 "$here/bench/terminal_link.py" --korvel "$build/korvel" --demo "$demo" --mode "$mode" \
    --rate "${KORVEL_LINK_RATE:-250000}" --delay "${KORVEL_LINK_DELAY:-0.040}"
done
