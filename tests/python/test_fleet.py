"""A fleet of networks: the same weight files whatever runs the jobs, a job's fault its own, the
held-out metrics and the walk-forward's joined predictions against independent arithmetic."""
import csv
import math
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vesk
from vesk.fleet import Job, run_job, train_many, walk_forward

SIXTEEN = 16


def fleet_jobs(sunspots, directory, count=SIXTEEN):
    """Small jobs on overlapping 100-row stretches of the training years, each with its own seed;
    every fourth with an input memory and every third with a fixed input range, so the taps'
    own weight draw and the range probe both run inside the jobs."""
    inputs, desired = sunspots["train"]
    jobs = []
    for k in range(count):
        rows = slice(3 * k, 3 * k + 100)
        memory = {"taps": 3, "memory": 0.4} if k % 4 == 1 else {}
        jobs.append(Job(f"stretch{k:02d}", train=(inputs[rows], desired[rows]),
                        cv=sunspots["cv"], test=sunspots["test"],
                        out=str(directory / f"stretch{k:02d}.wts"),
                        best=str(directory / f"stretch{k:02d}-best.wts"), epochs=12,
                        seed=1000 + k, input_range=(-0.1, 0.1) if k % 3 == 0 else None,
                        **memory))
    return jobs


def weight_files(directory):
    return {name: (directory / name).read_bytes() for name in sorted(os.listdir(directory))}


@pytest.fixture(scope="module")
def serial_run(sunspots, tmp_path_factory):
    """The jobs run one after the other in this thread, as a plain loop would."""
    directory = tmp_path_factory.mktemp("serial")
    jobs = fleet_jobs(sunspots, directory)
    results = [run_job(job) for job in jobs]
    assert [result.error for result in results] == [None] * SIXTEEN
    return jobs, results, weight_files(directory)


@pytest.mark.engine
@pytest.mark.parametrize("workers", [1, 4, 16])
def test_weight_files_do_not_depend_on_the_number_of_workers(serial_run, sunspots, tmp_path,
                                                              workers):
    _, serial_results, expected = serial_run
    assert len(expected) == 2 * SIXTEEN
    results = train_many(fleet_jobs(sunspots, tmp_path), workers=workers)
    assert [result.name for result in results] == [result.name for result in serial_results]
    assert weight_files(tmp_path) == expected
    for result, serial in zip(results, serial_results):
        np.testing.assert_array_equal(result.training, serial.training)
        assert result.held_out == serial.held_out


@pytest.mark.engine
def test_an_executor_of_threads_runs_the_same_fleet(serial_run, sunspots, tmp_path):
    with ThreadPoolExecutor(max_workers=3) as pool:
        results = train_many(fleet_jobs(sunspots, tmp_path), executor=pool)
    assert all(result.ok for result in results)
    assert weight_files(tmp_path) == serial_run[2]


@pytest.mark.engine
def test_a_dask_cluster_of_worker_processes_writes_the_same_weight_files(serial_run, sunspots,
                                                                         tmp_path):
    distributed = pytest.importorskip(
        "distributed", reason="Dask's distributed package is not installed (python3-distributed)")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        results = train_many(fleet_jobs(sunspots, tmp_path), executor=client)
    assert [result.error for result in results] == [None] * SIXTEEN
    assert weight_files(tmp_path) == serial_run[2]


@pytest.mark.engine
def test_held_out_metrics_are_those_of_the_kept_weights(serial_run, sunspots):
    jobs, results, _ = serial_run
    for job, result in list(zip(jobs, results))[:3]:
        assert result.best_weights == job.best
        for part in ("cv", "test"):
            inputs, desired = sunspots[part]
            with vesk.Network.from_file(job.best) as network:
                error = network.respond(inputs) - desired
            assert result.held_out[part]["rmse"] == pytest.approx(
                math.sqrt(sum(e * e for e in error) / len(error)), rel=1e-12)
            assert result.held_out[part]["mae"] == pytest.approx(
                sum(abs(e) for e in error) / len(error), rel=1e-12)
        assert result.held_out_error == result.held_out["test"]["rmse"]
        assert result.best_cost == result.cross_validation[result.epoch_of_best_cost - 1]


@pytest.mark.engine
def test_a_job_with_bad_data_fails_alone_and_names_itself(sunspots, tmp_path):
    jobs = fleet_jobs(sunspots, tmp_path, count=4)
    inputs, desired = (np.array(part) for part in jobs[1].train)
    inputs[4, 2] = np.nan
    jobs[1].train = (inputs, desired)
    jobs[2].train = str(tmp_path / "missing.csv")
    results = train_many(jobs, workers=4)
    assert [result.ok for result in results] == [True, False, False, True]
    assert results[1].error.startswith("job 'stretch01': input 3 of training row 5 is nan")
    assert results[2].error.startswith("job 'stretch02': training file ")
    assert "missing.csv" in results[2].error
    assert not (tmp_path / "stretch01.wts").exists()
    assert (tmp_path / "stretch03.wts").exists() and (tmp_path / "stretch00.wts").exists()


@pytest.mark.engine
def test_a_job_on_fewer_lags_holds_the_unused_inputs_at_zero(tmp_path):
    from engine_gate import SOURCE_DIR
    parts = vesk.exemplars(SOURCE_DIR / "data" / "sunspots.csv", out_dir=tmp_path / "few",
                           lags=6, cv=30, test=35)
    job = Job("few", train=str(tmp_path / "few" / "train.csv"),
              cv=str(tmp_path / "few" / "cv.csv"), out=str(tmp_path / "few.wts"), epochs=20,
              seed=4, input_range=(-0.5, 0.5))
    result = run_job(job)
    assert result.error is None, result.error
    # The program trains the same files to the same weights.
    program = os.environ.get("VESK_CLI")
    if program:
        subprocess.run([program, "train", str(tmp_path / "few" / "train.csv"), "--cv",
                        str(tmp_path / "few" / "cv.csv"), "--epochs", "20", "--seed", "4",
                        "--input-range", "-0.5", "0.5", "--out", str(tmp_path / "cli.wts"),
                        "--progress", "none"], check=True, capture_output=True)
        assert (tmp_path / "cli.wts").read_text() == (tmp_path / "few.wts").read_text()
    text = (tmp_path / "few.wts").read_text()
    scales = [float(line.split()[0]) for line in
              text[text.index("#inputFile File\n"):].splitlines()[2:46]]
    assert scales[6:] == [0.0] * 38 and all(scale > 0 for scale in scales[:6])
    assert parts["train"].unused == list(range(6, 44))


@pytest.mark.parametrize("change, message", [
    (lambda jobs: setattr(jobs[1], "name", jobs[0].name), "is used twice"),
    (lambda jobs: setattr(jobs[1], "best", jobs[0].out), "both write"),
])
def test_a_fleet_that_would_overwrite_itself_is_refused_before_it_runs(sunspots, tmp_path,
                                                                       change, message):
    jobs = fleet_jobs(sunspots, tmp_path, count=3)
    change(jobs)
    with pytest.raises(ValueError, match=message):
        train_many(jobs)
    assert os.listdir(tmp_path) == []


@pytest.mark.engine
def test_walk_forward_predicts_each_period_with_the_window_before_it(tmp_path):
    series = np.sin(np.arange(260) * 0.21) * 40 + 50 + np.arange(260) * 0.1
    inputs = np.array([series[t - 44:t] for t in range(44, 260)])
    desired = series[44:260]
    plan = walk_forward((inputs, desired), window=100, horizon=25, cv=20, out_dir=tmp_path,
                        epochs=10, seed=5, input_range=(-0.1, 0.1))
    # 216 exemplars: windows end at 100, 125, ..., 200; the last predicts 200-215 (16 rows).
    assert [window[1:] for window in plan.windows] == [
        (100, 125), (125, 150), (150, 175), (175, 200), (200, 216)]
    assert plan.jobs[0].train[0].shape == (80, 44) and plan.jobs[0].cv[0].shape == (20, 44)
    np.testing.assert_array_equal(plan.jobs[2].test[0], inputs[150:175])
    results = train_many(plan.jobs, workers=3)
    joined = plan.combine(results)
    np.testing.assert_array_equal(joined.rows, np.arange(100, 216))
    np.testing.assert_array_equal(joined.desired, desired[100:216])
    for job, (_, begin, end) in zip(plan.jobs, plan.windows):
        with vesk.Network.from_file(job.best) as network:
            np.testing.assert_array_equal(joined.predictions[begin - 100:end - 100],
                                          network.respond(inputs[begin:end]))
    error = joined.predictions - desired[100:216]
    assert joined.rmse == pytest.approx(math.sqrt(np.dot(error, error) / 116), rel=1e-12)
    assert joined.failed == []


def test_walk_forward_of_a_series_file_keeps_its_times(tmp_path):
    series = tmp_path / "series.csv"
    series.write_text("year,value\n" + "".join(f"{1900 + t},{math.sin(t / 3):.6f}\n"
                                               for t in range(80)))
    plan = walk_forward(series, window=20, horizon=5, out_dir=tmp_path / "nets", epochs=5)
    assert len(plan.jobs) == 4 and plan.windows[-1] == (15, 35, 36)
    assert plan.time[0] == "1944" and plan.jobs[3].out.endswith("window-003.wts")


def read_summary(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle))


def write_manifest(directory, sunspots, count):
    inputs, desired = sunspots["train"]
    rows = ["name,train,cv,test,out,best,seed,epochs,taps,memory,input_range"]
    for k in range(count):
        part = directory / f"train{k}.csv"
        with open(part, "w") as handle:
            for row, value in zip(inputs[3 * k:3 * k + 100], desired[3 * k:3 * k + 100]):
                handle.write(",".join(repr(float(v)) for v in [*row, value]) + "\n")
        taps, memory = ("3", "0.4") if k == 1 else ("", "")
        rows.append(f"site{k},train{k}.csv,{sunspots['cv_file']},{sunspots['test_file']},"
                    f"nets/site{k}.wts,nets/site{k}-best.wts,{1000 + k},12,{taps},{memory},"
                    f"{'-0.1 0.1' if k == 0 else 'auto'}")
    manifest = directory / "manifest.csv"
    manifest.write_text("\n".join(rows) + "\n")
    return manifest


@pytest.fixture()
def sunspot_files(sunspots, tmp_path):
    from engine_gate import make_exemplars

    directory = make_exemplars(tmp_path / "sunspots")
    return dict(sunspots, cv_file=directory / "cv.csv", test_file=directory / "test.csv")


def fleet_command(*arguments, cwd):
    return subprocess.run([sys.executable, "-m", "vesk.fleet", *map(str, arguments)], cwd=cwd,
                          capture_output=True, text=True, timeout=300)


@pytest.mark.engine
def test_the_command_trains_a_manifest_and_writes_a_summary(sunspot_files, tmp_path):
    manifest = write_manifest(tmp_path, sunspot_files, 3)
    run = fleet_command(manifest, "--jobs", 2, "--summary", tmp_path / "summary.csv",
                        "--progress", "lines", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "3/3 jobs" in run.stderr
    summary = read_summary(tmp_path / "summary.csv")
    assert [row["name"] for row in summary] == ["site0", "site1", "site2"]
    assert [row["status"] for row in summary] == ["ok"] * 3
    assert summary[0]["input_range"] == "-0.1 0.1"
    for row in summary:
        assert (tmp_path / "nets" / f"{row['name']}-best.wts").exists()
        assert math.isfinite(float(row["best_cost"])) and float(row["held_out_error"]) > 0
        assert row["held_out_part"] == "test" and float(row["seconds"]) > 0
    # The same jobs through the Python interface give the same files.
    jobs = [Job("site1", train=str(tmp_path / "train1.csv"), cv=sunspot_files["cv_file"],
                test=sunspot_files["test_file"], out=str(tmp_path / "again.wts"), epochs=12,
                seed=1001, taps=3, memory=0.4, best=str(tmp_path / "again-best.wts"))]
    assert train_many(jobs)[0].ok
    assert (tmp_path / "again-best.wts").read_bytes() == (
        tmp_path / "nets" / "site1-best.wts").read_bytes()


@pytest.mark.engine
def test_the_command_reports_a_failed_job_and_finishes_the_others(sunspot_files, tmp_path):
    manifest = write_manifest(tmp_path, sunspot_files, 3)
    (tmp_path / "train1.csv").write_text("1,2,3\n")
    run = fleet_command(manifest, "--summary", tmp_path / "summary.csv", "--progress", "none",
                        cwd=tmp_path)
    assert run.returncode == 1
    assert "job 'site1': training file" in run.stderr and "1 of 3 jobs failed" in run.stderr
    summary = read_summary(tmp_path / "summary.csv")
    assert [row["status"] for row in summary] == ["ok", "failed", "ok"]
    assert summary[1]["error"].startswith("job 'site1'")


@pytest.mark.parametrize("text, message", [
    ("name,train,out,epochs\na,t.csv,,5\n", "manifest.csv:2: out is empty"),
    ("name,train,out,epochs,colour\na,t.csv,a.wts,5,red\n", "unknown column 'colour'"),
    ("name,train,epochs\na,t.csv,5\n", "needs the columns"),
    ("name,train,out,epochs,input_range\na,t.csv,a.wts,5,wide\n", "manifest.csv:2: input_range"),
])
def test_the_command_refuses_a_malformed_manifest(tmp_path, text, message):
    (tmp_path / "manifest.csv").write_text(text)
    run = fleet_command("manifest.csv", cwd=tmp_path)
    assert run.returncode == 2
    assert message in run.stderr


@pytest.mark.skipif(not os.environ.get("VESK_CLI"), reason="the vesk program is not built")
def test_the_program_forwards_train_many_to_the_package(tmp_path):
    (tmp_path / "manifest.csv").write_text("name,train,out,epochs\na,t.csv,,5\n")
    environment = dict(os.environ, VESK_PYTHON=sys.executable)
    run = subprocess.run([os.environ["VESK_CLI"], "train-many", "--help"], capture_output=True,
                         text=True, timeout=60, env=environment)
    assert run.returncode == 0 and "--scheduler" in run.stdout
    run = subprocess.run([os.environ["VESK_CLI"], "train-many", "manifest.csv"], cwd=tmp_path,
                         capture_output=True, text=True, timeout=60, env=environment)
    assert run.returncode == 2
    assert "vesk train-many: manifest.csv:2: out is empty" in run.stderr


def interrupted_fleet(sunspot_files, tmp_path, *options):
    """Runs a manifest of one short job and three of 60000 epochs, sends Ctrl-C once the short
    one has finished, and returns the run, the seconds from Ctrl-C to exit and the weight files'
    modification times just after the exit."""
    import signal
    import time

    inputs, desired = sunspot_files["train"]
    with open(tmp_path / "train.csv", "w") as handle:
        for row, value in zip(inputs, desired):
            handle.write(",".join(repr(float(v)) for v in [*row, value]) + "\n")
    rows = ["name,train,cv,out,best,epochs,seed,input_range"]
    rows.append("short,train.csv,,short.wts,short-best.wts,20,1,-0.1 0.1")
    rows += [f"long{k},train.csv,{sunspot_files['cv_file']},long{k}.wts,long{k}-best.wts,60000,"
             f"{k},-0.1 0.1" for k in range(3)]
    (tmp_path / "manifest.csv").write_text("\n".join(rows) + "\n")
    process = subprocess.Popen(
        [sys.executable, "-m", "vesk.fleet", "manifest.csv", "--summary", "summary.csv",
         "--progress", "lines", *map(str, options)], cwd=tmp_path, stderr=subprocess.PIPE, text=True,
        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    lines = []
    for line in process.stderr:  # the short job's line comes once every job has started
        lines.append(line)
        if "short done" in line:
            break
    time.sleep(1.0)
    interrupted = time.monotonic()
    process.send_signal(signal.SIGINT)
    _, rest = process.communicate(timeout=30)
    seconds = time.monotonic() - interrupted
    times = {path.name: path.stat().st_mtime_ns for path in tmp_path.glob("*.wts")}
    return process.returncode, "".join(lines) + rest, seconds, times


def check_interrupted_fleet(tmp_path, code, stderr, seconds, times):
    import time

    assert code == 130, stderr
    # Between calls, long before the 60000 epochs (the bound leaves room for instrumented builds on
    # small, busy machines).
    assert seconds < 20.0, stderr
    assert "interrupted; 1 of 4 jobs finished" in stderr
    assert [row["name"] for row in read_summary(tmp_path / "summary.csv")] == ["short"]
    # The stopped jobs wrote their best weights before the program exited, and nothing after.
    assert {"long0-best.wts", "long1-best.wts", "long2-best.wts"} <= set(times)
    assert not {"long0.wts", "long1.wts", "long2.wts"} & set(times)
    time.sleep(1.0)
    assert {path.name: path.stat().st_mtime_ns for path in tmp_path.glob("*.wts")} == times


@pytest.mark.engine
def test_ctrl_c_stops_every_running_job_on_threads(sunspot_files, tmp_path):
    check_interrupted_fleet(tmp_path, *interrupted_fleet(sunspot_files, tmp_path, "--jobs", 4))


@pytest.mark.engine
def test_ctrl_c_stops_every_running_job_on_a_dask_cluster(sunspot_files, tmp_path):
    distributed = pytest.importorskip(
        "distributed", reason="Dask's distributed package is not installed (python3-distributed)")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster:
        result = interrupted_fleet(sunspot_files, tmp_path, "--scheduler",
                                   cluster.scheduler_address)
    check_interrupted_fleet(tmp_path, *result)


def small_manifest(directory, sunspots, **cells):
    """A manifest of one 3-epoch job on the training years, with cells changed or added."""
    inputs, desired = sunspots["train"]
    with open(directory / "train.csv", "w") as handle:
        for row, value in zip(inputs[:50], desired[:50]):
            handle.write(",".join(repr(float(v)) for v in [*row, value]) + "\n")
    job = {"name": "a", "train": "train.csv", "out": "a.wts", "epochs": "3",
           "input_range": "-0.1 0.1", **cells}
    (directory / "manifest.csv").write_text(",".join(job) + "\n" + ",".join(job.values()) + "\n")


@pytest.mark.parametrize("cells, message", [
    ({"epochs": "1_000"}, "manifest.csv:2: epochs '1_000' is not valid (not a whole number)"),
    ({"epochs": "\u0661\u0662"}, "manifest.csv:2: epochs '\u0661\u0662' is not valid"),
    ({"epochs": "0"}, "epochs '0' is not valid (must lie between 1 and 2147483647)"),
    ({"seed": "4294967296"}, "seed '4294967296' is not valid"),
    ({"taps": "1001"}, "taps '1001' is not valid (must lie between 1 and 1000)"),
    ({"memory": "1.0"}, "memory '1.0' is not valid (must lie above -1 and below 1)"),
    ({"memory": "nan"}, "memory 'nan' is not valid (not a number)"),
    ({"input_range": "-2000 1"}, "input_range '-2000 1' is not valid (LO and HI must lie"),
    ({"out": "manifest.csv"}, "the weights of job 'a' would overwrite the manifest"),
    ({"out": "train.csv"}, "the weights of job 'a' would overwrite the train data of job 'a'"),
    ({"best": "a.wts"}, "the weights of job 'a' and the best weights of job 'a' both write"),
])
def test_every_manifest_value_is_checked_before_any_job_starts(sunspots, tmp_path, cells,
                                                               message):
    small_manifest(tmp_path, sunspots, **cells)
    before = sorted(os.listdir(tmp_path))
    run = fleet_command("manifest.csv", "--summary", "summary.csv", cwd=tmp_path)
    assert run.returncode == 2, run.stderr
    assert message in run.stderr and len(run.stderr.splitlines()) == 1, run.stderr
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("summary, message", [
    ("missing/summary.csv", "summary.csv: --summary: the directory"),
    ("train.csv", "the summary would overwrite the train data of job 'a'"),
    ("a.wts", "the summary and the weights of job 'a' both write this file"),
    ("linked/a.wts", "the summary and the weights of job 'a' both write this file"),
    (".", "--summary names a directory"),
])
def test_the_summary_is_checked_before_training(sunspots, tmp_path, summary, message):
    small_manifest(tmp_path, sunspots)
    (tmp_path / "linked").symlink_to(tmp_path)
    before = sorted(os.listdir(tmp_path))
    run = fleet_command("manifest.csv", "--summary", summary, cwd=tmp_path)
    assert run.returncode == 2 and message in run.stderr, run.stderr
    assert len(run.stderr.splitlines()) == 1 and sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("content, message", [
    (b"name,train,out,epochs\na,t\xff.csv,a.wts,3\n", "manifest.csv:2: not UTF-8 text (byte 0xff)"),
    (b"name,train,out,epochs\na,t.csv,a.wts,3" + b"9" * 200000 + b"\n",
     "manifest.csv:2: not valid CSV (field larger than field limit"),
    (b'name,train,out,epochs\na,"t.csv,a.wts,3\n', "manifest.csv:2: not valid CSV (unexpected end of data)"),
], ids=["not-utf-8", "huge-field", "open-quote"])
def test_an_unreadable_manifest_is_one_line(tmp_path, content, message):
    (tmp_path / "manifest.csv").write_bytes(content)
    run = fleet_command("manifest.csv", cwd=tmp_path)
    assert run.returncode == 2 and message in run.stderr, run.stderr
    assert len(run.stderr.splitlines()) == 1, run.stderr


@pytest.mark.engine
def test_relative_paths_are_made_absolute_where_the_fleet_starts(sunspots, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    inputs, desired = sunspots["train"]
    job = Job("rel", train=(inputs[:50], desired[:50]), out="nets/rel.wts", best="rel-best.wts",
              epochs=3, input_range=(-0.1, 0.1))
    result = train_many([job], workers=1)[0]
    assert result.ok, result.error
    assert result.weights == str(tmp_path / "nets" / "rel.wts")
    assert result.best_weights == str(tmp_path / "rel-best.wts")


@pytest.mark.engine
def test_an_earlier_runs_files_are_not_reported_as_this_runs(sunspots, tmp_path):
    (tmp_path / "old.wts").write_text("from an earlier run\n")
    (tmp_path / "old-best.wts").write_text("from an earlier run\n")
    job = Job("old", train=str(tmp_path / "missing.csv"), out=str(tmp_path / "old.wts"),
              best=str(tmp_path / "old-best.wts"), epochs=3)
    result = train_many([job], workers=1)[0]
    assert not result.ok and result.weights is None and result.best_weights is None


@pytest.mark.engine
def test_a_lost_scheduler_is_said_in_one_line(sunspot_files, tmp_path):
    pytest.importorskip(
        "distributed", reason="Dask's distributed package is not installed (python3-distributed)")
    import socket
    import time

    with socket.socket() as probe:  # a free port for the scheduler
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    inputs, desired = sunspot_files["train"]
    with open(tmp_path / "train.csv", "w") as handle:
        for row, value in zip(inputs, desired):
            handle.write(",".join(repr(float(v)) for v in [*row, value]) + "\n")
    (tmp_path / "manifest.csv").write_text("name,train,out,epochs,input_range\n" + "".join(
        f"j{k},train.csv,j{k}.wts,60000,-0.1 0.1\n" for k in range(3)))
    address = f"tcp://127.0.0.1:{port}"
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host",
                                  "127.0.0.1", "--port", str(port), "--no-dashboard"], **quiet)
    worker = None
    try:
        from distributed import Client

        # Waits on what happened, not on the clock: a small, busy machine starts slowly.
        with Client(address, timeout=60) as client:
            worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker",
                                       address, "--nthreads", "2", "--no-dashboard"], **quiet)
            client.wait_for_workers(1, timeout=60)
            fleet = subprocess.Popen([sys.executable, "-m", "vesk.fleet", "manifest.csv",
                                      "--scheduler", address, "--progress", "none"],
                                     cwd=tmp_path, stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not client.processing().get(
                    next(iter(client.scheduler_info()["workers"])), ()):
                time.sleep(0.2)
            time.sleep(1)
        scheduler.kill()
        scheduler.wait()
        _, err = fleet.communicate(timeout=60)
    finally:
        for process in (scheduler, worker):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    assert fleet.returncode == 1
    assert err.count("\n") == 1 and err.endswith(
        f": lost the connection to the scheduler {address}; 0 of 3 jobs finished\n"), err
