"""What the Python and the command-line test suites share: the gate of the end-to-end tests that
train the network (marked "engine", run when VESK_ENGINE_TESTS=1) and the bundled data as
exemplar files. Each suite's conftest imports it, which registers the two hooks there."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("VESK_SOURCE_DIR", Path(__file__).resolve().parents[2]))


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


def make_exemplars(directory):
    """Writes train.csv, cv.csv and test.csv of the bundled sunspot series into directory."""
    subprocess.run([sys.executable, str(SOURCE_DIR / "data" / "make_exemplars.py"), str(directory)],
                   check=True, stdout=subprocess.DEVNULL)
    return directory
