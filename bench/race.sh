#!/usr/bin/env bash
# Two benchmark binaries raced in alternating rounds (A, B, A, B, ...) on one core, so that a
# change of the machine's speed falls on both: bench/race.sh A B [ROUNDS [FILTER [CORE]]].
# Prints each round's table lines, then per figure the median of the rounds' ratios B / A and
# the ratio of the best rounds.
set -euo pipefail
a=$1
b=$2
rounds=${3:-3}
filter=${4:-'^(recall|train|sensitivity)/'}
core=${5:-1}
out=$(mktemp -d)
for ((r = 1; r <= rounds; ++r)); do
  for side in a b; do
    program=$a
    [ "$side" = b ] && program=$b
    taskset -c "$core" "$program" --benchmark_filter="$filter" >"$out/$side-$r.txt" 2>&1
  done
  echo "round $r done" >&2
done
python3 - "$out" "$rounds" <<'PY'
import re, statistics, sys
out, rounds = sys.argv[1], int(sys.argv[2])
def rates(path):
    table = {}
    text = open(path).read().split("vesk benchmark table", 1)[-1]
    for line in text.splitlines():
        m = re.match(r"(\S.*?\S)\s+(\d+)\s+([\d.]+)([kM]?)\s", line)
        if m and ":" in m.group(1):
            scale = {"": 1, "k": 1e3, "M": 1e6}[m.group(4)]
            table[(m.group(1), m.group(2))] = float(m.group(3)) * scale
    return table
a = [rates(f"{out}/a-{r}.txt") for r in range(1, rounds + 1)]
b = [rates(f"{out}/b-{r}.txt") for r in range(1, rounds + 1)]
print(f"{'figure':38} {'taps':>4} {'A best':>10} {'B best':>10} {'median B/A':>11} {'best B/A':>9}")
for key in a[0]:
    if "ns per" in key[0]:
        continue
    ratios = [rb[key] / ra[key] for ra, rb in zip(a, b) if key in ra and key in rb]
    best_a, best_b = max(r[key] for r in a), max(r[key] for r in b)
    print(f"{key[0]:38} {key[1]:>4} {best_a:10.4g} {best_b:10.4g} {statistics.median(ratios):11.3f} "
          f"{best_b / best_a:9.3f}")
PY
