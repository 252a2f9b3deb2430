#!/usr/bin/env bash
# The desk in words, measured: the demo tour on a pseudo-terminal at 80 x 24
# and 120 x 40 (bench/words_tour.py: the bytes of the whole tour, of each
# screen, and a second while the map's markers pulse), then a key's change
# over SSH through the two slow links (bench/terminal_link.py, which needs
# openssh-server and root; left out without them).
# Usage: scripts/bench-words.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ -x "$build/korvel" ] || { echo "bench-words: build korvel first ($build/korvel)" >&2; exit 1; }
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
cp "$build"/demo/* "$demo"/
for size in "80 24" "120 40"; do
  set -- $size
  python3 "$here/bench/words_tour.py" --korvel "$build/korvel" --demo "$demo" --columns "$1" --rows "$2"
done
python3 "$here/bench/words_tour.py" --korvel "$build/korvel" --demo "$demo" --charset cp437
if [ -x /usr/sbin/sshd ] && [ "$(id -u)" = 0 ]; then
  for link in "250000 0.040" "64000 0.150"; do
    set -- $link
    python3 "$here/bench/terminal_link.py" --korvel "$build/korvel" --demo "$demo" --mode words \
      --rate "$1" --delay "$2"
  done
else
  echo "bench-words: the slow links need openssh-server and root; left out" >&2
fi
