#!/usr/bin/env bash
# 64-bit and 32-bit ARM Linux: the library and the whole test suite cross-built with Debian's
# g++-aarch64-linux-gnu and g++-arm-linux-gnueabihf (GoogleTest from its sources) and run under
# qemu-user, every GoogleTest case a test of its own as in the native build. These are the
# platforms where long double is not the x87 format, so the momentum sum runs its emulation.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user googletest
echo "linux-arm: packages ready after $((SECONDS - start)) s"
status=0
for target in aarch64 armhf; do
  build=build-$target
  rm -rf "$build"
  cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="cmake/linux-$target.cmake"
  cmake --build "$build" --parallel
  echo "linux-arm: $target built after $((SECONDS - start)) s"
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
  echo "linux-arm: $target tested after $((SECONDS - start)) s"
done
echo "linux-arm: finished in $((SECONDS - start)) s"
exit "$status"
