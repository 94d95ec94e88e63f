"""Shared set-up of the Python tests: the engine gate and the bundled data."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]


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


@pytest.fixture(scope="session")
def sunspots(tmp_path_factory):
    """The bundled series as 44-lag exemplars: {"train": (X, y), "cv": ..., "test": ...}."""
    import numpy as np

    directory = tmp_path_factory.mktemp("sunspots")
    subprocess.run([sys.executable, str(SOURCE_DIR / "data" / "make_exemplars.py"), str(directory)],
                   check=True, stdout=subprocess.DEVNULL)
    parts = {}
    for part in ("train", "cv", "test"):
        table = np.loadtxt(directory / f"{part}.csv", delimiter=",", skiprows=1)
        parts[part] = (table[:, :44], table[:, 44])
    return parts
