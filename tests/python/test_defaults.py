"""What the package does for a user who sets nothing: the input range probe, constant columns
refused, the input memory, best weights judged on cross-validation and kept as the vesk program
keeps them, and exemplars made from a series."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import vesk

ELNINO = Path("/usr/lib/python3/dist-packages/statsmodels/datasets/elnino/elnino.csv")


def padded(rows=10):
    """Two varying channels padded with zeros to 44 inputs."""
    inputs = np.zeros((rows, 44))
    inputs[:, 0] = np.arange(rows)
    inputs[:, 1] = np.arange(rows) % 3
    return inputs, np.arange(rows) * 0.5


def test_constant_inputs_are_refused_with_their_names():
    inputs, desired = padded()
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError) as raised:
            network.train(inputs, desired, epochs=1)
        assert str(raised.value).startswith(
            "inputs 3, 4, 5, 6 and 38 more are constant over the 10 training rows (input 3 is "
            "always 0)")
        assert "allow_constant_inputs=True" in str(raised.value)
        assert network.epochs_trained == 0


def test_inputs_that_are_not_finite_are_refused():
    inputs, desired = padded()
    inputs[:, 2:] = np.arange(10)[:, None] * np.arange(1, 43)
    inputs[4, 7] = np.nan
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match="input 8 of training row 5 is nan"):
            network.train(inputs, desired, epochs=1, allow_constant_inputs=True)


def input_section(path):
    text = Path(path).read_text()
    return text[text.index("#inputAxon LaguarreAxon"):].split("#")[1].split()[2:]


def test_taps_and_memory_reach_the_weight_file_and_survive_a_reset(tmp_path):
    with vesk.Network("learning", taps=3, memory=0.4) as network:
        network.seed(9)
        network.reset()
        network.save(tmp_path / "net.wts")
        words = input_section(tmp_path / "net.wts")
        assert words[0] == "3" and words[4] == "44"
        assert [float(mu) for mu in words[5:49]] == [0.4] * 44
        assert words[49] == "132"  # 44 channels x 3 taps of memory
        text = (tmp_path / "net.wts").read_text()
        weights = text[text.index("#hidden1Synapse FullSynapse"):].split("#")[1].split()[2:]
        assert weights[0] == "660" and any(float(w) != 0.0 for w in weights[1:])


def test_memory_parameters_must_lie_inside_the_unit_interval():
    with pytest.raises(ValueError, match="above -1 and below 1"):
        vesk.Network("learning", memory=1.0)


@pytest.mark.engine
def test_train_probes_the_input_range_unless_one_was_set(sunspots):
    with vesk.Network("learning") as network:
        network.seed(2024)
        network.reset()
        history = network.train(*sunspots["train"], epochs=150, cv_inputs=sunspots["cv"][0],
                                cv_desired=sunspots["cv"][1])
        assert [run[0] for run in history.probe] == list(vesk.network.PROBE_RANGES)
        assert history.input_range in [(-r, r) for r in vesk.network.PROBE_RANGES]
        assert (network.input_norm_min, network.input_norm_max) == history.input_range
    with vesk.Network("learning") as network:
        network.input_norm_min, network.input_norm_max = -0.3, 0.3
        history = network.train(*sunspots["train"], epochs=5)
        assert history.probe is None and history.input_range is None


@pytest.mark.engine
def test_best_weights_are_judged_on_cross_validation(sunspots, tmp_path):
    with vesk.Network("learning") as network:
        network.seed(1)
        network.reset()
        network.best_weights_path = str(tmp_path / "best.wts")
        network.save_best_weights = True
        history = network.train(*sunspots["train"], epochs=200, cv_inputs=sunspots["cv"][0],
                                cv_desired=sunspots["cv"][1])
        best = int(np.argmin(history.cross_validation)) + 1  # 200 rows: every epoch is a check
        assert history.epoch_of_best_cost == best
        assert history.best_cost == history.cross_validation.min()
        text = (tmp_path / "best.wts").read_text()
        assert text.startswith(f"#VeskWeightFileVersion 243;\n\n// Saved During Cross "
                               f"Validation, Epoch {best}\n// input range ")


@pytest.mark.engine
@pytest.mark.parametrize("options, epochs, memory", [
    (["--epochs", "200", "--taps", "2", "--memory", "0.25"], 200, {"taps": 2, "memory": 0.25}),
    ([], None, {}),  # no epochs: at most 20000, stopping on the cross-validation cost
], ids=["epochs-memory", "defaults"])
def test_the_python_and_the_program_keep_the_same_best_weights(sunspots, tmp_path, options,
                                                               epochs, memory):
    program = os.environ.get("VESK_CLI")
    if not program:
        pytest.skip("VESK_CLI names the vesk program (CTest sets it)")
    directory = tmp_path / "data"
    vesk.exemplars(vesk_source() / "data" / "sunspots.csv", out_dir=directory, cv=30, test=35)
    subprocess.run([program, "train", str(directory / "train.csv"), "--cv",
                    str(directory / "cv.csv"), "--seed", "77", *options, "--out",
                    str(tmp_path / "cli.wts"), "--best", str(tmp_path / "cli-best.wts"),
                    "--progress", "none"], check=True, capture_output=True)
    train, cv = (vesk.read_exemplars(directory / f"{part}.csv") for part in ("train", "cv"))
    with vesk.Network("learning", **memory) as network:
        network.seed(77)
        network.reset()
        network.best_weights_path = str(tmp_path / "py-best.wts")
        network.save_best_weights = True
        history = network.train(train.inputs, train.desired, epochs=epochs, cv_inputs=cv.inputs,
                                cv_desired=cv.desired)
        assert history.stopped_early == (epochs is None)
    assert (tmp_path / "py-best.wts").read_text() == (tmp_path / "cli-best.wts").read_text()


@pytest.mark.engine
def test_fewer_lags_write_the_programs_files_and_train_to_its_weights(tmp_path):
    program = os.environ.get("VESK_CLI")
    if not program:
        pytest.skip("VESK_CLI names the vesk program (CTest sets it)")
    series = vesk_source() / "data" / "sunspots.csv"
    parts = vesk.exemplars(series, out_dir=tmp_path / "py", lags=5, cv=30, test=35)
    subprocess.run([program, "exemplars", str(series), "--out-dir", str(tmp_path / "cli"),
                    "--lags", "5", "--cv", "30", "--test", "35"], check=True, capture_output=True)
    for part in ("train", "cv", "test"):
        assert (tmp_path / "py" / f"{part}.csv").read_text() == (
            tmp_path / "cli" / f"{part}.csv").read_text()
    train, cv = parts["train"], parts["cv"]
    assert train.unused == list(range(5, 44))
    assert vesk.read_exemplars(tmp_path / "cli" / "train.csv").unused == train.unused
    subprocess.run([program, "train", str(tmp_path / "cli" / "train.csv"), "--cv",
                    str(tmp_path / "cli" / "cv.csv"), "--epochs", "200", "--seed", "5", "--out",
                    str(tmp_path / "cli.wts"), "--best", str(tmp_path / "cli-best.wts"),
                    "--progress", "none"], check=True, capture_output=True)
    with vesk.Network("learning", seed=5) as network:
        network.best_weights_path = str(tmp_path / "py-best.wts")
        network.save_best_weights = True
        history = network.train(train.inputs, train.desired, 200, cv_inputs=cv.inputs,
                                cv_desired=cv.desired, unused_inputs=train.unused)
    assert history.probe is not None  # the unused inputs are held at 0 in the probe's runs too
    assert (tmp_path / "py-best.wts").read_text() == (tmp_path / "cli-best.wts").read_text()
    text = (tmp_path / "py-best.wts").read_text()
    pairs = text[text.index("#inputFile File\n"):].split("\n")[2:46]
    assert [float(pair.split()[0]) for pair in pairs[5:]] == [0.0] * 39
    assert all(float(pair.split()[0]) > 0 for pair in pairs[:5])


def test_a_trend_gives_the_programs_files_of_changes_with_their_base(tmp_path):
    program = os.environ.get("VESK_CLI")
    if not program:
        pytest.skip("VESK_CLI names the vesk program (CTest sets it)")
    # A seasonal wave on a rise: the later rows lie above every training row.
    series = tmp_path / "rising.csv"
    series.write_text("time,level\n" + "".join(
        f"{t},{0.3 * t + 2.0 * np.sin(t / 1.9)!r}\n" for t in range(120)))
    with pytest.warns(UserWarning, match=r"changes, not levels: \d+% of the later values of "
                      r"level lie outside the training part's"):
        parts = vesk.exemplars(series, out_dir=tmp_path / "py", lags=6)
    subprocess.run([program, "exemplars", str(series), "--out-dir", str(tmp_path / "cli"),
                    "--lags", "6"], check=True, capture_output=True)
    for part in ("train", "cv", "test"):
        assert (tmp_path / "py" / f"{part}.csv").read_text() == (
            tmp_path / "cli" / f"{part}.csv").read_text()
    test = vesk.read_exemplars(tmp_path / "cli" / "test.csv")
    np.testing.assert_array_equal(test.base, parts["test"].base)
    np.testing.assert_array_equal(test.desired, parts["test"].desired)
    assert test.header[-2:] == ["level(t)-level(t-1)", "base"]
    # The base and the change give the level back; each input is a change too.
    levels = [0.3 * t + 2.0 * np.sin(t / 1.9) for t in range(120)]
    np.testing.assert_allclose(test.base + test.desired, levels[-len(test.base):], rtol=1e-14)
    np.testing.assert_allclose(test.inputs[:, 5], np.diff(levels)[-len(test.base) - 1:-1],
                               rtol=1e-12)
    levels_only = vesk.exemplars(series, lags=6, changes=False)
    assert levels_only["test"].base is None
    with pytest.raises(ValueError, match="changes must be"):
        vesk.exemplars(series, changes="maybe")


def test_unused_inputs_must_hold_zero_and_are_not_refused_as_constant():
    inputs = np.tile(np.linspace(0.1, 1.0, 44), (30, 1)) * np.arange(1, 31)[:, None]
    inputs[:, 40:] = 0.0
    desired = inputs[:, 0]
    with vesk.Network("learning", seed=1) as network:
        with pytest.raises(ValueError, match="constant"):
            network.train(inputs, desired, 1, input_range=(-0.5, 0.5))
        network.train(inputs, desired, 1, input_range=(-0.5, 0.5), unused_inputs=[40, 41, 42, 43])
        inputs[3, 41] = 2.0
        with pytest.raises(ValueError, match="input 42 of training row 4 is 2.0: an unused"):
            network.train(inputs, desired, 1, input_range=(-0.5, 0.5),
                          unused_inputs=[40, 41, 42, 43])
        with pytest.raises(ValueError, match="unused_inputs"):
            network.train(inputs, desired, 1, unused_inputs=[44])


def vesk_source():
    from engine_gate import SOURCE_DIR
    return SOURCE_DIR


@pytest.mark.engine
@pytest.mark.quality
def test_a_monthly_series_trains_with_defaults_as_well_as_a_linear_autoregression(tmp_path):
    if not ELNINO.is_file():
        pytest.skip(f"{ELNINO} is missing (Debian package python3-statsmodels)")
    # Monthly sea surface temperatures 1950-2010 (public domain), one row per month.
    table = np.genfromtxt(ELNINO, delimiter=",", skip_header=1)
    series = tmp_path / "elnino.csv"
    months = [f"{int(year)}-{month:02d},{value}" for year, *values in table
              for month, value in enumerate(values, start=1)]
    series.write_text("month,temperature\n" + "\n".join(months) + "\n")
    parts = vesk.exemplars(series, out_dir=tmp_path / "exemplars")
    train, cv, test = parts["train"], parts["cv"], parts["test"]
    assert test.time[-1] == "2010-12"
    with vesk.Network("learning") as network:
        network.seed(2024)
        network.reset()
        network.best_weights_path = str(tmp_path / "best.wts")
        network.save_best_weights = True
        network.train(train.inputs, train.desired, epochs=3000, cv_inputs=cv.inputs,
                      cv_desired=cv.desired)
    with vesk.Network.from_file(tmp_path / "best.wts") as network:
        error = np.mean((network.respond(test.inputs) - test.desired) ** 2)
    # Least squares on the same 44 lags and a constant, fitted on the same training rows.
    design = np.column_stack([train.inputs, np.ones(len(train.inputs))])
    coefficients = np.linalg.lstsq(design, train.desired, rcond=None)[0]
    linear = np.mean((np.column_stack([test.inputs, np.ones(len(test.inputs))]) @ coefficients
                      - test.desired) ** 2)
    assert error <= 1.1 * linear, (error, linear)
