#!/usr/bin/env bash
# Sets up, builds, and starts the program on the demo network.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
exec build/korvel -C build/demo "$@"
