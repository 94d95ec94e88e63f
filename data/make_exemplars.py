#!/usr/bin/env python3
"""Turns a yearly series into exemplars for the vesk network and splits them in time.

Each exemplar holds the 44 values before a year as its inputs, oldest first, and the year's own
value as the desired output: the network learns to predict the next value from the last 44. The
exemplars are split in time order into a training part, a cross-validation part that follows it
and a held-out test part at the end, so that no part sees the future of the one after it.

    data/make_exemplars.py OUT_DIR [--series data/sunspots.csv] [--cv 30] [--test 35]

writes OUT_DIR/train.csv, OUT_DIR/cv.csv and OUT_DIR/test.csv, each with a header line
"y(t-44),...,y(t-1),y(t)", and OUT_DIR/test-years.csv with the year of each test row.
"""
import argparse
import csv
import os
import sys

LAGS = 44  # the network's input count


def read_series(path):
    """(year, value) pairs of a two-column CSV file with a header line."""
    with open(path, newline="") as handle:
        rows = list(csv.reader(handle))
    series = []
    for number, row in enumerate(rows[1:], start=2):
        try:
            series.append((int(float(row[0])), float(row[1])))
        except (IndexError, ValueError):
            sys.exit(f"{path}:{number}: expected a year and a value, found {row!r}")
    return series


def write_rows(path, header, rows):
    with open(path, "w", newline="") as handle:
        writer = csv.writer(handle, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(rows)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir", help="directory for the CSV files (created when missing)")
    parser.add_argument("--series", default=os.path.join(here, "sunspots.csv"),
                        help="two-column CSV: year, value (default: the bundled sunspot numbers)")
    parser.add_argument("--cv", type=int, default=30, help="cross-validation rows (default 30)")
    parser.add_argument("--test", type=int, default=35, help="held-out test rows (default 35)")
    args = parser.parse_args()

    series = read_series(args.series)
    values = [value for _, value in series]
    exemplars = [values[t - LAGS:t + 1] for t in range(LAGS, len(values))]
    years = [year for year, _ in series[LAGS:]]
    training = len(exemplars) - args.cv - args.test
    if args.cv < 1 or args.test < 1 or training < 1:
        sys.exit(f"{args.series}: {len(exemplars)} exemplars cannot be split into "
                 f"{args.cv} cross-validation and {args.test} test rows and a training part")

    header = [f"y(t-{lag})" for lag in range(LAGS, 0, -1)] + ["y(t)"]
    os.makedirs(args.out_dir, exist_ok=True)
    parts = {
        "train.csv": exemplars[:training],
        "cv.csv": exemplars[training:training + args.cv],
        "test.csv": exemplars[training + args.cv:],
    }
    for name, rows in parts.items():
        write_rows(os.path.join(args.out_dir, name), header, rows)
    write_rows(os.path.join(args.out_dir, "test-years.csv"), ["year"],
               [[year] for year in years[training + args.cv:]])
    print(f"{len(exemplars)} exemplars of {LAGS} lags from {args.series}: "
          f"{training} training ({years[0]}-{years[training - 1]}), "
          f"{args.cv} cross-validation ({years[training]}-{years[training + args.cv - 1]}), "
          f"{args.test} test ({years[training + args.cv]}-{years[-1]}) in {args.out_dir}")


if __name__ == "__main__":
    main()
