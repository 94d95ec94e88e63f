#!/usr/bin/env bash
# The weight-file fuzzer (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer), run for
# a bounded time from the seed corpus that the library writes itself plus the fixtures of earlier
# findings. Any crash, leak, sanitizer report or broken network fails the job; the input is left
# in the build directory as crash-* (or leak-*, timeout-*, oom-*).
#
# For long runs, set the time and the number of parallel jobs, for example four hours on twelve
# cores with the corpus kept between runs:
#   VESK_FUZZ_SECONDS=14400 VESK_FUZZ_JOBS=12 VESK_FUZZ_CORPUS=$HOME/vesk-corpus bash .ci/jobs/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh clang libclang-rt-14-dev
build=build-fuzz
rm -rf "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DVESK_FUZZ=ON \
  -DVESK_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$build" --parallel --target vesk_weight_file_fuzzer vesk_make_seed_corpus
seeds="$build/seeds"
corpus=${VESK_FUZZ_CORPUS:-$build/corpus}
mkdir -p "$corpus"
"$build/fuzz/vesk_make_seed_corpus" "$seeds"
options=(-dict=fuzz/weight_file.dict -max_total_time="${VESK_FUZZ_SECONDS:-60}" -timeout=120
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/")
# Half the processors by default, each fuzzing in a process of its own.
jobs=${VESK_FUZZ_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
if ((jobs > 1)); then options+=(-fork="$jobs"); fi
export ASAN_OPTIONS=detect_leaks=1
"$build/fuzz/vesk_weight_file_fuzzer" "${options[@]}" "$corpus" "$seeds" tests/data/fuzz
echo "fuzz: finished in $((SECONDS - start)) s"
