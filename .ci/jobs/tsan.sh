#!/usr/bin/env bash
# ThreadSanitizer over the concurrency test: sixteen threads, each with its own handles and seed,
# training, recalling, saving and loading at once, must match a serial run without a data race;
# and over the run library's probe, which trains its ranges side by side.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh
build=build-tsan
rm -rf "$build"
# With line tables only, as asan-ubsan.sh builds.
cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build" --parallel --target vesk_concurrent_handles vesk_run_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$build/tests/hardening/vesk_concurrent_handles"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$build/tests/run/vesk_run_tests" \
  --gtest_filter="*Probe*"
echo "tsan: finished in $((SECONDS - start)) s"
