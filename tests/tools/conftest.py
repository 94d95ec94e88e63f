"""Shared set-up of the command-line tests: running the program, the engine gate, the data."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("VESK_SOURCE_DIR", Path(__file__).resolve().parents[2]))
FIXTURES = Path(__file__).resolve().parent / "fixtures"


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "engine: trains the network end to end; runs when VESK_ENGINE_TESTS=1")


def pytest_collection_modifyitems(config, items):
    if os.environ.get("VESK_ENGINE_TESTS") == "1":
        return
    skip = pytest.mark.skip(reason="end-to-end engine tests are off (VESK_ENGINE_TESTS=1 runs them)")
    for item in items:
        if "engine" in item.keywords:
            item.add_marker(skip)


class Run:
    """Exit code and output of one run; the output is decoded as is (a '\r' stays a '\r')."""

    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout.decode()
        self.err = completed.stderr.decode()

    def __repr__(self):
        return f"<exit {self.code}\nstdout:\n{self.out}\nstderr:\n{self.err}>"


@pytest.fixture
def vesk(tmp_path):
    """Runs the vesk program in tmp_path: vesk("train", "data.csv", ...) -> Run."""
    program = os.environ.get("VESK_CLI")
    if not program:
        pytest.fail("VESK_CLI must name the vesk program (CTest sets it)")

    def run(*arguments, env=None, cwd=None):
        environment = dict(os.environ, **(env or {}))
        completed = subprocess.run([program, *map(str, arguments)], cwd=cwd or tmp_path,
                                   env=environment, capture_output=True, timeout=300,
                                   stdin=subprocess.DEVNULL)
        return Run(completed)

    return run


@pytest.fixture(scope="session")
def sunspots(tmp_path_factory):
    """Directory with train.csv, cv.csv and test.csv made from the bundled series."""
    directory = tmp_path_factory.mktemp("sunspots")
    subprocess.run([sys.executable, str(SOURCE_DIR / "data" / "make_exemplars.py"), str(directory)],
                   check=True, stdout=subprocess.DEVNULL)
    return directory


def write_rows(path, rows, header=None):
    lines = [",".join(header)] if header else []
    lines += [",".join(str(value) for value in row) for row in rows]
    path.write_text("\n".join(lines) + "\n")
    return path
