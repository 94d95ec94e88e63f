#!/usr/bin/env bash
# Builds the library and runs the C host example against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VESK_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --parallel --target vesk vesk_c_host
"$build/tests/vesk_c_host" "$(ls "$build"/libvesk.so.[0-9]* | head -n 1)"
