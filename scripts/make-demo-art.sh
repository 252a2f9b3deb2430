#!/usr/bin/env bash
# Redraws demo/art/background.png and demo/art/map.png. The map's outlines
# come from the npm package world-atlas (Natural Earth, public domain),
# installed into a temporary folder that is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm install --silent --no-audit --no-fund world-atlas@2 >/dev/null)
python3 "$root/scripts/make-demo-art.py" "$work/node_modules/world-atlas" "$root/demo/art"
