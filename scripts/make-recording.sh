#!/usr/bin/env bash
# Remakes the recording at the top of the README: plays docs/recording.keys
# headless on a fresh copy of the built demo network and records the run as
# docs/pictures/korvel-tour.gif (the intro, a walk through the menu, the
# exit screen), then says how big and how long it is.
#
#   scripts/make-recording.sh [BUILD-DIR]     (default: build)
#
# The recording is kept under 1.5 MB (a bigger one is refused: shorten the
# key script). The ctest Recording.TheReadmesRecordingIsCurrent compares the
# committed file with what the program draws now; after a change that shows
# in the tour, run this and commit the GIF.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
keys=docs/recording.keys
out=docs/pictures/korvel-tour.gif
limit=$((1536 * 1024))

if [ ! -f "$build/CMakeCache.txt" ]; then
  . scripts/lib.sh
  configure . "$build" >/dev/null
fi
cmake --build "$build" --target korvel demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/network" docs/pictures

cp -p "$build"/demo/* "$work/network/"
status=0
"$build/korvel" --display headless -C "$work/network" --keys "$keys" \
  --record "$work/tour.gif" >"$work/output" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "make-recording: $keys ended with exit code $status:" >&2
  cat "$work/output" >&2
  exit 1
fi
size=$(stat -c %s "$work/tour.gif")
if [ "$size" -gt "$limit" ]; then
  echo "make-recording: $size bytes, more than $limit: shorten $keys" >&2
  exit 1
fi
mv "$work/tour.gif" "$out"

# Frames and length, read from the file's own blocks.
python3 - "$out" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
pos = 13
if data[10] & 0x80:
    pos += 3 * (2 << (data[10] & 7))
frames = delay = total = 0
while pos < len(data):
    block = data[pos]
    pos += 1
    if block == 0x21:
        if data[pos] == 0xF9:
            delay = data[pos + 3] | data[pos + 4] << 8
        pos += 1
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    elif block == 0x2C:
        flags = data[pos + 8]
        pos += 9 + (3 * (2 << (flags & 7)) if flags & 0x80 else 0) + 1
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
        frames += 1
        total += delay
    else:
        break
print(f"{sys.argv[1]}: {len(data)} bytes, {frames} frames, {total / 100:.2f} s "
      "(the last frame held 3 s)")
PY
