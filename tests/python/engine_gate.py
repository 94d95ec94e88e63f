"""What the Python and the command-line test suites share: the gate of the end-to-end tests that
train the network (marked "engine", run when VESK_ENGINE_TESTS=1) and the bundled data as
exemplar files. Each suite's conftest imports it, which registers the two hooks there."""
import os
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("VESK_SOURCE_DIR", Path(__file__).resolve().parents[2]))


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "engine: trains the network end to end; runs when VESK_ENGINE_TESTS=1")
    config.addinivalue_line(
        "markers", "quality: measures how good the default model is on a series, with long "
        "runs; off when VESK_QUALITY_TESTS=0 (the sanitizer jobs: the code paths are the other "
        "tests', and the figures do not change)")


def pytest_collection_modifyitems(config, items):
    engine = os.environ.get("VESK_ENGINE_TESTS") == "1"
    quality = os.environ.get("VESK_QUALITY_TESTS") != "0"
    skip_engine = pytest.mark.skip(
        reason="end-to-end engine tests are off (VESK_ENGINE_TESTS=1 runs them)")
    skip_quality = pytest.mark.skip(
        reason="the model-quality measurements are off (VESK_QUALITY_TESTS=0)")
    for item in items:
        if "engine" in item.keywords and not engine:
            item.add_marker(skip_engine)
        elif "quality" in item.keywords and not quality:
            item.add_marker(skip_quality)


def make_exemplars(directory):
    """Writes train.csv (1744-1943), cv.csv (1944-1973) and test.csv (1974-2008) of the bundled
    sunspot series into directory, as the demo does."""
    try:
        from vesk.exemplars import exemplars  # the installed package, when there is one
    except ImportError:
        sys.path.insert(0, str(SOURCE_DIR / "python"))
        from vesk.exemplars import exemplars
    exemplars(SOURCE_DIR / "data" / "sunspots.csv", out_dir=directory, cv=30, test=35)
    return directory
