#!/usr/bin/env bash
# Builds the desk's web site: build-web/site/ with index.html, korvel.js,
# korvel.wasm and korvel.data (the network's folder, bundled).
#   scripts/web.sh            the demo network (the native build's build/demo)
#   scripts/web.sh -C DIR     an operator's network folder
#   scripts/web.sh -o DIR     the site in DIR instead of build-web/site
# Needs Debian's emscripten and node-acorn (scripts/setup.sh web).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
network=""
site=""
while getopts "C:o:h" opt; do
  case $opt in
    C) network=$(cd "$OPTARG" && pwd) ;;
    o) site=$OPTARG ;;
    *) echo "usage: scripts/web.sh [-C NETWORK_DIR] [-o SITE_DIR]"; exit 64 ;;
  esac
done
native="$root/build"
out="$root/build-web"
site=${site:-$out/site}
command -v emcmake >/dev/null || { echo "web.sh: emscripten is not installed (scripts/setup.sh web)"; exit 1; }

# The native build makes the demo network and the text screen's glyph table
# (build/ as it was configured, whatever the generator).
if [ ! -f "$native/CMakeCache.txt" ]; then
  configure "$root" "$native" >/dev/null
fi
targets=(korvel-text-glyphs)
[ -n "$network" ] || targets+=(demo)
cmake --build "$native" -j8 --target "${targets[@]}"
mkdir -p "$out"
"$native/korvel-text-glyphs" "$out/glyphs.bin"

# The bundled folder: the network's files, nothing else.
bundle="$out/bundle"
rm -rf "$bundle"
mkdir -p "$bundle"
src="${network:-$native/demo}"
find "$src" -maxdepth 1 -type f -exec cp {} "$bundle/" \;

# shellcheck disable=SC2046  # the generator's two words
if ! emcmake cmake -S "$root" -B "$out/cmake" $(ninja_if_new "$out/cmake") -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DKORVEL_WITH_SDL=OFF -DKORVEL_WITH_TERMINAL=OFF -DKORVEL_WEB_BUNDLE="$bundle" -DKORVEL_WEB_GLYPHS="$out/glyphs.bin" \
  >"$out/configure.log" 2>&1; then
  cat "$out/configure.log"
  exit 1
fi
touch "$root/web/korvel.js"  # the bundle may have changed: link again
cmake --build "$out/cmake" -j8 --target korvel

mkdir -p "$site"
rm -f "$site/index.html" "$site/korvel.js" "$site/korvel.wasm" "$site/korvel.data"
cp "$out/cmake/korvel.js" "$out/cmake/korvel.wasm" "$out/cmake/korvel.data" "$root/web/index.html" "$site/"
total=$(cat "$site/index.html" "$site/korvel.js" "$site/korvel.wasm" "$site/korvel.data" | wc -c)
echo "web.sh: $site ($total bytes)"
