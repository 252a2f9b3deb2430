#!/usr/bin/env bash
# The web page's tests in the system's headless Chromium: the demo tour on
# the page's virtual clock against the headless host's snapshots; the
# application form with real key events against the pictures, tones and
# form of the headless host; a run-time error's report and the browser
# storage's rules; the desk on a phone by touch and its words for screen
# readers. Builds the sites first (scripts/web.sh). Needs
# scripts/setup.sh web.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for tool in emcc chromium node; do
  command -v "$tool" >/dev/null || { echo "web-test: $tool is not installed (scripts/setup.sh web)"; exit 1; }
done
native="$root/build"
work="$root/build-web/test"
rm -rf "$work"
mkdir -p "$work/desk" "$work/no-resource"
# The demo's site, and one whose network lacks its resource file; the native
# program for the headless host's pictures.
"$root/scripts/web.sh" >/dev/null
cmake --build "$native" -j8 --target korvel >/dev/null
cp "$native/demo/KORVEL.DAT" "$native/demo/NODELIST.KVN" "$work/no-resource/"
printf 'Application Form\r\n##EOF\r\n' >"$work/no-resource/KORVEL.APP"
"$root/scripts/web.sh" -C "$work/no-resource" -o "$work/no-resource-site" >/dev/null
cp "$native/demo/"* "$work/desk/"

status=0

# The tour: the headless host's snapshots, then the page's.
"$native/korvel" --display headless -C "$work/desk" --keys "$root/demo/tour.keys" --snapshots "$work/tour" >/dev/null
echo "web-test: the demo tour"
node "$root/tests/web/tour.mjs" "$root/build-web/site" "$root/demo/tour.keys" "$work/tour" \
  "$root/build-web/glyphs.bin" || status=1

# The form: the headless host's snapshots and KORVEL.APP for the same keys
# (its script runs out at the end: exit 3), then the page's.
code=0
"$native/korvel" --display headless -C "$work/desk" --keys "$root/tests/web/form.keys" --snapshots "$work/form" \
  --trace "$work/form.trace" \
  >/dev/null 2>&1 || code=$?
if [ "$code" -ne 3 ] || [ ! -f "$work/desk/KORVEL.APP" ]; then
  echo "web-test: the headless host did not save the form (exit $code)"
  exit 1
fi
# The phone's run goes beside the form's (both on the page's real clock,
# each waiting for what it needs to see); its output follows the form's.
# Its headless reference first: the snapshots, words and form for the keys
# the taps and swipes give. Its screenshots stay in build-web/test/phone/.
mkdir -p "$work/touch-desk"
cp "$native/demo/"* "$work/touch-desk/"
code=0
"$native/korvel" --display headless -C "$work/touch-desk" --keys "$root/tests/web/touch.keys" --snapshots "$work/touch" \
  >/dev/null 2>&1 || code=$?
if [ "$code" -ne 3 ] || [ ! -f "$work/touch-desk/KORVEL.APP" ]; then
  echo "web-test: the headless host did not save the phone's form (exit $code)"
  exit 1
fi
node "$root/tests/web/touch.mjs" "$root/build-web/site" "$work/touch" "$work/touch-desk/KORVEL.APP" \
  "$root/build-web/glyphs.bin" "$work/phone" >"$work/touch.log" 2>&1 &
touch_pid=$!
echo "web-test: the application form with real keys"
node "$root/tests/web/form.mjs" "$root/build-web/site" "$work/form" "$work/desk/KORVEL.APP" \
  "$root/build-web/glyphs.bin" "$work/form.trace" || status=1
touch_status=0
wait "$touch_pid" || touch_status=$?
echo "web-test: the desk on a phone, by touch, and in words"
cat "$work/touch.log"
[ "$touch_status" -eq 0 ] || status=1
echo "web-test: a run-time error"
node "$root/tests/web/error.mjs" "$work/no-resource-site" "$root/build-web/glyphs.bin" \
  "$work/no-resource/KORVEL.APP" || status=1
exit $status
