"""vesk train-many runs the fleet with the interpreter it was built for (VESK_PYTHON names another),
answers --help without any Python, and says in one line which interpreter cannot run the fleet."""
import os
import sys

import pytest


def fake_interpreter(directory, name="python3"):
    """An interpreter that runs without its site packages, so it lacks numpy, as a pyenv shim
    or a bare virtual environment would."""
    directory.mkdir(exist_ok=True)
    path = directory / name
    path.write_text(f"#!/bin/sh\nexec {sys.executable} -S \"$@\"\n")
    path.chmod(0o755)
    return path


@pytest.mark.parametrize("flag", ["--help", "-h"])
def test_help_needs_no_python(vesk, tmp_path, flag):
    empty = tmp_path / "empty"
    empty.mkdir()
    run = vesk("train-many", flag, env={"PATH": str(empty), "VESK_PYTHON": "/nonexistent/python3"})
    assert run.code == 0, run
    assert run.out.startswith("usage: vesk train-many"), run
    assert "MANIFEST" in run.out and "--summary" in run.out, run
    assert run.err == ""


def test_an_interpreter_without_numpy_is_named_in_one_line(vesk, tmp_path):
    python = fake_interpreter(tmp_path / "bin")
    run = vesk("train-many", "jobs.csv", env={"VESK_PYTHON": str(python)})
    assert run.code == 1, run
    assert run.err == (f"vesk train-many: {python} cannot import the vesk package "
                       "(ModuleNotFoundError: No module named 'numpy'); set VESK_PYTHON to an "
                       "interpreter that has numpy\n"), run
    assert run.out == ""


def test_an_interpreter_that_does_not_exist_is_named_in_one_line(vesk):
    run = vesk("train-many", "jobs.csv", env={"VESK_PYTHON": "/nonexistent/python3"})
    assert run.code == 1, run
    assert run.err == ("vesk train-many: cannot run /nonexistent/python3 (No such file or "
                       "directory); it trains the fleet with the vesk Python package (set "
                       "VESK_PYTHON to the interpreter to use)\n"), run


def test_the_python3_on_the_path_is_not_the_one_that_runs_the_fleet(vesk, tmp_path, monkeypatch):
    built_for = os.environ.get("VESK_FLEET_PYTHON", "")
    if not os.path.isabs(built_for):
        pytest.skip("the program was built without an interpreter that has numpy")
    shim = fake_interpreter(tmp_path / "shims")
    monkeypatch.delenv("VESK_PYTHON", raising=False)
    run = vesk("train-many", env={"PATH": f"{shim.parent}:{os.environ.get('PATH', '')}"})
    # The fleet's own parser answers: the manifest is missing.
    assert run.code == 2, run
    assert run.err.endswith("vesk train-many: error: the following arguments are required: "
                            "MANIFEST\n"), run
