"""vesk: the library's fixed neural network (44 inputs with a Laguerre memory each, 5 tanh hidden
elements, one linear output) from Python, with numpy arrays.

    import vesk
    parts = vesk.exemplars("series.csv", out_dir="exemplars")   # 44 lags, split in time
    train, cv, test = parts["train"], parts["cv"], parts["test"]
    with vesk.Network("learning", seed=2024) as net:
        history = net.train(train.inputs, train.desired, epochs=1000,
                            cv_inputs=cv.inputs, cv_desired=cv.desired, progress=True)
        net.save("net.wts")
    with vesk.Network.from_file("net.wts") as net:
        predictions = net.respond(test.inputs)

The shared library is found through the environment variable VESK_LIBRARY, next to this package,
through pkg-config, or by the system's loader.
"""
from . import errors
from ._library import find_library, library
from .errors import VeskError
from .exemplars import Exemplars, exemplars, read_exemplars
from ._version import __version__
from .network import LEARNING, RECALL, Network, TrainingHistory, TrainingProgress
from . import fleet

__all__ = ["Network", "TrainingHistory", "TrainingProgress", "VeskError", "RECALL", "LEARNING",
           "errors", "version", "find_library", "library", "Exemplars", "exemplars",
           "read_exemplars", "__version__", "fleet"]


def version() -> int:
    """The library's interface version number (501); __version__ is the project's version."""
    import ctypes

    number = ctypes.c_int32()
    errors.check("getVersionNumber", library().getVersionNumber(ctypes.byref(number)))
    return number.value
