#!/usr/bin/env bash
# The scripts' shared parts, as a fresh clone meets them: a build folder
# configured before with another generator is configured again, not refused;
# a new one gets Ninja; a wait gives up at its bound and says what it waited
# for. And no script waits outside those parts: no loop of its own waiting
# on a condition, no read without a time limit, no generator forced on a
# folder that may have another.
#
#   scripts.sh SOURCE-DIR
set -uo pipefail
source_dir=$(realpath "$1")
. "$source_dir/scripts/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mkdir "$work/project"
echo 'cmake_minimum_required(VERSION 3.25)
project(probe NONE)' >"$work/project/CMakeLists.txt"
# Another generator than the scripts' own: Unix Makefiles where make is
# installed, else Ninja Multi-Config (as different to cmake).
other="Ninja Multi-Config"
command -v make >/dev/null && other="Unix Makefiles"
cmake -S "$work/project" -B "$work/other" -G "$other" >"$work/out" 2>&1 || fail "cmake does not configure the probe: $(cat "$work/out")"
configure "$work/project" "$work/other" >"$work/out" 2>&1 || fail "a folder configured with $other is refused: $(cat "$work/out")"
configure "$work/project" "$work/new" >/dev/null 2>&1 || fail "a new folder is not configured"
grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$work/new/CMakeCache.txt" || fail "a new folder is not configured with Ninja"

start=$SECONDS
if wait_for 1 "the probe's flag" test -e "$work/never" 2>"$work/err"; then fail "a wait for what never comes succeeded"; fi
[ $((SECONDS - start)) -lt 30 ] || fail "a wait of 1 s did not give up"
grep -q "gave up after 1 s waiting for the probe's flag" "$work/err" || fail "a wait that gave up did not say for what: $(cat "$work/err")"
(sleep 0.3; touch "$work/soon") &
wait_for 20 "the flag" test -e "$work/soon" || fail "a wait for what comes did not end"

for script in "$source_dir"/scripts/*.sh; do
  [ "$(basename "$script")" = lib.sh ] && continue
  name=scripts/$(basename "$script")
  # Lines that are code (comments and here-documents' text aside is too
  # much for grep: the patterns are ones no comment of ours needs).
  grep -nE '^[^#]*\buntil\b' "$script" | sed "s|^|$name: a wait of its own (use wait_for): |" >>"$work/found"
  grep -nE '^[^#]*\bread\b[^#]*<&' "$script" | grep -v -- '-t ' | sed "s|^|$name: a read without a time limit: |" >>"$work/found"
  grep -nE '^[^#]*-G +Ninja' "$script" | sed "s|^|$name: Ninja forced on a folder that may have another generator (use configure): |" >>"$work/found"
done
if [ -s "$work/found" ]; then
  fail "$(cat "$work/found")"
fi
[ "$failures" -eq 0 ] && echo "scripts: all well"
exit $((failures > 0))
