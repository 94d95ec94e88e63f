#!/usr/bin/env bash
# Same numbers on every platform: the fixed scenario of tests/chost/scenario_host.c (a 3-tap weight
# file with non-zero memory parameters and both normalizations, 50 responses, 3 epochs of training
# with cross-validation, the saved files) built for x86-64 Linux, 32-bit x86 Linux and 32-bit
# Windows (run under wine). Their results and saved files must agree to 1e-12 relative, and the
# file saved by each build must load in every build and give the same responses.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest wine \
  wine32
echo "same-numbers: packages ready after $((SECONDS - start)) s"

root=$PWD/build-same-numbers
rm -rf "$root"
mkdir -p "$root"
build() {
  local name=$1
  shift
  cmake -S . -B "$root/$name" -G Ninja -DVESK_WERROR=ON -DVESK_BUILD_TOOLS=OFF \
    -DVESK_BUILD_BENCHMARKS=OFF "$@" >"$root/$name.configure.log"
  cmake --build "$root/$name" --parallel --target vesk vesk_scenario >"$root/$name.build.log"
}
build native
build m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
echo "same-numbers: built after $((SECONDS - start)) s"

builds=(native m32 windows)
# scenario BUILD ARGS...: the build's scenario host with its own library.
scenario() {
  local name=$1
  shift
  local command=$1
  shift
  case $name in
    windows)
      "$root/windows/wine-run.sh" "$root/windows/vesk_scenario.exe" "$command" vesk.dll "$@" ;;
    *)
      "$root/$name/tests/vesk_scenario" "$command" "$(ls "$root/$name"/libvesk.so.[0-9]* | head -n 1)" \
        "$@" ;;
  esac
}
compare() { "$root/native/tests/vesk_scenario" compare "$@"; }

for name in "${builds[@]}"; do
  mkdir -p "$root/out/$name"
  scenario "$name" run "$PWD/tests/data/scenario-3taps.wts" "$root/out/$name"
done
for pair in "native m32" "native windows" "m32 windows"; do
  read -r a b <<<"$pair"
  for file in results.txt trained.wts best.wts; do
    compare "$root/out/$a/$file" "$root/out/$b/$file"
  done
done
# Every build loads every build's saved file.
for loader in "${builds[@]}"; do
  for saver in "${builds[@]}"; do
    scenario "$loader" reload "$root/out/$saver/trained.wts" "$root/out/$loader/reload-$saver.txt"
    compare "$root/out/native/reload-native.txt" "$root/out/$loader/reload-$saver.txt"
  done
done
echo "same-numbers: every build loads every saved file with responses within 1e-12"
WINEPREFIX="$root/windows/wineprefix" wineserver -w 2>/dev/null || true
echo "same-numbers: finished in $((SECONDS - start)) s"
