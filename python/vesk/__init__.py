"""vesk: the library's fixed neural network (44 inputs with a Laguerre memory each, 5 tanh hidden
elements, one linear output) from Python, with numpy arrays.

    import vesk
    parts = vesk.exemplars("series.csv", out_dir="exemplars")   # 44 lags, split in time
    train, cv, test = parts["train"], parts["cv"], parts["test"]
    with vesk.Network("learning") as net:
        net.seed(2024)
        net.reset()
        history = net.train(train.inputs, train.desired, epochs=1000,
                            cv_inputs=cv.inputs, cv_desired=cv.desired)
        net.save("net.wts")
    with vesk.Network.from_file("net.wts") as net:
        predictions = net.respond(test.inputs)

The shared library is found through the environment variable VESK_LIBRARY, next to this package,
or by the system's loader.
"""
from . import errors
from ._library import find_library, library
from .errors import VeskError
from .exemplars import Exemplars, exemplars, read_exemplars
from .network import LEARNING, RECALL, Network, TrainingHistory
from . import fleet

__all__ = ["Network", "TrainingHistory", "VeskError", "RECALL", "LEARNING", "errors",
           "version", "find_library", "library", "Exemplars", "exemplars", "read_exemplars"]


def version():
    """The library's interface version number (501)."""
    import ctypes

    number = ctypes.c_int32()
    errors.check("getVersionNumber", library().getVersionNumber(ctypes.byref(number)))
    return number.value
