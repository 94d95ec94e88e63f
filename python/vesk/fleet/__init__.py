"""Many networks at once: a fleet of training jobs on all cores of this machine, or on the workers
of a Dask cluster.

    from vesk.fleet import Job, train_many
    jobs = [Job(f"site{k}", train=f"sites/{k}/train.csv", cv=f"sites/{k}/cv.csv",
                out=f"nets/site{k}.wts", best=f"nets/site{k}-best.wts", epochs=2000, seed=k)
            for k in range(100)]
    for result in train_many(jobs):              # threads on every core
        print(result.name, result.best_cost, result.held_out_error, result.error)

    from distributed import Client
    results = train_many(jobs, executor=Client("tcp://scheduler:8786"))   # on the cluster

Every job builds its own network in the thread that runs it, seeds that thread's generator and
draws the weights there, as a serial run with the same seed does; so the weight files do not
depend on how many workers there are or in which order the jobs finish. Nothing is shared between
jobs but the loaded library. The library's calls run without the interpreter lock (ctypes
releases it), so threads use the cores. A job that fails returns its error and the others go on.
"""
import concurrent.futures
import ctypes
import dataclasses
import math
import os
import threading
import time
import uuid
from concurrent.futures import ThreadPoolExecutor
from concurrent.futures import as_completed as _local_completed
from dataclasses import dataclass, field
from typing import Optional

import numpy as np

from .. import _run
from ..exemplars import INPUTS, Exemplars, exemplars, read_exemplars
from ..network import (INT32_MIN, UINT32_MAX, Network, _integer, _require_unused_zero,
                       check_exemplar_columns)


@dataclass
class Job:
    """One network to train.

    train, cv and test: an exemplar file (a path, as vesk exemplars writes them: 44 inputs and the
    desired value per row), Exemplars, or an (inputs, desired) pair of arrays; cv is run after
    every epoch and judges the best weights, cv and test are measured on the kept weights. Paths
    are read by whichever worker runs the job. out: where the final weights go; best: where the
    weights of the best epoch go (optional). taps, memory, input_range ("auto", None for the
    network's default, or (lo, hi)) and allow_constant_inputs are those of Network and
    Network.train. seed seeds the generator right before the weights are drawn. epochs None
    trains at most 20000 epochs and, with cv, stops once the best cost is patience epochs old
    (patience None: 2000 without epochs, else no stopping).
    """

    name: str
    train: object
    out: str
    epochs: Optional[int] = None
    seed: int = 0
    cv: object = None
    test: object = None
    best: Optional[str] = None
    taps: int = 1
    memory: object = None
    input_range: object = None
    allow_constant_inputs: bool = False
    patience: Optional[int] = None


@dataclass
class JobResult:
    """What one job left: the weight files it wrote, the costs of every epoch, the best cost and
    its epoch, the input range it trained with, and the held-out metrics ({"cv": {"mse", "rmse",
    "mae"}, "test": {...}}, in the units of the desired values, measured with the kept weights:
    the best ones when the job keeps them). predictions: the kept weights' outputs for the test
    rows. error: None, or a message that starts with the job's name."""

    name: str
    weights: Optional[str] = None
    best_weights: Optional[str] = None
    training: Optional[np.ndarray] = field(default=None, repr=False)
    cross_validation: Optional[np.ndarray] = field(default=None, repr=False)
    best_cost: float = math.nan
    epoch_of_best_cost: int = 0
    input_range: Optional[tuple] = None
    held_out: dict = field(default_factory=dict)
    predictions: Optional[np.ndarray] = field(default=None, repr=False)
    seconds: float = 0.0
    worker: str = ""
    error: Optional[str] = None
    stopped: bool = False

    @property
    def ok(self):
        return self.error is None

    @property
    def held_out_part(self):
        """"test" when the job had test rows, else "cv" when it had cross-validation rows."""
        return next((part for part in ("test", "cv") if part in self.held_out), None)

    @property
    def held_out_error(self):
        """The root mean squared error on the test rows, else on the cross-validation rows."""
        part = self.held_out_part
        return self.held_out[part]["rmse"] if part else math.nan


def _exemplar_part(data, what):
    """data as Exemplars with desired values."""
    time, header = None, []  # the names say which inputs are unused
    if isinstance(data, Exemplars):
        inputs, desired, source = data.inputs, data.desired, f"the {what} exemplars"
        time, header = data.time, data.header
    elif isinstance(data, (tuple, list)) and len(data) == 2:
        inputs, desired, source = data[0], data[1], f"the {what} arrays"
    else:
        path = os.fspath(data)
        source = f"{what} file {path}"
        try:
            table = read_exemplars(path)
        except (OSError, ValueError, IndexError) as error:
            raise ValueError(f"{source}: {error}") from None
        inputs, desired = table.inputs, table.desired
        time, header = table.time, table.header
    inputs = np.asarray(inputs, dtype=np.float64)
    if inputs.ndim != 2 or inputs.shape[1] != INPUTS or inputs.shape[0] == 0:
        raise ValueError(f"{source}: needs rows of {INPUTS} inputs and a desired value, got "
                         f"shape {inputs.shape}")
    if desired is None:
        raise ValueError(f"{source}: has no desired values (a 45th column)")
    desired = np.asarray(desired, dtype=np.float64).reshape(-1)
    if desired.size != inputs.shape[0]:
        raise ValueError(f"{source}: {inputs.shape[0]} rows but {desired.size} desired values")
    return Exemplars(inputs, desired, time, header)


def _metrics(predictions, desired):
    error = predictions - desired
    mse = float(np.mean(error * error))
    return {"mse": mse, "rmse": math.sqrt(mse), "mae": float(np.mean(np.abs(error)))}


def _make_parent(path):
    parent = os.path.dirname(os.path.abspath(path))
    os.makedirs(parent, exist_ok=True)


# Set by train_many when it is interrupted: every running job stops after its current train call.
_STOP = ctypes.c_int32(0)


def _memory_values(memory):
    values = np.broadcast_to(np.asarray(memory, dtype=np.float64), (INPUTS,)).copy()
    if not np.all(np.abs(values) < 1.0):
        raise ValueError("every memory parameter must lie above -1 and below 1")
    return values


def _input_mode(run, input_range):
    """Sets the run's input normalization as Network.train takes input_range on a new network."""
    if input_range is None or (isinstance(input_range, str) and input_range == "auto"):
        run.set(_run.INPUT_MODE, _run.RANGE_PROBE)
        return
    if isinstance(input_range, str):
        raise ValueError(f"input_range must be 'auto' or (lo, hi), got {input_range!r}")
    low, high = (float(end) for end in input_range)
    if not (math.isfinite(low) and math.isfinite(high)):
        raise ValueError(f"input_range must be two finite numbers, got {input_range!r}")
    run.set(_run.INPUT_MODE, _run.RANGE_SET)
    run.set_real(_run.INPUT_LOW, low)
    run.set_real(_run.INPUT_HIGH, high)


def run_job(job, stop=None):
    """Runs one job in the calling thread and returns its JobResult; never raises for the job's
    own faults (bad data, unwritable files, a library error): they become its error. The whole
    training is one call of the run library, which holds no interpreter lock; a non-zero stop
    flag (a ctypes.c_int32, default the fleet's own) stops it after its current train call."""
    start = time.perf_counter()
    result = JobResult(name=job.name, worker=threading.current_thread().name)
    try:
        train = _exemplar_part(job.train, "training")
        cv = None if job.cv is None else _exemplar_part(job.cv, "cross-validation")
        test = None if job.test is None else _exemplar_part(job.test, "test")
        _make_parent(job.out)
        if job.best is not None:
            _make_parent(job.best)
        # Inputs that carry no data (columns unused1, unused2, ...) are held at 0 by the run.
        unused = train.unused
        _require_unused_zero(train.inputs, unused, "training")
        if cv is not None:
            _require_unused_zero(cv.inputs, unused, "cross-validation")
        check_exemplar_columns(train.inputs, allow_constant_inputs=bool(job.allow_constant_inputs),
                               unused=unused)
        with _run.TrainingRun() as run:
            epochs = _run.DEFAULT_EPOCHS if job.epochs is None else _integer(job.epochs,
                                                                               "epochs", 1)
            run.set(_run.EPOCHS, epochs)
            if job.patience is not None:
                run.set(_run.PATIENCE, _integer(job.patience, "patience", 0))
            elif job.epochs is None:
                run.set(_run.PATIENCE, _run.DEFAULT_PATIENCE)
            run.set(_run.SEED, _integer(job.seed, "seed", INT32_MIN, UINT32_MAX) & UINT32_MAX)
            taps = _integer(job.taps, "taps")
            if not 1 <= taps <= 1000:
                raise ValueError("taps must lie between 1 and 1000")
            run.set(_run.TAPS, taps)
            if job.memory is not None:
                run.set_memory(_memory_values(job.memory))
            _input_mode(run, job.input_range)
            # The fleet fills the cores with jobs: a job's probe trains its ranges one by one.
            run.set(_run.PROBE_THREADS, 1)
            run.set(_run.ALLOW_CONSTANT_INPUTS, 1 if job.allow_constant_inputs else 0)
            run.set_unused_inputs(unused)
            run.set_text(_run.OUT_PATH, os.fsencode(job.out))
            if job.best is not None:
                run.set_text(_run.BEST_PATH, os.fsencode(job.best))
            run.set_exemplars(_run.TRAINING_PART, train.inputs, train.desired)
            if cv is not None:
                run.set_exemplars(_run.CROSS_VALIDATION_PART, cv.inputs, cv.desired)
            run.set_stop_flag(_STOP if stop is None else stop)
            outcome = run.train()
        result.training = outcome.training
        result.cross_validation = outcome.cross_validation if cv is not None else None
        result.best_cost, result.epoch_of_best_cost = outcome.best_cost, outcome.best_epoch
        result.input_range = outcome.input_range
        if outcome.status == _run.STATUS_STOPPED:
            result.stopped = True
            raise RuntimeError(f"stopped after {outcome.epochs_done} of {epochs} epochs")
        if outcome.status == _run.STATUS_NOT_FINITE:
            raise ValueError("the costs are not finite numbers, so the weights were not written; "
                             "narrow input_range")
        if outcome.status == _run.STATUS_CANNOT_WRITE_OUT:
            raise OSError(f"{job.out}: cannot write the weights")
        if outcome.status == _run.STATUS_CANNOT_WRITE_BEST:
            raise OSError(f"{job.best}: cannot write the best weights")
        if outcome.status != _run.STATUS_OK:
            raise ValueError(f"the training run refused the job (status {outcome.status})")
        result.weights = kept = os.fspath(job.out)
        # Only a best-weights file this run wrote is reported: an earlier run's is not its result.
        if job.best is not None and outcome.best_written:
            result.best_weights = kept = os.fspath(job.best)
        for part, rows in (("cv", cv), ("test", test)):
            if rows is None:
                continue
            # A network loaded afresh for each part, so its memory starts at rest.
            with Network.from_file(kept) as recall:
                predictions = recall.respond(rows.inputs)
            result.held_out[part] = _metrics(predictions, rows.desired)
            if part == "test":
                result.predictions = predictions
    except Exception as error:  # the job's fault is its result; the fleet goes on
        result.error = f"job {job.name!r}: {error}"
    result.seconds = time.perf_counter() - start
    return result


def _is_path(data):
    return isinstance(data, (str, bytes, os.PathLike))


def file_key(path):
    """What a path names: an existing file by device and inode (through symbolic and hard links
    alike), one not yet there by the resolved path it would get."""
    try:
        status = os.stat(path)
    except OSError:
        return ("path", os.path.realpath(os.path.abspath(os.fspath(path))))
    return ("file", status.st_dev, status.st_ino)


def check_fleet_files(jobs, inputs=(), outputs=()):
    """Raises ValueError when a file the fleet writes is one it reads or one it writes twice:
    every job's out and best against each other and against every job's train, cv and test
    files, and the extra (path, what) inputs and outputs (a manifest, a summary)."""
    read, written = {}, {}
    for path, what in inputs:
        read.setdefault(file_key(path), (path, what))
    for job in jobs:
        for part in ("train", "cv", "test"):
            data = getattr(job, part)
            if data is not None and _is_path(data):
                read.setdefault(file_key(data), (data, f"the {part} data of job {job.name!r}"))
    writes = [(path, what) for path, what in outputs]
    for job in jobs:
        writes += [(path, f"the {part} of job {job.name!r}")
                   for part, path in (("weights", job.out), ("best weights", job.best))
                   if path is not None]
    for path, what in writes:
        key = file_key(path)
        if key in read:
            raise ValueError(f"{path}: {what} would overwrite {read[key][1]}")
        if key in written:
            raise ValueError(f"{path}: {written[key][1]} and {what} both write this file")
        written[key] = (path, what)


def _check_jobs(jobs):
    names = set()
    for job in jobs:
        if not isinstance(job, Job):
            raise TypeError(f"train_many takes vesk.fleet.Job objects, got {type(job).__name__}")
        if not job.name or job.name in names:
            raise ValueError(f"every job needs a name of its own; {job.name!r} "
                             f"{'is empty' if not job.name else 'is used twice'}")
        names.add(job.name)
    check_fleet_files(jobs)


def _absolute(job):
    """The job with its paths made absolute here, so that a worker with another working
    directory reads and writes the same files."""
    changes = {part: os.path.abspath(os.fspath(getattr(job, part)))
               for part in ("train", "cv", "test", "out", "best")
               if getattr(job, part) is not None and _is_path(getattr(job, part))}
    return dataclasses.replace(job, **changes) if changes else job


def _is_dask_client(executor):
    return type(executor).__module__.split(".")[0] == "distributed"


def train_many(jobs, *, executor=None, workers=None, progress=None):
    """Trains every job and returns their JobResults in the order of jobs.

    executor: None for a pool of threads on this machine (workers threads, default one per core),
    a concurrent.futures executor of threads, or a dask.distributed.Client, whose workers then run
    the jobs (each worker must be able to import vesk and load the library, and to read the paths
    a job names and write its weight files). progress(done, total, result) is called in this
    thread as each job finishes. Jobs with the same name, or two jobs writing the same file, raise
    ValueError before anything runs.
    """
    jobs = [_absolute(job) if isinstance(job, Job) else job for job in jobs]
    _check_jobs(jobs)
    _STOP.value = 0
    if executor is None:
        count = int(workers) if workers else (os.cpu_count() or 1)
        pool = ThreadPoolExecutor(max_workers=count, thread_name_prefix="vesk-fleet")
        try:
            return _collect(pool, jobs, progress)
        finally:
            # After Ctrl-C the jobs not yet started are dropped; those running stop after their
            # current train call.
            pool.shutdown(wait=True, cancel_futures=True)
    return _collect(executor, jobs, progress)


# How long an interrupted fleet waits for its running jobs to stop after their current call.
STOP_WAIT_SECONDS = 1.5


def _run_job_watching(job, stop_name):
    """run_job on a Dask worker: a thread of the task watches the fleet's stop event and sets the
    job's own stop flag when the client sets it."""
    from distributed import Event

    flag = ctypes.c_int32(0)
    event = Event(stop_name)
    finished = threading.Event()

    def watch():
        while not finished.is_set():
            try:
                if event.wait(timeout=0.2):
                    flag.value = 1
                    return
            except Exception:  # the client or the scheduler went away: nothing to watch
                return

    watcher = threading.Thread(target=watch, name="vesk-fleet-stop", daemon=True)
    watcher.start()
    try:
        return run_job(job, stop=flag)
    finally:
        finished.set()


class SchedulerLost(ConnectionError):
    """The Dask scheduler went away while the fleet ran; results holds the finished jobs."""


def _collect(executor, jobs, progress):
    dask = _is_dask_client(executor)
    stop_event = None
    if dask:
        from distributed import Event, as_completed

        batch = uuid.uuid4().hex
        stop_name = f"vesk-stop-{batch}"
        stop_event = Event(stop_name, client=executor)
        futures = [executor.submit(_run_job_watching, job, stop_name,
                                   key=f"vesk-job-{batch}-{index}")
                   for index, job in enumerate(jobs)]
        finished = as_completed(futures)
    else:
        futures = [executor.submit(run_job, job) for job in jobs]
        finished = _local_completed(futures)
    # A Dask future comes back from as_completed as a future of the same key.
    slot = {_identity(future): index for index, future in enumerate(futures)}
    results = [None] * len(jobs)

    def gather(index, future):
        try:
            return future.result()
        except Exception as error:  # the job never ran to its end: a lost worker, say
            # The fleet cancels nothing while it collects: a cancelled task is the scheduler's
            # loss (a lost worker's task is retried, or fails as KilledWorker).
            if dask and (isinstance(error, concurrent.futures.CancelledError)
                         or executor.status not in ("running", "connecting")):
                raise SchedulerLost("lost the connection to the Dask scheduler") from None
            name = jobs[index].name
            return JobResult(name=name, error=f"job {name!r}: {type(error).__name__}: {error}")

    try:
        for done, future in enumerate(finished, start=1):
            index = slot[_identity(future)]
            results[index] = gather(index, future)
            if progress is not None:
                progress(done, len(jobs), results[index])
    except BaseException as stop:
        # Every running job stops after its current train call; those not started never run.
        _STOP.value = 1
        if stop_event is not None and not isinstance(stop, SchedulerLost):
            try:
                stop_event.set()
            except Exception:
                pass
        if isinstance(stop, SchedulerLost):
            # Nothing is left to wait for or to cancel: what finished is known.
            stop.results = results  # type: ignore[attr-defined]
            raise
        _wait_for_running(futures, dask)
        for future in futures:
            future.cancel()
        for index, future in enumerate(futures):
            if results[index] is None and _finished_well(future):
                try:
                    results[index] = future.result(timeout=0) if not dask else future.result()
                except Exception:
                    pass
        stop.results = results  # type: ignore[attr-defined]
        raise
    return results


def _wait_for_running(futures, dask):
    """Waits at most STOP_WAIT_SECONDS for the running jobs to stop."""
    try:
        if dask:
            from distributed import wait

            wait(futures, timeout=STOP_WAIT_SECONDS)
        else:
            from concurrent.futures import wait

            wait(futures, timeout=STOP_WAIT_SECONDS)
    except Exception:  # a timeout, or the scheduler gone: what finished is known either way
        pass


def _finished_well(future):
    if hasattr(future, "status"):  # a Dask future
        return future.status == "finished"
    return future.done() and not future.cancelled() and future.exception() is None


def _identity(future):
    return getattr(future, "key", None) or id(future)


@dataclass
class OutOfSample:
    """The walk-forward's predictions of every period, joined: rows (the exemplar row of each
    prediction in the series), time (their times, when the series had them), predictions,
    desired, and their mse, rmse and mae; failed names the windows that gave no predictions."""

    rows: np.ndarray
    time: Optional[list]
    predictions: np.ndarray
    desired: np.ndarray
    mse: float
    rmse: float
    mae: float
    failed: list


@dataclass
class WalkForward:
    """The jobs of a walk-forward and how to join their predictions; windows holds the
    (first training row, first predicted row, end) of each job, rows of the series' exemplars."""

    jobs: list
    windows: list
    desired: np.ndarray
    time: Optional[list]

    def combine(self, results):
        """The out-of-sample predictions of the results of train_many(self.jobs)."""
        rows, predictions, failed = [], [], []
        for job, (_, begin, end), result in zip(self.jobs, self.windows, results):
            if result is None or not result.ok or result.predictions is None:
                failed.append(job.name)
                continue
            rows.append(np.arange(begin, end))
            predictions.append(result.predictions)
        rows = np.concatenate(rows) if rows else np.zeros(0, dtype=int)
        predictions = np.concatenate(predictions) if predictions else np.zeros(0)
        desired = self.desired[rows]
        metrics = _metrics(predictions, desired) if rows.size else {
            "mse": math.nan, "rmse": math.nan, "mae": math.nan}
        return OutOfSample(rows=rows, time=None if self.time is None else
                           [self.time[row] for row in rows], predictions=predictions,
                           desired=desired, failed=failed, **metrics)


def walk_forward(series, *, window, horizon, out_dir, epochs, seed=0, cv=0, name="window",
                 taps=1, memory=None, input_range=None, **exemplar_options):
    """Jobs that each train on window consecutive exemplars of one series and predict the next
    horizon of them; the windows move on by horizon, so the predicted periods follow one another
    without overlap (the last may be shorter). The last cv rows of each window are its
    cross-validation part, which keeps the best weights (saved next to the final ones).

    series: a series CSV (made into exemplars as vesk.exemplars does; exemplar_options go there:
    columns, target, time, ahead), Exemplars, or an (inputs, desired) pair. Every job has the same
    seed, so each window starts from the same weights. Weight files go to
    out_dir/NAME-KKK.wts (and NAME-KKK-best.wts).
    """
    if isinstance(series, Exemplars):
        table = series
    elif isinstance(series, (tuple, list)) and len(series) == 2:
        table = Exemplars(np.asarray(series[0], dtype=np.float64),
                          np.asarray(series[1], dtype=np.float64).reshape(-1), None, [])
    else:
        table = exemplars(series, cv=0, test=0, **exemplar_options)["train"]
    window, horizon, cv = int(window), int(horizon), int(cv)
    if horizon < 1 or not 0 <= cv < window:
        raise ValueError("walk_forward needs horizon >= 1 and 0 <= cv < window")
    rows = table.inputs.shape[0]
    if rows < window + 1:
        raise ValueError(f"the series gives {rows} exemplars; a window of {window} and one "
                         "period to predict need more")
    jobs, windows = [], []
    for number, begin in enumerate(range(window, rows, horizon)):
        first, end = begin - window, min(begin + horizon, rows)
        split = begin - cv
        label = f"{name}-{number:03d}"
        jobs.append(Job(
            label, train=(table.inputs[first:split], table.desired[first:split]),
            cv=(table.inputs[split:begin], table.desired[split:begin]) if cv else None,
            test=(table.inputs[begin:end], table.desired[begin:end]),
            out=os.path.join(out_dir, f"{label}.wts"),
            best=os.path.join(out_dir, f"{label}-best.wts") if cv else None, epochs=epochs,
            seed=seed, taps=taps, memory=memory, input_range=input_range))
        windows.append((first, begin, end))
    return WalkForward(jobs, windows, table.desired, table.time)
