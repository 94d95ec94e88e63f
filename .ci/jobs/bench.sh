#!/usr/bin/env bash
# The benchmarks once, briefly: the fused loop must still reproduce the library exactly, and every
# figure must run. Uses the benchmark binary of the main CI build; timings here mean nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${VESK_BUILD_DIR:-build-ci}
if [ ! -x "$build/bench/vesk_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON >/dev/null
  cmake --build "$build" --parallel --target vesk_bench
fi
"$build/bench/vesk_bench" --quick >"$build/bench-quick.txt"
grep -A 100 '^vesk benchmark table' "$build/bench-quick.txt"
