#!/usr/bin/env bash
# The whole test suite under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer.
# The first report of either ends the test that made it, so any report fails the job.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh
build=build-asan
rm -rf "$build"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# The benchmarks have no tests: they are not built here. Line tables (-g1) are all the
# sanitizers' reports need to name function, file and line; full debug information (-g) makes
# the instrumented build take a third longer to compile.
cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DVESK_BUILD_BENCHMARKS=OFF -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build" --parallel
# The model-quality measurements (long runs on real series) repeat the other tests' code paths:
# they run in the plain build's test job.
export VESK_QUALITY_TESTS=0
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
uninstrumented='^(Python\.|Install\.|Tools\.Guide$|Tools\.SameAsThePackage$)'
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -E "$uninstrumented"
# The Python package's tests, the guide's Python recipe, the comparisons of the program with the
# package and the installed-consumer test load the libraries into programs that are not
# instrumented (an interpreter, a consumer built without the sanitizers): the sanitizer runtimes
# are preloaded for them, without leak checking, since the interpreter keeps its own allocations
# until it exits.
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=0 \
  ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" -R "$uninstrumented"

echo "asan-ubsan: finished in $((SECONDS - start)) s"
