#!/usr/bin/env bash
# Builds one fuzz harness with clang and libFuzzer (with AddressSanitizer and
# UBSan) in build-fuzz/ and runs it for SECONDS on its seed corpus.
#
#   scripts/fuzz.sh NAME SECONDS [libFuzzer options...]
#
# NAME is one of datafile, nodelist, resource, form, program, terminal_input, packet. The committed
# seeds in fuzz/corpus/NAME are only read; the inputs the run finds go to
# build-fuzz/fuzz-work/NAME/corpus, crashing ones to .../NAME/crashes. A
# crashing input belongs in fuzz/corpus/NAME with its fix, so that its
# ctest (FuzzReplay.NAME) replays it from then on.
set -euo pipefail
name="${1:?usage: fuzz.sh NAME SECONDS [libFuzzer options...]}"
seconds="${2:?usage: fuzz.sh NAME SECONDS [libFuzzer options...]}"
shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
if [ ! -d "$root/fuzz/corpus/$name" ]; then
  echo "fuzz.sh: no harness $name (one of: $(ls "$root/fuzz/corpus" | tr '\n' ' '))" >&2
  exit 64
fi
. "$root/scripts/lib.sh"
configure "$root" "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target "fuzz_$name"
work="$build/fuzz-work/$name"
mkdir -p "$work/corpus" "$work/crashes"
options=()
# The whole program's input is a key stream: short ones reach every screen.
[ "$name" = program ] && options+=(-max_len=64)
# The map section may grow to its full 36 KB.
[ "$name" = resource ] && options+=(-max_len=40000)
[ -f "$root/fuzz/dict/$name.dict" ] && options+=(-dict="$root/fuzz/dict/$name.dict")
cd "$work"
exec "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -artifact_prefix="$work/crashes/" \
  -print_final_stats=1 "${options[@]}" "$@" "$work/corpus" "$root/fuzz/corpus/$name"
