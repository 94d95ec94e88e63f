"""Throughput of vesk.fleet.train_many against the number of local worker threads, and against a
multiprocessing.Pool of as many processes running the same jobs.

    PYTHONPATH=python VESK_LIBRARY=build-release/libvesk.so python3 bench/fleet_throughput.py

Every job trains one network on the bundled sunspot exemplars (200 training rows, 30 for
cross-validation, a fixed input range) for --epochs epochs; each worker count runs
--jobs-per-worker jobs per worker, so every thread has the same work. The table shows jobs per
second, the speed-up over one worker and that speed-up divided by the workers (1.0: every
thread as fast as one alone). A speed-up near the worker count shows that the library's calls run
without the interpreter lock.

--pool N races N threads against a Pool of N processes on the same jobs, in alternating rounds
(threads, pool, threads, pool, ...), since these machines change speed from one second to the
next: it prints each round's ratio of thread throughput to pool throughput, their median and the
ratio of the best rounds, and checks that both wrote byte-identical weight files.
"""
import argparse
import multiprocessing
import os
import statistics
import sys
import tempfile
import time

import vesk
from vesk.fleet import Job, run_job, train_many

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def jobs_in(directory, train, cv, count, epochs):
    return [Job(f"job{k}", train=(train.inputs, train.desired), cv=(cv.inputs, cv.desired),
                out=os.path.join(directory, f"job{k}.wts"), epochs=epochs, seed=k,
                input_range=(-0.1, 0.1)) for k in range(count)]


def files(directory):
    return {name: open(os.path.join(directory, name), "rb").read()
            for name in sorted(os.listdir(directory))}


def race(train, cv, options):
    workers = options.pool
    count = workers * options.jobs_per_worker
    print(f"race: {workers} threads against a Pool of {workers} processes, {count} jobs of "
          f"{options.epochs} epochs, {options.repeats} rounds each")
    ratios, thread_best, pool_best = [], None, None
    context = multiprocessing.get_context("fork")
    with tempfile.TemporaryDirectory(prefix="vesk-fleet-race-") as directory:
        threads_dir, pool_dir = os.path.join(directory, "t"), os.path.join(directory, "p")
        os.makedirs(threads_dir)
        os.makedirs(pool_dir)
        thread_jobs = jobs_in(threads_dir, train, cv, count, options.epochs)
        pool_jobs = jobs_in(pool_dir, train, cv, count, options.epochs)
        with context.Pool(workers) as pool:
            pool.map(run_job, pool_jobs[:workers])  # the processes start and load the library
            for round_number in range(options.repeats):
                start = time.perf_counter()
                results = train_many(thread_jobs, workers=workers)
                threads = time.perf_counter() - start
                start = time.perf_counter()
                pooled = pool.map(run_job, pool_jobs, chunksize=1)
                processes = time.perf_counter() - start
                failed = [r.error for r in results + pooled if not r.ok]
                if failed:
                    sys.exit(failed[0])
                ratios.append(processes / threads)
                thread_best = threads if thread_best is None else min(thread_best, threads)
                pool_best = processes if pool_best is None else min(pool_best, processes)
                print(f"  round {round_number + 1}: threads {threads:.2f} s, pool "
                      f"{processes:.2f} s, threads/pool throughput {processes / threads:.3f}",
                      flush=True)
        same = files(threads_dir) == files(pool_dir)
    print(f"threads/pool throughput: median of rounds {statistics.median(ratios):.3f}, best "
          f"rounds {pool_best / thread_best:.3f}; weight files "
          f"{'byte-identical' if same else 'DIFFER'}")
    if not same:
        sys.exit(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--epochs", type=int, default=3000)
    parser.add_argument("--jobs-per-worker", type=int, default=4)
    parser.add_argument("--workers", type=int, nargs="*",
                        help="worker counts (default 1, 2, 4, 8, ... up to the cores)")
    parser.add_argument("--repeats", type=int, default=3, help="best of this many runs")
    parser.add_argument("--pool", type=int, metavar="N",
                        help="race N threads against a multiprocessing.Pool of N instead")
    options = parser.parse_args()
    cores = os.cpu_count() or 1
    parts = vesk.exemplars(os.path.join(SOURCE, "data", "sunspots.csv"), cv=30, test=35)
    train, cv = parts["train"], parts["cv"]
    if options.pool:
        race(train, cv, options)
        return
    counts = options.workers or sorted({*[w for w in (1, 2, 4, 8, 12, 16, 24, 32, 64)
                                          if w <= cores], cores})
    print(f"{cores} cores; jobs of {options.epochs} epochs on {train.inputs.shape[0]} rows "
          f"(+{cv.inputs.shape[0]} cross-validation), {options.jobs_per_worker} jobs per worker, "
          f"best of {options.repeats}")
    print(f"{'workers':>7} {'jobs':>5} {'seconds':>8} {'jobs/s':>8} {'speed-up':>9} "
          f"{'per worker':>10}")
    single = None
    with tempfile.TemporaryDirectory(prefix="vesk-fleet-bench-") as directory:
        for workers in counts:
            jobs = jobs_in(directory, train, cv, workers * options.jobs_per_worker,
                           options.epochs)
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
