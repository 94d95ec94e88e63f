#!/usr/bin/env bash
# Builds the library and runs the whole test suite. Extra arguments go to the CMake configure
# step (CI passes -DVESK_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VESK_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
