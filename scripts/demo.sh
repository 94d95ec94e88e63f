#!/usr/bin/env bash
# The bundled example: installs what is missing, builds the library and the vesk program, trains
# the network on the yearly sunspot numbers (1744-1943) with cross-validation (1944-1973) and
# best-weights saving, predicts the held-out years (1974-2008), and writes the weights, the
# predictions and the plots. Files go to out/demo, or to VESK_DEMO_DIR; VESK_BUILD_DIR names the
# build directory; VESK_DEMO_NO_BUILD=1 uses that build as it is; VESK_JOBS (or
# CMAKE_BUILD_PARALLEL_LEVEL) sets the compile jobs, all cores by default. It installs only what
# the program needs (scripts/install-deps.sh --demo); scripts/test.sh installs the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VESK_BUILD_DIR:-build}
out=${VESK_DEMO_DIR:-out/demo}
jobs=${VESK_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}

if [ -z "${VESK_DEMO_NO_BUILD:-}" ]; then
  scripts/install-deps.sh --demo
  echo "== building the library and the vesk program in $build"
  # A new build directory leaves out the tests and benchmarks, whose packages the demo does not
  # install; an existing one keeps its configuration (scripts/test.sh turns them on).
  options=()
  [ -e "$build/CMakeCache.txt" ] || options=(-DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF)
  cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$build" --parallel "$jobs" --target vesk_cli
fi
vesk=$build/tools/vesk

mkdir -p "$out"
out=$(cd "$out" && pwd)

echo
echo "== exemplars: 44 past years as inputs, the next year as the desired value"
"$vesk" exemplars data/sunspots.csv --out-dir "$out/data" --cv 30 --test 35

echo
echo "== training until the cross-validation cost stops improving (a probe picks the input range)"
"$vesk" train "$out/data/train.csv" --cv "$out/data/cv.csv" --seed 2024 \
  --out "$out/sunspots.wts" --best "$out/sunspots-best.wts" \
  --costs "$out/costs.csv" --plot "$out/costs.svg"

echo
echo "== predicting the held-out years with the best weights"
"$vesk" predict "$out/sunspots-best.wts" "$out/data/test.csv" \
  --out "$out/predictions.csv" --plot "$out/predictions.svg"

echo
echo "== the five inputs the prediction depends on most"
sensitivity=$("$vesk" sensitivity "$out/sunspots-best.wts" "$out/data/test.csv" \
  --out "$out/sensitivity.csv" --plot "$out/sensitivity.svg")
sed -n '2,7p' <<<"$sensitivity"

echo
echo "== files"
describe() {
  [ -e "$1" ] && printf '  %-60s %s\n' "$1" "$2"
  return 0
}
describe "$out/sunspots.wts" "weights after the last epoch"
describe "$out/sunspots-best.wts" "weights at the best cross-validation cost"
describe "$out/costs.csv" "training and cross-validation cost of every epoch"
describe "$out/costs.svg" "plot of the costs"
describe "$out/predictions.csv" "predicted and actual values of 1974-2008"
describe "$out/predictions.svg" "plot of the predictions"
describe "$out/sensitivity.csv" "sensitivity of the prediction to each input"
describe "$out/sensitivity.svg" "bar chart of the sensitivities"
describe "$out/data" "the exemplars: train.csv, cv.csv, test.csv"
