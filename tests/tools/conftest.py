"""Shared set-up of the command-line tests: running the program, the engine gate, the data."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

# The shared gate and data helpers live with the Python package's tests.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "python"))
from engine_gate import SOURCE_DIR, pytest_collection_modifyitems, pytest_configure  # noqa: E402,F401

FIXTURES = Path(__file__).resolve().parent / "fixtures"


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
    """Directory with train.csv (1744-1943), cv.csv (1944-1973) and test.csv (1974-2008) made
    from the bundled series by vesk exemplars, as the demo makes them."""
    directory = tmp_path_factory.mktemp("sunspots")
    subprocess.run([os.environ["VESK_CLI"], "exemplars", str(SOURCE_DIR / "data" / "sunspots.csv"),
                    "--out-dir", str(directory), "--cv", "30", "--test", "35"],
                   check=True, stdout=subprocess.DEVNULL)
    return directory


def write_rows(path, rows, header=None):
    lines = [",".join(header)] if header else []
    lines += [",".join(str(value) for value in row) for row in rows]
    path.write_text("\n".join(lines) + "\n")
    return path
