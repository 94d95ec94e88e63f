"""The Network class: one network object of the library, driven with numpy arrays."""
import ctypes
import os
from dataclasses import dataclass
from typing import Optional

import numpy as np

from . import _library
from .errors import OK, NOT_SUPPORTED, VeskError, check

RECALL = 0
LEARNING = 1
_KINDS = {"recall": RECALL, "learning": LEARNING}


@dataclass
class TrainingHistory:
    """What one train call recorded.

    training holds the training cost of every recorded epoch, cross_validation the
    cross-validation cost of each (None without cross-validation); costs are mean squared errors
    of the normalized desired values. best_cost and epoch_of_best_cost are the network's best cost
    so far and the epoch (of its last accepted best) at which it was reached.
    """

    training: np.ndarray
    cross_validation: Optional[np.ndarray]
    best_cost: float
    epoch_of_best_cost: int


def _pointer(array):
    return array.ctypes.data_as(_library.F64_P)


def _flag_property(getter, setter, doc):
    def get(self):
        value = ctypes.c_uint8()
        self._call(getter, ctypes.byref(value))
        return bool(value.value)

    def put(self, enabled):
        self._call(setter, 1 if enabled else 0)

    return property(get, put, doc=doc)


def _real_property(getter, setter, doc):
    def get(self):
        value = ctypes.c_double()
        self._call(getter, ctypes.byref(value))
        return value.value

    def put(self, value):
        self._call(setter, float(value))

    return property(get, put if setter else None, doc=doc)


def _integer_property(getter, doc):
    def get(self):
        value = ctypes.c_int32()
        self._call(getter, ctypes.byref(value))
        return value.value

    return property(get, doc=doc)


class Network:
    """A network of the library: kind "recall" computes only, "learning" also trains.

    Use it as a context manager, or call close(), to free it. Every library call that returns a
    result code other than 0 raises VeskError carrying that code.

    Arrays: inputs are (n, 44) (a single row may be given as (44,)), desired values (n,) or (n, 1);
    results are numpy arrays of float64.
    """

    def __init__(self, kind="learning"):
        self._lib = _library.library()
        self._handle = None
        if isinstance(kind, str):
            if kind not in _KINDS:
                raise ValueError(f"unknown network kind {kind!r}; use 'recall' or 'learning'")
            kind = _KINDS[kind]
        number = int(kind)  # other numbers go to the library, which names its answer
        handle = ctypes.c_void_p()
        check("createNetwork", self._lib.createNetwork(ctypes.byref(handle), number))
        self._handle = handle
        self._kind = number
        inputs, outputs = ctypes.c_int32(), ctypes.c_int32()
        self._call("getInputOutputInfo", ctypes.byref(inputs), ctypes.byref(outputs))
        self.input_count = inputs.value
        self.output_count = outputs.value

    @classmethod
    def from_file(cls, path, kind="recall"):
        """A new network of the kind with the weight file loaded."""
        network = cls(kind)
        try:
            network.load(path)
        except BaseException:
            network.close()
            raise
        return network

    # ---- life cycle -------------------------------------------------------------------------

    def close(self):
        """Destroys the network; further calls raise ValueError."""
        if self._handle is not None:
            self._lib.destroyNetwork(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self.close()

    @property
    def kind(self):
        """"recall" or "learning"."""
        return "learning" if self._kind == LEARNING else "recall"

    def __repr__(self):
        state = "closed" if self._handle is None else f"{self.input_count} inputs"
        return f"<vesk.Network {self.kind}, {state}>"

    def call(self, function, *arguments):
        """Calls an exported function by name with this network's handle first, as a C host
        would (ctypes arguments), and raises VeskError for a result code other than 0. Meant for
        exports that have no method here, such as the reserved ones."""
        return self._call(function, *arguments)

    def _call(self, function, *arguments):
        if self._handle is None:
            raise ValueError("the network is closed")
        code = getattr(self._lib, function)(self._handle, *arguments)
        check(function, code)
        return code

    # ---- weights ------------------------------------------------------------------------------

    def load(self, path):
        """Reads a weight file into the network (sections read before a failure stay)."""
        self._call("loadWeights", os.fsencode(path))
        return self

    def save(self, path):
        """Writes the complete state to a weight file."""
        self._call("saveWeights", os.fsencode(path))

    def randomize(self):
        """Draws new random weights."""
        self._call("randomizeWeights")

    def reset(self):
        """Clears all activity and learning state and draws new weights."""
        self._call("resetNetwork")

    def seed(self, seed):
        """Seeds the calling thread's random generator (learning network)."""
        self._call("seedRandom", int(seed) & 0xFFFFFFFF)

    # ---- recall -------------------------------------------------------------------------------

    def _inputs(self, inputs):
        array = np.ascontiguousarray(inputs, dtype=np.float64)
        if array.ndim == 1 and array.size == self.input_count:
            array = array.reshape(1, self.input_count)
        if array.ndim != 2 or array.shape[1] != self.input_count:
            raise ValueError(
                f"inputs must have {self.input_count} columns, got shape {np.shape(inputs)}")
        return array

    def _desired(self, desired, rows):
        array = np.ascontiguousarray(desired, dtype=np.float64).reshape(-1)
        if array.size != rows * self.output_count:
            raise ValueError(f"{rows} input rows need {rows * self.output_count} desired values, "
                             f"got {array.size}")
        return array

    def respond(self, inputs):
        """The outputs for the input rows, shape (n,). The network's memory carries over from
        row to row and from call to call."""
        array = self._inputs(inputs)
        outputs = np.zeros(array.shape[0] * self.output_count)
        self._call("getResponse", array.shape[0], _pointer(array), _pointer(outputs))
        return outputs

    def sensitivity(self, inputs, dither=0.1):
        """For each input, the summed absolute output change over the rows when dither is added
        to that normalized input; shape (44,)."""
        array = self._inputs(inputs)
        matrix = np.zeros(self.input_count * self.output_count)
        start = _pointer(matrix)
        self._call("getSensitivity", array.shape[0], _pointer(array), ctypes.byref(start),
                   float(dither))
        return matrix.reshape(self.input_count, self.output_count)[:, 0].copy()

    def input_search(self, start, desired, tolerance=1e-6):
        """An input row, searched from start, whose output is desired (learning network)."""
        row = self._inputs(start)
        if row.shape[0] != 1:
            raise ValueError("start must be one input row")
        goal = self._desired(desired, 1)
        result = np.zeros(self.input_count)
        self._call("getInput", _pointer(row), _pointer(goal), float(tolerance), _pointer(result))
        return result

    # ---- training -----------------------------------------------------------------------------

    def train(self, inputs, desired, epochs, cv_inputs=None, cv_desired=None):
        """Trains for epochs epochs and returns the TrainingHistory of the call.

        With cv_inputs and cv_desired, cross-validation runs after every epoch (the
        cross_validation_enabled property is set for the call accordingly). Raises VeskError with
        the history attached as .history when training ran but the last best-weights save
        failed.
        """
        array = self._inputs(inputs)
        rows = array.shape[0]
        goal = self._desired(desired, rows)
        with_cv = cv_inputs is not None or cv_desired is not None
        if with_cv:
            if cv_inputs is None or cv_desired is None:
                raise ValueError("cross-validation needs both cv_inputs and cv_desired")
            cv_array = self._inputs(cv_inputs)
            cv_goal = self._desired(cv_desired, cv_array.shape[0])
            cv_arguments = (cv_array.shape[0], _pointer(cv_array), _pointer(cv_goal))
        else:
            cv_arguments = (0, None, None)
        if self._kind == LEARNING:
            self.cross_validation_enabled = with_cv
        code = self._lib.train(self._handle_or_raise(), int(epochs), rows, _pointer(array),
                               _pointer(goal), *cv_arguments)
        if code not in (OK, NOT_SUPPORTED):
            check("train", code)
        history = TrainingHistory(
            training=self.cost_history,
            cross_validation=self.cross_validation_cost_history if with_cv else None,
            best_cost=self.best_cost,
            epoch_of_best_cost=self.epoch_of_best_cost)
        if code == NOT_SUPPORTED:
            error = VeskError("train", code, self.best_weights_path)
            error.history = history
            raise error
        return history

    def _handle_or_raise(self):
        if self._handle is None:
            raise ValueError("the network is closed")
        return self._handle

    def _costs(self, function):
        epochs = self.epochs_trained
        costs = np.zeros(epochs)
        if epochs == 0:
            return costs
        code = getattr(self._lib, function)(self._handle_or_raise(), _pointer(costs))
        check(function, code)
        return costs

    @property
    def cost_history(self):
        """The training cost of every epoch recorded by the last train call."""
        return self._costs("getCostData")

    @property
    def cross_validation_cost_history(self):
        """The cross-validation cost of every epoch recorded by the last train call."""
        return self._costs("getCrossValidationCostData")

    @property
    def best_weights_path(self):
        """Where train saves the best weights (when save_best_weights is set)."""
        length = ctypes.c_int32()
        self._call("getBestWeightsPathName", None, 0, ctypes.byref(length))
        buffer = ctypes.create_string_buffer(length.value + 1)
        self._call("getBestWeightsPathName", buffer, len(buffer), ctypes.byref(length))
        return os.fsdecode(buffer.value)

    @best_weights_path.setter
    def best_weights_path(self, path):
        self._call("setBestWeightsPathName", os.fsencode(path))

    best_cost = _real_property("getBestCost", "setBestCost",
                               "The best cost accepted so far (1e9 when none).")
    epoch_of_best_cost = _integer_property(
        "getEpochOfBestCost", "Epochs trained, in its call, at the last accepted best cost.")
    epochs_trained = _integer_property("getNumberOfEpochsTrained",
                                       "Epochs recorded by the last train call.")
    save_best_weights = _flag_property(
        "getSaveBestWeightsEnabled", "setSaveBestWeightsEnabled",
        "Save the weights to best_weights_path whenever a new best cost is accepted.")
    save_best_weights_for_training = _flag_property(
        "getSaveBestWeightsForTraining", "setSaveBestWeightsForTraining",
        "Judge the best cost on the training cost (True) or the cross-validation cost (False).")
    cross_validation_enabled = _flag_property(
        "getCrossValidationEnabled", "setCrossValidationEnabled",
        "Run a cross-validation pass after every epoch.")
    auto_compute_input_normalization = _flag_property(
        "getAutoComputeInputNormCoeff", "setAutoComputeInputNormCoeff",
        "Compute input normalization coefficients from the training inputs when training starts.")
    auto_compute_output_normalization = _flag_property(
        "getAutoComputeOutputNormCoeff", "setAutoComputeOutputNormCoeff",
        "Compute output normalization coefficients from the desired values when training starts.")
    normalize_input_by_channel = _flag_property(
        "getNormalizeInputByChannel", "setNormalizeInputByChannel",
        "One normalization range per input channel (True) or one for all.")
    normalize_output_by_channel = _flag_property(
        "getNormalizeOutputByChannel", "setNormalizeOutputByChannel",
        "One normalization range per output (True) or one for all.")
    input_norm_min = _real_property("getInputNormMin", "setInputNormMin",
                                    "Lower end of the normalized input range (default -0.9).")
    input_norm_max = _real_property("getInputNormMax", "setInputNormMax",
                                    "Upper end of the normalized input range (default 0.9).")
    output_norm_min = _real_property("getOutputNormMin", "setOutputNormMin",
                                     "Lower end of the normalized output range (default -0.9).")
    output_norm_max = _real_property("getOutputNormMax", "setOutputNormMax",
                                     "Upper end of the normalized output range (default 0.9).")

    def remove_input_normalization(self):
        """Stops applying, saving and computing input normalization."""
        self._call("removeInputNormalization")

    def remove_output_normalization(self):
        """Stops applying, saving and computing output normalization."""
        self._call("removeOutputNormalization")
