#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the same tests
# under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
# Between them the Release build that the package ships is built with
# warnings as errors and plays the demo tour.
#
# It prints one line a step and each test run's closing line; a step that
# fails prints its output (for the tests: the failing tests' output) in full.
# Everything every step printed is kept in build/test-log.txt.
# KORVEL_JOBS sets the build's and the tests' parallelism (default: the
# number of processors, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
root=$(pwd)
jobs=${KORVEL_JOBS:-$(nproc)}
[ -n "${KORVEL_JOBS:-}" ] || [ "$jobs" -le 8 ] || jobs=8
mkdir -p build
log=build/test-log.txt
: >"$log"
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# step NAME FILTER COMMAND...: runs the command, its output into the log;
# on failure prints that output through FILTER and stops.
step() {
  local name=$1 filter=$2 start=$SECONDS status=0
  shift 2
  printf '%-44s' "$name"
  "$@" >"$out" 2>&1 || status=$?
  { echo "===== $name: $*"; cat "$out"; echo; } >>"$log"
  if [ "$status" -ne 0 ]; then
    echo "FAILED (exit $status)"
    "$filter" <"$out"
    echo "The whole output is in $root/$log."
    exit "$status"
  fi
  echo "ok ($((SECONDS - start)) s)"
}

# ctest's output without the lines of the tests that passed: what is left is
# the failing tests' own output and the summary.
failures() {
  grep -Ev '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' || true
}

# ctest's closing lines.
closing() {
  grep -E 'tests passed|tests failed|Total Test time' "$out" || true
}

step "setup (scripts/setup.sh)" cat scripts/setup.sh

step "configure build/" cat \
  configure . build -DKORVEL_WERROR=ON
step "build build/" cat cmake --build build -j "$jobs"
step "tests in build/" failures ctest --test-dir build --output-on-failure -j "$jobs"
closing

# The build the package ships, Release, with warnings as errors (its -O3
# finds warnings the default build's -O2 does not): the shipped programs,
# and the demo tour played on it.
step "configure build-release/ (Release)" cat \
  configure . build-release -DKORVEL_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF
step "build build-release/ (korvel, korvel-vga)" cat cmake --build build-release -j "$jobs" --target korvel korvel-vga
step "demo tour on build-release/ (headless)" cat \
  build-release/korvel --display headless -C build/demo --keys demo/tour.keys

step "configure build-sanitize/ (ASan, UBSan)" cat \
  configure . build-sanitize -DKORVEL_WERROR=ON -DKORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
step "build build-sanitize/" cat cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
step "tests in build-sanitize/" failures ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
closing

# The two Debian packages, built as scripts/package.sh builds them: lintian,
# their contents and dependencies, the window's module from the unpacked
# packages (scripts/package-test.sh installs them into a bare Debian 12).
step "packages (scripts/package-check.sh)" cat env KORVEL_JOBS="$jobs" scripts/package-check.sh

# The web page in a real browser, where the optional web packages are there
# (scripts/setup.sh web).
if command -v emcc >/dev/null && command -v chromium >/dev/null; then
  step "web tests (headless Chromium)" cat scripts/web-test.sh
else
  echo "web tests skipped (scripts/setup.sh web installs emscripten and chromium)"
fi
