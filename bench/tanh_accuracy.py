#!/usr/bin/env python3
"""The library's tanh against mpmath, over many points (10^8 by default).

Runs build*/bench/vesk_tanh_values (the library's tanh on raw doubles) at one, two and four lanes
on chunks of arguments, checks that the three widths give the same bits, and measures each result's
error in ulps against mpmath's tanh at 120 bits. Arguments per chunk, from a seeded generator:
a quarter uniform in [-1, 1], a quarter uniform in [-20, 20], a quarter with magnitudes
log-uniform in [1e-300, 20] and random signs, a quarter uniform bit patterns of magnitude below
20. Prints the largest error and where it was found.

Needs numpy and mpmath (Debian's python3-numpy, python3-mpmath; python3-gmpy2 makes mpmath
several times faster). Usage:
    python3 bench/tanh_accuracy.py [--points N] [--program build/bench/vesk_tanh_values]
"""
import argparse
import math
import multiprocessing
import os
import subprocess
import sys

import numpy as np
from mpmath import mp, mpf, tanh

CHUNK = 1_000_000


def arguments(chunk):
    rng = np.random.default_rng(20261219 + chunk)
    q = CHUNK // 4
    parts = [
        rng.uniform(-1.0, 1.0, q),
        rng.uniform(-20.0, 20.0, q),
        np.where(rng.random(q) < 0.5, -1.0, 1.0) * 10.0 ** rng.uniform(-300.0, math.log10(20.0), q),
    ]
    bits = rng.integers(0, 0x4034000000000000, CHUNK - 3 * q, dtype=np.uint64)  # below 20
    signs = rng.integers(0, 2, CHUNK - 3 * q, dtype=np.uint64) << np.uint64(63)
    parts.append((bits | signs).view(np.float64))
    return np.concatenate(parts)


def run(program, lanes, x):
    out = subprocess.run([program, str(lanes)], input=x.tobytes(), capture_output=True, check=True)
    return np.frombuffer(out.stdout, dtype=np.float64)


def measure(task):
    program, chunk, wide = task
    mp.prec = 120
    x = arguments(chunk)
    y = run(program, 2, x)
    same = y.tobytes() == run(program, 1, x).tobytes()
    if wide:
        same = same and y.tobytes() == run(program, 4, x).tobytes()
    worst, worst_x = 0.0, 0.0
    for xi, yi in zip(x.tolist(), y.tolist()):
        reference = tanh(mpf(xi))
        if reference == 0:
            error = 0.0 if yi == 0.0 else math.inf
        else:
            magnitude = abs(float(reference))
            ulp = math.nextafter(magnitude, math.inf) - magnitude
            error = float(abs(mpf(yi) - reference) / ulp)
        if error > worst:
            worst, worst_x = error, xi
    return worst, worst_x, same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=100_000_000)
    parser.add_argument("--program", default=None)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    options = parser.parse_args()
    program = options.program
    if program is None:
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        for build in ("build", "build-release", "build-ci"):
            candidate = os.path.join(root, build, "bench", "vesk_tanh_values")
            if os.path.exists(candidate):
                program = candidate
                break
    if program is None:
        sys.exit("vesk_tanh_values not found: build the project first, or give --program")
    wide = subprocess.run([program, "4"], input=b"", capture_output=True).returncode == 0
    chunks = max(1, options.points // CHUNK)
    worst, worst_x, same = 0.0, 0.0, True
    with multiprocessing.Pool(options.jobs) as pool:
        for done, (error, x, agree) in enumerate(
            pool.imap_unordered(measure, [(program, c, wide) for c in range(chunks)]), 1
        ):
            same = same and agree
            if error > worst:
                worst, worst_x = error, x
            print(f"\r{done * CHUNK:,} points: largest error {worst:.4f} ulp", end="", flush=True)
    print()
    print(f"largest error {worst:.6f} ulp at x = {worst_x!r} ({float(worst_x).hex()})")
    print("lanes 1, 2" + (", 4" if wide else "") + (" agree bit for bit" if same else " DIFFER"))
    return 0 if same and worst <= 0.6 else 1


if __name__ == "__main__":
    sys.exit(main())
