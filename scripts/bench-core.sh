#!/usr/bin/env bash
# The core paths' benchmark: builds the program and bench/core_bench.cpp in
# a release build and times, on the headless host, the board list and the
# map's markers from nodelists of 10,000 and 100,000 lines, and the demo
# tour with --snapshots against the time its key script stands for.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$(pwd)
build=${KORVEL_BENCH_BUILD:-$root/build-bench}
configure . "$build" -DKORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target korvel korvel-core-bench demo >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/korvel-core-bench" "$build/korvel" "$build/demo" "$root/demo/tour.keys" "$work"
