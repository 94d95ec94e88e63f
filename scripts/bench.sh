#!/usr/bin/env bash
# Builds the library and its benchmarks for release and prints the benchmark table: the
# library's figures beside the hand-fused loop and FANN, their ratios and the targets.
# Arguments go to the benchmark (--quick runs every figure once, briefly; Google Benchmark's own
# flags such as --benchmark_filter=recall pass through).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VESK_BENCH_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel --target vesk_bench
"$build/bench/vesk_bench" "$@"
