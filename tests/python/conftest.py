"""Set-up of the Python package's tests: the engine gate and the bundled data as arrays."""
import pytest

from engine_gate import SOURCE_DIR, make_exemplars, pytest_collection_modifyitems, pytest_configure  # noqa: F401


@pytest.fixture(scope="session")
def sunspots(tmp_path_factory):
    """The bundled series as 44-lag exemplars: {"train": (X, y), "cv": ..., "test": ...}."""
    import vesk

    directory = make_exemplars(tmp_path_factory.mktemp("sunspots"))
    parts = {}
    for part in ("train", "cv", "test"):
        table = vesk.read_exemplars(directory / f"{part}.csv")
        parts[part] = (table.inputs, table.desired)
    return parts
