#!/usr/bin/env bash
# Redraws the README's picture of the web desk on a phone,
# docs/pictures/web/phone.png: the demo's site (scripts/web.sh) in headless
# Chromium at 390 x 844 with touch, the menu open. Needs scripts/setup.sh web.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/web.sh" >/dev/null
mkdir -p "$root/docs/pictures/web"
timeout 120 node "$root/tests/web/phone-picture.mjs" "$root/build-web/site" "$root/docs/pictures/web/phone.png"
echo "make-web-pictures: docs/pictures/web/phone.png"
