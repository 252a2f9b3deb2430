#!/usr/bin/env bash
# The quick check of the two Debian packages, cheap enough for every test
# run (scripts/test.sh): builds them (scripts/package.sh), then
#  - lintian: fails on any error or warning it reports;
#  - their contents: the programs, a manual page for each, the demo, the
#    guide, the copyright and changelog of each package, the services'
#    examples (docs/sshd_config.example and every file of docs/examples/),
#    the window's module in korvel-window and nowhere else;
#  - their dependencies: korvel's hold no window, sound, X11 or font
#    package, korvel links no font library and names no font file, and
#    korvel-window needs korvel of its own version;
#  - unpacked into a folder of their own: korvel alone stops at once for a
#    window, naming the package, and with korvel-window beside it opens the
#    window (under a private Xvfb) from the module.
# scripts/package-test.sh goes on to install them into a bare Debian 12.
#
#   scripts/package-check.sh [BUILD-DIR]     (default: build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
scripts/setup.sh lintian dpkg-dev file >/dev/null
scripts/package.sh "$build"
desk=$(ls "$build"/korvel_*.deb)
window=$(ls "$build"/korvel-window_*.deb)
version=$(dpkg-deb -f "$desk" Version)

work=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {
  if eval "$2"; then echo "  ok   $1"; else echo "  FAIL $1" >&2; failures=$((failures + 1)); fi
}

echo "package-check: lintian"
if ! lintian --fail-on error,warning --info "$desk" "$window" >"$work/lintian" 2>&1; then
  grep -v '^running with root privileges' "$work/lintian" >&2
  echo "package-check: lintian reports errors or warnings" >&2
  failures=$((failures + 1))
else
  echo "  ok   lintian: no error or warning ($(grep -c '^[IP]:' "$work/lintian" || true) notes)"
fi

dpkg-deb -c "$desk" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/desk.files"
dpkg-deb -c "$window" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/window.files"
has() { grep -qxF "$2" "$work/$1.files"; }
module=$(grep '/korvel-window\.so$' "$work/window.files" || true)

echo "package-check: contents"
for f in /usr/bin/korvel /usr/bin/korvel-vga /usr/bin/korvel-demo \
  /usr/share/korvel/demo/KORVEL.DAT /usr/share/korvel/demo/KORVEL.VGA /usr/share/korvel/demo/NODELIST.KVN \
  /usr/share/korvel/tour.keys /usr/share/doc/korvel/operators.md /usr/share/doc/korvel/README.md \
  /usr/share/doc/korvel/copyright /usr/share/doc/korvel/changelog.gz; do
  check "korvel has $f" "has desk '$f'"
done
while read -r program; do
  check "$(basename "$program") has its manual page" "has desk '/usr/share/man/man1/$(basename "$program").1.gz'"
done < <(grep '^/usr/bin/' "$work/desk.files")
for example in docs/sshd_config.example docs/examples/*; do
  [ -f "$example" ] || continue
  check "the example $(basename "$example") is installed" "has desk '/usr/share/doc/korvel/examples/$(basename "$example")'"
done
check "korvel holds no window module" "! grep -q 'korvel-window' '$work/desk.files'"
check "korvel-window holds the module, its copyright and changelog, and nothing else" \
  "[ -n '$module' ] && [ \"\$(grep -vxF '$module' '$work/window.files' | tr '\n' ' ')\" = \
    '/usr/share/doc/korvel-window/changelog.gz /usr/share/doc/korvel-window/copyright ' ]"
check "the module is where korvel looks for it (/usr/lib/<triplet>/korvel/)" \
  "[[ '$module' == /usr/lib/*/korvel/korvel-window.so ]]"

echo "package-check: dependencies"
depends=$(dpkg-deb -f "$desk" Depends)
check "korvel depends on no window, sound, X11 or font package ($depends)" \
  "! tr ',' '\n' <<<'$depends' | grep -Eq '^ *(libsdl|libx11|libxext|libxcb|libwayland|libpulse|libasound|libgl1|libglx|libegl|libdrm|libxkb|xfonts|fonts-)'"
check "korvel-window needs korvel $version exactly" \
  "dpkg-deb -f '$window' Depends | grep -qF 'korvel (= $version)'"
dpkg-deb -x "$desk" "$work/root"
needed=$(readelf -d "$work/root/usr/bin/korvel" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' ')
check "korvel links no window or font library ($needed)" \
  "! grep -Eq 'SDL|libX|freetype|fontconfig' <<<'$needed'"
check "korvel names no font file" "! grep -aq 'share/fonts' '$work/root/usr/bin/korvel'"

echo "package-check: unpacked"
check "korvel --version says $version" "[ \"\$('$work/root/usr/bin/korvel' --version)\" = 'korvel $version' ]"
env -u WAYLAND_DISPLAY DISPLAY=:0 "$work/root/usr/bin/korvel" -C "$work/root/usr/share/korvel/demo" --display sdl \
  </dev/null >/dev/null 2>"$work/nowindow.err" && status=0 || status=$?
check "without korvel-window, --display sdl stops at once with exit code 64 (it was $status)" "[ $status -eq 64 ]"
check "... and says which package has the window" \
  "grep -qx 'korvel: no window can be opened: the window host is not installed (the package korvel-window has it)' '$work/nowindow.err'"
dpkg-deb -x "$window" "$work/root"
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 140); do [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  mkdir -p "$work/net"
  cp "$work/root/usr/share/korvel/demo/KORVEL.DAT" "$work/net/"
  # No resource file: the window opens, the program stops on run-time
  # error 2, whose report the window shows (for no time here).
  env -u WAYLAND_DISPLAY DISPLAY=":$n" timeout 60 "$work/root/usr/bin/korvel" -C "$work/net" --display sdl \
    --report-wait 0 </dev/null >/dev/null 2>"$work/window.err" && status=0 || status=$?
  check "with korvel-window, korvel opens the window from the module (exit 2, the run's own: it was $status)" \
    "[ $status -eq 2 ] && grep -q '^Runtime error 2: file not found (KORVEL.VGA' '$work/window.err'"
else
  echo "  skip the window (Xvfb is not installed)"
fi

if [ "$failures" -ne 0 ]; then
  echo "package-check: $failures checks failed" >&2
  exit 1
fi
echo "package-check: $(basename "$desk") ($(stat -c %s "$desk") bytes) and $(basename "$window") ($(stat -c %s "$window") bytes) pass"
