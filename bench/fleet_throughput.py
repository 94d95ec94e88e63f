"""Throughput of vesk.fleet.train_many against the number of local worker threads.

    PYTHONPATH=python VESK_LIBRARY=build-release/libvesk.so python3 bench/fleet_throughput.py

Every job trains one network on the bundled sunspot exemplars (200 training rows, 30 for
cross-validation, a fixed input range) for --epochs epochs; each worker count runs
--jobs-per-worker jobs per worker, so every thread has the same work. The table shows jobs per
second, the speed-up over one worker and that speed-up divided by the workers (1.0: every
thread as fast as one alone). A speed-up near the worker count shows that the library's calls run
without the interpreter lock.
"""
import argparse
import os
import sys
import tempfile
import time

import vesk
from vesk.fleet import Job, train_many

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--epochs", type=int, default=3000)
    parser.add_argument("--jobs-per-worker", type=int, default=4)
    parser.add_argument("--workers", type=int, nargs="*",
                        help="worker counts (default 1, 2, 4, 8, ... up to the cores)")
    parser.add_argument("--repeats", type=int, default=3, help="best of this many runs")
    options = parser.parse_args()
    cores = os.cpu_count() or 1
    counts = options.workers or sorted({*[w for w in (1, 2, 4, 8, 12, 16, 24, 32, 64)
                                          if w <= cores], cores})
    parts = vesk.exemplars(os.path.join(SOURCE, "data", "sunspots.csv"), cv=30, test=35)
    train, cv = parts["train"], parts["cv"]
    print(f"{cores} cores; jobs of {options.epochs} epochs on {train.inputs.shape[0]} rows "
          f"(+{cv.inputs.shape[0]} cross-validation), {options.jobs_per_worker} jobs per worker, "
          f"best of {options.repeats}")
    print(f"{'workers':>7} {'jobs':>5} {'seconds':>8} {'jobs/s':>8} {'speed-up':>9} "
          f"{'per worker':>10}")
    single = None
    with tempfile.TemporaryDirectory(prefix="vesk-fleet-bench-") as directory:
        for workers in counts:
            jobs = [Job(f"job{k}", train=(train.inputs, train.desired),
                        cv=(cv.inputs, cv.desired), out=os.path.join(directory, f"job{k}.wts"),
                        epochs=options.epochs, seed=k, input_range=(-0.1, 0.1))
                    for k in range(workers * options.jobs_per_worker)]
            best = None
            for _ in range(options.repeats):
                start = time.perf_counter()
                results = train_many(jobs, workers=workers)
                seconds = time.perf_counter() - start
                failed = [result.error for result in results if not result.ok]
                if failed:
                    sys.exit(failed[0])
                best = seconds if best is None else min(best, seconds)
            rate = len(jobs) / best
            single = single or rate
            print(f"{workers:>7} {len(jobs):>5} {best:>8.2f} {rate:>8.2f} {rate / single:>9.2f} "
                  f"{rate / single / workers:>10.2f}", flush=True)


if __name__ == "__main__":
    main()
