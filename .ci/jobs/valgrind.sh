#!/usr/bin/env bash
# The end-to-end scenario of a host (train with cross validation and best-weights saving,
# sensitivities, input search, save, load into a recall network, destroy), run through the shared
# library under valgrind's memcheck: any invalid access, use of an undefined value or leak fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh valgrind
build=build-valgrind
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel --target vesk_end_to_end
valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=definite,indirect,possible "$build/tests/hardening/vesk_end_to_end"
echo "valgrind: finished in $((SECONDS - start)) s"
