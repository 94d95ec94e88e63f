#!/usr/bin/env bash
# Same numbers on every platform: the fixed scenario of tests/chost/scenario_host.c (a 3-tap weight
# file with non-zero memory parameters and both normalizations, 50 responses, 3 epochs of training
# with cross-validation, the saved files) built for x86-64 Linux, 32-bit x86 Linux, 32-bit Windows
# (run under wine), 64-bit ARM Linux and 32-bit ARM Linux (both under qemu-user), and the x86-64
# build once more as a processor without AVX2 and FMA runs it (glibc's code paths for them off, the
# two-lane kernels). Their results and saved files must have the same bits, and the file saved by
# each build must load in every build and give the same responses, bit for bit. The x86-64 pinned
# results test runs under the no-AVX2, no-FMA setting too.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh g++-i686-linux-gnu g++-mingw-w64-i686 binutils-mingw-w64-i686 googletest \
  wine wine32 g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
echo "same-numbers: packages ready after $((SECONDS - start)) s"

root=$PWD/build-same-numbers
rm -rf "$root"
mkdir -p "$root"
build() {
  local name=$1
  shift
  cmake -S . -B "$root/$name" -G Ninja -DVESK_WERROR=ON -DVESK_BUILD_TOOLS=OFF \
    -DVESK_BUILD_BENCHMARKS=OFF "$@" >"$root/$name.configure.log"
  cmake --build "$root/$name" --parallel --target "${targets[@]}" >"$root/$name.build.log"
}
targets=(vesk vesk_scenario vesk_tests)
build native
targets=(vesk vesk_scenario)
build m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
build aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
build armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
echo "same-numbers: built after $((SECONDS - start)) s"

builds=(native nofma m32 windows aarch64 armhf)
# What a processor without AVX2 and FMA runs: glibc's own choices for them switched off, and the
# library's two-lane kernels.
baseline=(env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA VESK_KERNELS=baseline)
# scenario BUILD ARGS...: the build's scenario host with its own library.
scenario() {
  local name=$1
  shift
  local command=$1
  shift
  local library
  library=$(ls "$root/$name"/libvesk.so.[0-9]* 2>/dev/null | head -n 1 || true)
  case $name in
    windows)
      "$root/windows/wine-run.sh" "$root/windows/vesk_scenario.exe" "$command" vesk.dll "$@" ;;
    aarch64)
      qemu-aarch64 -L /usr/aarch64-linux-gnu "$root/aarch64/tests/vesk_scenario" "$command" \
        "$library" "$@" ;;
    armhf)
      qemu-arm -L /usr/arm-linux-gnueabihf "$root/armhf/tests/vesk_scenario" "$command" \
        "$library" "$@" ;;
    nofma)
      library=$(ls "$root/native"/libvesk.so.[0-9]* | head -n 1)
      "${baseline[@]}" "$root/native/tests/vesk_scenario" "$command" "$library" "$@" ;;
    *)
      "$root/$name/tests/vesk_scenario" "$command" "$library" "$@" ;;
  esac
}
# compare A B: every number of the two files has the same bits; prints the count.
compare() { "$root/native/tests/vesk_scenario" exact "$@"; }
# largest FILE: the largest relative difference that compare printed into FILE.
largest() { sed -n 's/.*largest relative difference //p' "$1" | sort -g | tail -n 1; }

for name in "${builds[@]}"; do
  mkdir -p "$root/out/$name"
  scenario "$name" run "$PWD/tests/data/scenario-3taps.wts" "$root/out/$name"
done
echo "same-numbers: scenarios run after $((SECONDS - start)) s"
# Every build loads every build's saved file.
for loader in "${builds[@]}"; do
  for saver in "${builds[@]}"; do
    scenario "$loader" reload "$root/out/$saver/trained.wts" "$root/out/$loader/reload-$saver.txt"
  done
done

summary=()
for ((i = 0; i < ${#builds[@]}; ++i)); do
  for ((j = i + 1; j < ${#builds[@]}; ++j)); do
    a=${builds[i]}
    b=${builds[j]}
    log=$root/compare-$a-$b.txt
    for file in results.txt trained.wts best.wts; do
      compare "$root/out/$a/$file" "$root/out/$b/$file" | tee -a "$log"
    done
    # Each build's responses to the other's saved file, against its responses to its own.
    compare "$root/out/$a/reload-$b.txt" "$root/out/$b/reload-$b.txt" | tee -a "$log"
    compare "$root/out/$b/reload-$a.txt" "$root/out/$a/reload-$a.txt" | tee -a "$log"
    summary+=("$(printf '%-8s %-8s %s' "$a" "$b" "$(largest "$log")")")
  done
done
for loader in "${builds[@]}"; do
  for saver in "${builds[@]}"; do
    compare "$root/out/native/reload-native.txt" "$root/out/$loader/reload-$saver.txt" >/dev/null
  done
done
echo "same-numbers: every build loads every saved file with the same responses, bit for bit"
echo "same-numbers: largest relative difference of each pair of builds (results, saved files,"
echo "              responses to each other's saved file):"
printf '  %s\n' "${summary[@]}"
"${baseline[@]}" "$root/native/tests/vesk_tests" --gtest_filter='*PinnedResults*' \
  >"$root/pinned-nofma.log" || { cat "$root/pinned-nofma.log"; exit 1; }
echo "same-numbers: the pinned results hold without AVX2 and FMA in glibc and the library"
WINEPREFIX="$root/windows/wineprefix" wineserver -w 2>/dev/null || true
echo "same-numbers: finished in $((SECONDS - start)) s"
