#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need, builds everything and runs the whole
# test suite. Extra arguments go to the CMake configure step (CI passes -DVESK_WERROR=ON).
# VESK_BUILD_DIR names the build directory (build); VESK_JOBS sets the compile and test jobs (or
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL each), all cores by default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VESK_BUILD_DIR:-build}
build_jobs=${VESK_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
test_jobs=${VESK_JOBS:-${CTEST_PARALLEL_LEVEL:-$(nproc)}}
# A build directory that scripts/demo.sh made without the tests and benchmarks gets them back.
options=()
if grep -qx 'VESK_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null; then
  options=(-DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCHMARKS=ON)
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" "$@"
cmake --build "$build" --parallel "$build_jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs"
