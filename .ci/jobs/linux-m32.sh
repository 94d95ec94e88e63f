#!/usr/bin/env bash
# 32-bit x86 Linux: the library and the whole test suite built with Debian's g++-i686-linux-gnu
# (GoogleTest from its sources) and run natively. It catches what the 64-bit build hides about the
# sizes of pointers, long and size_t. The suite runs with the two-lane block kernels
# (VESK_KERNELS=baseline), so that on a processor with AVX2, where the README's test command runs
# the four-lane ones, CI runs both.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh g++-i686-linux-gnu googletest
echo "linux-m32: packages ready after $((SECONDS - start)) s"
build=build-m32
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
cmake --build "$build" --parallel
VESK_KERNELS=baseline ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
echo "linux-m32: finished in $((SECONDS - start)) s"
