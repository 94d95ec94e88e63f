#!/usr/bin/env bash
# 32-bit Windows: cross-builds vesk.dll, its import library and the whole test suite with
# mingw-w64, checks the DLL's export and import tables, and runs the tests and the C host that
# loads the DLL by LoadLibrary under wine, headless, in a fresh prefix inside the build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine wine32
echo "windows-wine: packages ready after $((SECONDS - start)) s"
build=build-mingw
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
cmake --build "$build" --parallel
echo "windows-wine: built after $((SECONDS - start)) s"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
# Let this prefix's wine server finish before the job ends.
WINEPREFIX="$PWD/$build/wineprefix" wineserver -w 2>/dev/null || true
echo "windows-wine: finished in $((SECONDS - start)) s"
exit "$status"
