"""The Python package against the library's frame: kinds, result codes as exceptions, settings."""
import ctypes
import re

import numpy as np
import pytest

import vesk
from vesk import _library
from conftest import SOURCE_DIR

HEADER = (SOURCE_DIR / "include" / "vesk" / "vesk.h").read_text()


def header_exports():
    """{name: argument count} of every export declared in the public header."""
    exports = {}
    for name, arguments in re.findall(r"VESK_API int32_t VESK_CALL (\w+)\(([^;]*?)\);", HEADER,
                                      re.S):
        exports[name] = len(arguments.split(","))
    return exports


def reserved_exports():
    """The exports the header lists under its reserved heading."""
    reserved = HEADER[HEADER.index("---- Reserved"):]
    return re.findall(r"VESK_API int32_t VESK_CALL (\w+)\(", reserved)


def harmless_arguments(name):
    """Arguments of the right types after the handle: zeros, and pointers to scratch storage."""
    arguments = []
    for kind in _library.PROTOTYPES[name][1:]:
        if kind is _library.I32_P:
            arguments.append(ctypes.byref(ctypes.c_int32()))
        elif kind is _library.F64_P:
            arguments.append(ctypes.byref(ctypes.c_double()))
        elif kind is _library.BOOL_P:
            arguments.append(ctypes.byref(ctypes.c_uint8()))
        elif kind is _library.CALLBACK:
            arguments.append(None)
        else:
            arguments.append(kind(0))
    return arguments


def test_prototypes_match_the_header():
    assert {name: len(types) for name, types in _library.PROTOTYPES.items()} == header_exports()
    assert len(_library.PROTOTYPES) == 104


def test_version_is_501():
    assert vesk.version() == 501


@pytest.mark.parametrize("kind, name", [("recall", "recall"), ("learning", "learning"),
                                        (vesk.RECALL, "recall"), (vesk.LEARNING, "learning")])
def test_both_kinds_are_created_with_44_inputs_and_1_output(kind, name):
    with vesk.Network(kind) as network:
        assert network.kind == name
        assert (network.input_count, network.output_count) == (44, 1)


@pytest.mark.parametrize("kind, code", [(2, 3), (5, 1), (-1, 1)])
def test_unknown_kinds_raise_the_library_code(kind, code):
    with pytest.raises(vesk.VeskError) as raised:
        vesk.Network(kind)
    assert raised.value.code == code
    assert raised.value.function == "createNetwork"


def test_a_misspelt_kind_is_a_value_error():
    with pytest.raises(ValueError):
        vesk.Network("learnin")


def test_a_closed_network_refuses_calls():
    with vesk.Network("recall") as network:
        pass
    with pytest.raises(ValueError, match="closed"):
        network.respond(np.zeros(44))
    network.close()  # closing twice is harmless


@pytest.mark.parametrize("kind, code", [("learning", 2), ("recall", 1)])
def test_every_reserved_export_raises_its_code(kind, code):
    names = reserved_exports()
    assert len(names) == 59
    with vesk.Network(kind) as network:
        for name in names:
            with pytest.raises(vesk.VeskError) as raised:
                network.call(name, *harmless_arguments(name))
            assert (raised.value.function, raised.value.code) == (name, code)


@pytest.mark.parametrize("name, arguments", [
    ("destroyNetwork", ()),
    ("createNetwork", (None, 1)),
    ("getVersionNumber", ()),
])
def test_call_refuses_the_exports_that_own_the_network(name, arguments):
    # destroyNetwork through call would leave the object a dangling handle: the next respond was
    # a use after free.
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match=name):
            network.call(name, *arguments)
        assert not network.closed
        assert network.respond(np.zeros(44)).shape == (1,)


def test_training_on_a_recall_network_raises_1_saying_why():
    with vesk.Network("recall") as network:
        with pytest.raises(vesk.VeskError) as raised:
            network.train(np.zeros((3, 44)), np.zeros(3), epochs=1)
    assert raised.value.code == 1
    assert raised.value.function == "train"
    assert str(raised.value) == "train: not available on a recall network (result 1)"


@pytest.mark.parametrize("operation", [
    lambda n: n.best_cost, lambda n: n.epochs_trained, lambda n: n.cross_validation_enabled,
    lambda n: setattr(n, "input_norm_min", 0.0), lambda n: n.seed(1),
    lambda n: n.input_search(np.zeros(44), 0.0), lambda n: n.remove_input_normalization()])
def test_training_settings_are_not_available_on_a_recall_network(operation):
    with vesk.Network("recall") as network:
        with pytest.raises(vesk.VeskError) as raised:
            operation(network)
    assert raised.value.code == 1


def test_learning_defaults():
    with vesk.Network("learning") as network:
        assert network.save_best_weights is False
        assert network.save_best_weights_for_training is True
        assert network.cross_validation_enabled is False
        assert network.auto_compute_input_normalization is True
        assert network.auto_compute_output_normalization is True
        assert network.normalize_input_by_channel is True
        assert network.normalize_output_by_channel is True
        assert (network.input_norm_min, network.input_norm_max) == (-0.9, 0.9)
        assert (network.output_norm_min, network.output_norm_max) == (-0.9, 0.9)
        assert network.best_weights_path == ""
        assert network.epochs_trained == 0
        assert network.cost_history.shape == (0,)


FLAGS = ["save_best_weights", "save_best_weights_for_training", "cross_validation_enabled",
         "auto_compute_input_normalization", "auto_compute_output_normalization",
         "normalize_input_by_channel", "normalize_output_by_channel"]


@pytest.mark.parametrize("flag", FLAGS)
def test_flags_round_trip(flag):
    with vesk.Network("learning") as network:
        for value in (True, False, True):
            setattr(network, flag, value)
            assert getattr(network, flag) is value


@pytest.mark.parametrize("name", ["input_norm_min", "input_norm_max", "output_norm_min",
                                  "output_norm_max"])
def test_normalization_ranges_round_trip_unchecked(name):
    with vesk.Network("learning") as network:
        for value in (-0.5, 1e300, 0.1):
            setattr(network, name, value)
            assert getattr(network, name) == value


def test_remove_normalization_stops_computing_coefficients():
    with vesk.Network("learning") as network:
        network.remove_input_normalization()
        network.remove_output_normalization()
        assert network.auto_compute_input_normalization is False
        assert network.auto_compute_output_normalization is False


def test_best_weights_path_round_trips_and_refuses_a_long_one(tmp_path):
    with vesk.Network("learning") as network:
        path = str(tmp_path / "best.wts")
        network.best_weights_path = path
        assert network.best_weights_path == path
        with pytest.raises(vesk.VeskError) as raised:
            network.best_weights_path = "x" * 255
        assert raised.value.code == vesk.errors.PATH_TOO_LONG
        assert network.best_weights_path == path
        network.best_weights_path = "y" * 254
        assert network.best_weights_path == "y" * 254


def test_loading_a_missing_file_raises_1(tmp_path):
    with vesk.Network("recall") as network:
        with pytest.raises(vesk.VeskError) as raised:
            network.load(tmp_path / "missing.wts")
    assert raised.value.code == 1
    assert "cannot be opened" in str(raised.value)


def test_saving_into_a_missing_directory_raises_1(tmp_path):
    with vesk.Network("learning") as network:
        with pytest.raises(vesk.VeskError) as raised:
            network.save(tmp_path / "no" / "such" / "dir.wts")
    assert raised.value.code == 1


def test_arrays_of_the_wrong_shape_are_value_errors():
    with vesk.Network("learning") as network:
        with pytest.raises(ValueError, match="44 columns"):
            network.respond(np.zeros((2, 43)))
        with pytest.raises(ValueError, match="desired"):
            network.train(np.zeros((2, 44)), np.zeros(3), epochs=1)


def test_the_library_is_found_through_the_environment(monkeypatch):
    monkeypatch.setenv("VESK_LIBRARY", "/some/where/libvesk.so")
    assert vesk.find_library() == "/some/where/libvesk.so"
    monkeypatch.delenv("VESK_LIBRARY")
    # Without the variable: next to the package when a copy is there, else the system's loader.
    assert vesk.find_library().endswith("libvesk.so.1") or vesk.find_library().endswith(
        "libvesk.so")


def test_the_package_version_is_the_projects():
    cmake = (SOURCE_DIR / "CMakeLists.txt").read_text()
    project = re.search(r"project\(vesk VERSION ([0-9.]+)", cmake)
    assert vesk.__version__ == project.group(1)
    assert vesk.version() == 501  # the interface number stays its own


def test_the_texts_of_the_result_codes_are_the_headers(tmp_path):
    import shutil
    import subprocess
    from engine_gate import SOURCE_DIR
    from vesk.errors import meaning
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler to read the header's texts")
    functions = ["createNetwork", "loadWeights", "saveWeights", "train", "getBestWeightsPathName",
                 "setBestWeightsPathName", "getCostData", "getCrossValidationCostData",
                 "getResponse", "seedRandom", "getMAPE"]
    codes = range(-4, 6)
    source = tmp_path / "texts.c"
    source.write_text(
        "#include <stdio.h>\n#include <vesk/vesk.h>\nint main(void) {\n" + "".join(
            f'  puts(veskResultText("{function}", {code}));\n'
            for function in functions for code in codes) + "  return 0;\n}\n")
    subprocess.run([compiler, "-std=c99", "-I", str(SOURCE_DIR / "include"), str(source), "-o",
                    str(tmp_path / "texts")], check=True, capture_output=True)
    header = subprocess.run([str(tmp_path / "texts")], check=True, capture_output=True,
                            text=True).stdout.splitlines()
    assert header == [meaning(function, code) for function in functions for code in codes]
