#!/usr/bin/env python3
"""Writes tests/data/tanh-reference.txt: arguments and their hyperbolic tangents, computed with
mpmath at 200 bits, for the library's tanh test. Each line is `x hi lo` in hexadecimal floating
point, tanh(x) = hi + lo with hi the nearest double. The arguments: dense and random in [-1, 1]
(where the hidden layer's sums lie), random in [-20, 20], magnitudes log-spaced from 1e-300 to 20,
and the doubles around the two ends of the computed range (2^-27 and the saturation point).

Needs Debian's python3-mpmath. Run: python3 scripts/tanh-reference.py > tests/data/tanh-reference.txt
"""
import math
import random

from mpmath import mp, mpf, tanh

mp.prec = 200


def neighbours(x, count):
    """count doubles either side of x, x included."""
    values = [x]
    below = above = x
    for _ in range(count):
        below = math.nextafter(below, -math.inf)
        above = math.nextafter(above, math.inf)
        values += [below, above]
    return values


def arguments():
    rng = random.Random(20261219)
    xs = [-1.0 + k / 2000.0 for k in range(4001)]
    xs += [rng.uniform(-1.0, 1.0) for _ in range(2000)]
    xs += [rng.uniform(-20.0, 20.0) for _ in range(1000)]
    for k in range(1500):
        magnitude = 10.0 ** (-300.0 + k * (301.3 / 1499.0))
        xs.append(magnitude if k % 2 == 0 else -magnitude)
    for end in (2.0**-27, 19.061547465398498):
        for x in neighbours(end, 100):
            xs += [x, -x]
    xs += [0.5 * math.log(3.0), -0.2323, 1e-8, 5e-324, 2.2250738585072014e-308]
    return xs


def main():
    print("# x tanh(x)=hi+lo (mpmath, 200 bits); scripts/tanh-reference.py writes this file")
    for x in arguments():
        reference = tanh(mpf(x))
        hi = float(reference)
        lo = float(reference - mpf(hi))
        print(x.hex(), hi.hex(), lo.hex())


if __name__ == "__main__":
    main()
