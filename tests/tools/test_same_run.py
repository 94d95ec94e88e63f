"""The program and the Python package train through the same run library: for the same seed and
data they keep byte-identical weight files, whatever the settings."""
import os
import sys

import pytest

from conftest import SOURCE_DIR

# The package of the source tree, with the library of this build (the one the program runs on).
sys.path.insert(0, str(SOURCE_DIR / "python"))
if os.environ.get("VESK_LIBRARY_FOR_GUIDE"):
    os.environ.setdefault("VESK_LIBRARY", os.environ["VESK_LIBRARY_FOR_GUIDE"])
import vesk as package  # noqa: E402

pytestmark = pytest.mark.engine

# Each row: the program's options beyond data, epochs and seed; the Network's arguments; the
# train arguments; whether cross-validation runs.
SETTINGS = [
    pytest.param([], {}, {}, True, id="probe-cv-best"),
    pytest.param(["--input-range", "-0.2", "0.2"], {}, {"input_range": (-0.2, 0.2)}, False,
                 id="range-no-cv"),
    pytest.param(["--taps", "3", "--memory", "0.3", "--input-range", "-0.1", "0.1"],
                 {"taps": 3, "memory": 0.3}, {"input_range": (-0.1, 0.1)}, True, id="memory"),
    pytest.param(["--single-call"], {}, {"single_call": True}, True, id="single-call"),
    pytest.param(["--chunk", "40"], {}, {"chunk_epochs": 40}, True, id="chunks"),
]


def body(text):
    """A weight file without its comment and empty lines: only the program's final weights carry
    a comment (the input range), which comes with an empty line."""
    return [line for line in text.splitlines() if line and not line.startswith("//")]


@pytest.mark.parametrize("options, network, train, cv", SETTINGS)
def test_the_program_and_the_package_keep_the_same_files(vesk, sunspots, tmp_path, options,
                                                         network, train, cv):
    data = package.read_exemplars(str(sunspots / "train.csv"))
    held = package.read_exemplars(str(sunspots / "cv.csv"))
    cv_options = ["--cv", sunspots / "cv.csv"] if cv else []
    run = vesk("train", sunspots / "train.csv", *cv_options, "--epochs", "120", "--seed", "7",
               "--out", "cli.wts", "--best", "cli-best.wts", "--progress", "none", *options)
    assert run.code == 0, run
    with package.Network("learning", seed=7, **network) as python:
        python.best_weights_path = str(tmp_path / "py-best.wts")
        python.save_best_weights = True
        python.train(data.inputs, data.desired, 120,
                     cv_inputs=held.inputs if cv else None, cv_desired=held.desired if cv else None,
                     **train)
        python.save(str(tmp_path / "py.wts"))
    assert (tmp_path / "py-best.wts").read_bytes() == (tmp_path / "cli-best.wts").read_bytes()
    assert body((tmp_path / "py.wts").read_text()) == body((tmp_path / "cli.wts").read_text())


def test_exemplars_are_the_same_from_python(vesk, tmp_path):
    # The program's and the package's exemplar parts, byte for byte.
    lines = ["month,flow,rain"] + [f"2000-{t:03d},{t * 1.5},{(t * 7) % 11}" for t in range(80)]
    (tmp_path / "series.csv").write_text("\n".join(lines) + "\n")
    assert vesk("exemplars", "series.csv", "--out-dir", "cli", "--columns", "rain,flow").code == 0
    package.exemplars(tmp_path / "series.csv", out_dir=tmp_path / "py", columns=["rain", "flow"])
    for part in ("train", "cv", "test"):
        assert (tmp_path / "cli" / f"{part}.csv").read_bytes() == \
            (tmp_path / "py" / f"{part}.csv").read_bytes()
