#!/usr/bin/env bash
# Builds one layering probe and checks the outcome: "fail" wants the build
# to fail with a message matching the pattern (the header that is out of
# reach, or the poisoned call) that names NEAR on its line or the next (the
# compilers quote the source line there), "pass" wants it to build.
set -u
cmake="${1:?usage: expect_build.sh CMAKE BUILD_DIR TARGET fail|pass [PATTERN [NEAR]]}"
build="$2"
target="$3"
expect="$4"
pattern="${5:-}"
near="${6:-}"
out=$("$cmake" --build "$build" --target "$target" 2>&1)
status=$?
if [ "$expect" = pass ]; then
  if [ $status -ne 0 ]; then
    echo "$target was to build but did not:"; echo "$out"; exit 1
  fi
  echo "$target builds, as it should"
  exit 0
fi
if [ $status -eq 0 ]; then
  echo "$target was to fail to build but built"; exit 1
fi
if ! grep -E -A1 "$pattern" <<<"$out" | grep -qF -- "$near"; then
  echo "$target failed to build, but not on /$pattern/:"; echo "$out"; exit 1
fi
echo "$target does not build, as it should:"
grep -E -A1 "$pattern" <<<"$out" | head -4
exit 0
