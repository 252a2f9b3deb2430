#!/usr/bin/env bash
# Redraws the pictures of the operator's guide: plays every key script of
# docs/guide/ headless on a fresh copy of the built demo network and puts
# each snapshot it takes, NAME.png, into docs/pictures/.
#
#   scripts/make-guide-pictures.sh [BUILD-DIR]     (default: build)
#
# The ctest GuidePictures.* compares the committed pictures with what the
# program draws now; after a change to the program or the demo network that
# shows on screen, run this and commit the pictures it changed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  . scripts/lib.sh
  configure . "$build" >/dev/null
fi
cmake --build "$build" --target korvel demo >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f docs/pictures/*.png
mkdir -p docs/pictures
for keys in docs/guide/*.keys; do
  name=$(basename "$keys" .keys)
  mkdir -p "$work/$name/network" "$work/$name/snapshots"
  cp -p "$build"/demo/* "$work/$name/network/"
  status=0
  "$build/korvel" --display headless -C "$work/$name/network" --keys "$keys" \
    --snapshots "$work/$name/snapshots" >"$work/$name/output" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "make-guide-pictures: $keys ended with exit code $status:" >&2
    cat "$work/$name/output" >&2
    exit 1
  fi
  for shot in "$work/$name/snapshots"/*; do
    case "$shot" in
      *.png) ;;
      *.vram | *.pal | *.words.txt) continue ;;
      *)
        echo "make-guide-pictures: $keys takes a text-mode snapshot ($(basename "$shot")); the guide shows graphics only" >&2
        exit 1
        ;;
    esac
    if [ -e "docs/pictures/$(basename "$shot")" ]; then
      echo "make-guide-pictures: two scripts take a snapshot named $(basename "$shot" .png)" >&2
      exit 1
    fi
    cp "$shot" docs/pictures/
    echo "docs/pictures/$(basename "$shot")  ($keys)"
  done
done
