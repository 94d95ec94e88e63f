"""The Network class: one network object of the library, driven with numpy arrays."""
import ctypes
import math
import os
import tempfile
from dataclasses import dataclass, field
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
    of the normalized desired values. best_cost and epoch_of_best_cost are the lowest judged cost
    (cross-validation with cross-validation data, else training) among the epochs at which the
    run can be split without changing a weight update, and that epoch, counted from the start of
    the call (0 when no cost was finite); with single_call=True they are the library's own best
    cost and the epoch of its last accepted best. input_range is the normalized input range the
    call trained with when it set or probed one, probe the probe's runs as (half width, cost,
    stable) tuples.
    """

    training: np.ndarray
    cross_validation: Optional[np.ndarray]
    best_cost: float
    epoch_of_best_cost: int
    input_range: Optional[tuple] = None
    probe: Optional[list] = field(default=None, repr=False)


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


def _real_property(getter, setter, doc, marks=None):
    def get(self):
        value = ctypes.c_double()
        self._call(getter, ctypes.byref(value))
        return value.value

    def put(self, value):
        self._call(setter, float(value))
        if marks:
            setattr(self, marks, True)

    return property(get, put if setter else None, doc=doc)


def _integer_property(getter, doc):
    def get(self):
        value = ctypes.c_int32()
        self._call(getter, ctypes.byref(value))
        return value.value

    return property(get, doc=doc)


# The rules the vesk program adds around the library's train, here to the letter so that both
# keep the same weights for the same seed and data (tools/TrainingRules.h describes them).
PROBE_RANGES = (0.9, 0.5, 0.2, 0.1, 0.05)
PROBE_EXEMPLARS = 20000
PROBE_RISE_LIMIT = 2.0
EXEMPLARS_PER_UPDATE = 200


def update_aligned_epochs(rows):
    """The smallest epoch count after which rows rows end at a weight update."""
    return EXEMPLARS_PER_UPDATE // math.gcd(rows, EXEMPLARS_PER_UPDATE)


def probe_epochs(epochs, rows):
    return max(1, min(-(-PROBE_EXEMPLARS // max(rows, 1)), epochs))


def _judge_probe(half_width, training, judged):
    cost = float(judged[-1]) if len(judged) else math.inf
    if not math.isfinite(cost):
        cost = math.inf
    stable = math.isfinite(cost) and len(training) > 0 and all(
        value <= PROBE_RISE_LIMIT * training[0] for value in training)
    return (half_width, cost, stable)


def _choose_probe(runs):
    """The stable run with the lowest cost (the wider range on a tie), else the narrowest."""
    chosen = None
    for index, (_, cost, stable) in enumerate(runs):
        if stable and (chosen is None or cost < runs[chosen][1]):
            chosen = index
    return len(runs) - 1 if chosen is None else chosen


def best_check_epoch(costs, rows):
    """The epoch (from 1) with the lowest finite cost among the check epochs (every multiple of
    update_aligned_epochs(rows) and the last), 0 when there is none."""
    aligned = update_aligned_epochs(rows)
    best = 0
    for epoch in range(1, len(costs) + 1):
        if epoch != len(costs) and epoch % aligned:
            continue
        cost = costs[epoch - 1]
        if math.isfinite(cost) and (best == 0 or cost < costs[best - 1]):
            best = epoch
    return best


def _format_range(low, high):
    return f"{low:.6g} {high:.6g}"


def input_range_comment(low, high, probed):
    return f"// input range {_format_range(low, high)} " + (
        "(chosen by the range probe)" if probed else "(as set)")


def _section_body_span(text, instance, class_name):
    header = f"#{instance} {class_name}\n"
    start = text.find(header)
    if start < 0:
        raise VeskError("loadWeights", 2, f"no '#{instance} {class_name}' section")
    body_start = start + len(header)
    end = text.find("#", body_start)
    return body_start, len(text) if end < 0 else end


def _with_section_body(text, instance, class_name, body):
    start, end = _section_body_span(text, instance, class_name)
    return text[:start] + body + "\n" + text[end:]


def _section_words(text, instance, class_name):
    start, end = _section_body_span(text, instance, class_name)
    return text[start:end].split()


def _zero_block(count):
    return str(count) + " 0" * count + "\n"


def _format_real(value):
    return repr(float(value))


def check_exemplar_columns(inputs, names=None, allow_constant_inputs=False, what="training"):
    """Raises ValueError for an input column that is not finite, or constant over the rows."""
    array = np.asarray(inputs, dtype=np.float64)

    def name(column):
        label = names[column] if names is not None and column < len(names) else None
        return f"{column + 1} ({label})" if label else f"{column + 1}"

    finite = np.isfinite(array)
    if not finite.all():
        row, column = np.argwhere(~finite)[0]
        raise ValueError(f"input {name(column)} of {what} row {row + 1} is {array[row, column]}: "
                         "every input must be a finite number")
    if allow_constant_inputs or array.shape[0] == 0:
        return
    constant = [c for c in range(array.shape[1]) if np.all(array[:, c] == array[0, c])]
    if not constant:
        return
    shown = [name(c) for c in constant[:4]]
    if len(constant) > 4:
        listed = ", ".join(shown) + f" and {len(constant) - 4} more"
    else:
        listed = ", ".join(shown[:-1]) + (" and " if len(shown) > 1 else "") + shown[-1]
    verb = "is" if len(constant) == 1 else "are"
    raise ValueError(
        f"input{'s' if len(constant) > 1 else ''} {listed} {verb} constant over the "
        f"{array.shape[0]} {what} rows (input {constant[0] + 1} is always "
        f"{array[0, constant[0]]:.17g}); a constant input acts as a large extra bias and makes "
        "training diverge. Fill all 44 inputs with varying values (vesk.exemplars spreads lags "
        "of your series over them), or pass allow_constant_inputs=True to train anyway")


class Network:
    """A network of the library: kind "recall" computes only, "learning" also trains.

    Use it as a context manager, or call close(), to free it. Every library call that returns a
    result code other than 0 raises VeskError carrying that code.

    Arrays: inputs are (n, 44) (a single row may be given as (44,)), desired values (n,) or (n, 1);
    results are numpy arrays of float64.
    """

    def __init__(self, kind="learning", taps=1, memory=None):
        """taps and memory give a learning network's input memory: taps taps per input (1: no
        memory beyond the row) and the memory parameter of every input (one number, or 44),
        each above -1 and below 1. The taps come from a weight file written for them and the
        weights are drawn again (randomize); reset and randomize keep the memory parameters."""
        self._lib = _library.library()
        self._handle = None
        self._memory = None
        self._input_range_set = False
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
        if int(taps) != 1 or memory is not None:
            if number != LEARNING:
                raise ValueError("taps and memory shape a learning network")
            if not 1 <= int(taps) <= 1000:
                raise ValueError("taps must lie between 1 and 1000")
            if int(taps) != 1:
                self._set_taps(int(taps))
            if memory is not None:
                values = np.broadcast_to(np.asarray(memory, dtype=np.float64),
                                         (self.input_count,)).copy()
                if not np.all(np.abs(values) < 1.0):
                    raise ValueError("every memory parameter must lie above -1 and below 1")
                self._memory = values
                self._set_memory(values)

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
        """Draws new random weights (the memory parameters given to the network stay)."""
        self._call("randomizeWeights")
        if self._memory is not None:
            self._set_memory(self._memory)

    def reset(self):
        """Clears all activity and learning state and draws new weights (the memory parameters
        given to the network stay)."""
        self._call("resetNetwork")
        if self._memory is not None:
            self._set_memory(self._memory)

    # ---- the input memory, through weight files ----------------------------------------------

    def _text_round_trip(self, change):
        """Saves the network, changes the text and loads it back."""
        descriptor, path = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        try:
            self.save(path)
            with open(path, encoding="ascii") as handle:
                text = handle.read()
            with open(path, "w", encoding="ascii") as handle:
                handle.write(change(text))
            self.load(path)
        finally:
            os.remove(path)

    def _set_taps(self, taps):
        def change(text):
            words = _section_words(text, "inputAxon", "LaguarreAxon")
            channels = int(words[1]) * int(words[2])
            mu_end = 5 + int(words[4])
            hidden = int(_section_words(text, "hidden1Synapse", "FullSynapse")[0]) // (
                channels * int(words[0]))
            body = (f"{taps}\n{' '.join(words[1:3])} \n{words[3]} \n"
                    f"{' '.join(words[4:mu_end])} \n" + _zero_block(channels * taps))
            weights = _zero_block(channels * taps * hidden)
            text = _with_section_body(text, "inputAxon", "LaguarreAxon", body)
            text = _with_section_body(text, "hidden1Synapse", "FullSynapse", weights)
            text = _with_section_body(text, "hidden1SynapseBackprop", "BackFullSynapse", weights)
            return _with_section_body(text, "hidden1SynapseBackpropGradient", "Momentum", weights)

        self._text_round_trip(change)
        self._call("randomizeWeights")

    def _set_memory(self, memory):
        def change(text):
            words = _section_words(text, "inputAxon", "LaguarreAxon")
            count = int(words[4])
            body = (f"{words[0]} \n{' '.join(words[1:3])} \n{words[3]} \n{count}"
                    + "".join(" " + _format_real(mu) for mu in memory) + "\n"
                    + " ".join(words[5 + count:]) + " \n")
            return _with_section_body(text, "inputAxon", "LaguarreAxon", body)

        self._text_round_trip(change)

    def save_with_comment(self, path, comment):
        """Writes the complete state to a weight file with comment lines after the version line
        (where train writes its comment); the comment must not hold '#'."""
        descriptor, scratch = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        try:
            self.save(scratch)
            with open(scratch, encoding="ascii") as handle:
                text = handle.read()
        finally:
            os.remove(scratch)
        head = text.find("\n\n")
        if comment and head >= 0:
            text = text[:head + 2] + comment + text[head + 2:]
        temporary = f"{os.fspath(path)}.tmp-{os.getpid()}"
        with open(temporary, "w", encoding="ascii") as handle:
            handle.write(text)
        os.replace(temporary, path)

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

    def train(self, inputs, desired, epochs, cv_inputs=None, cv_desired=None, input_range=None,
              allow_constant_inputs=False, single_call=False):
        """Trains for epochs epochs and returns the TrainingHistory of the run.

        With cv_inputs and cv_desired, cross-validation runs after every epoch and the best cost
        is judged on it (cross_validation_enabled and save_best_weights_for_training are set for
        the call accordingly); otherwise on the training cost.

        input_range: (lo, hi), "auto", or None: "auto" unless input_norm_min or input_norm_max
        was set or input normalization is not computed. "auto" trains a copy of the network
        briefly with each range of PROBE_RANGES and keeps the best (as vesk train does).

        An input column that is not finite, or constant over the training rows, raises
        ValueError unless allow_constant_inputs is true (constant columns only).

        With save_best_weights, the weights of the epoch with the lowest judged cost among the
        epochs at which the run can be split without changing a weight update are saved to
        best_weights_path: the run is made of train calls that end at each of those epochs.
        single_call=True makes one library call and leaves the keeping to the library's own
        rule. Raises VeskError with the history attached as .history when training ran but the
        last best-weights save failed.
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
        if self._kind != LEARNING:
            code = self._lib.train(self._handle_or_raise(), int(epochs), rows, _pointer(array),
                                   _pointer(goal), *cv_arguments)
            check("train", code)
        check_exemplar_columns(array, allow_constant_inputs=allow_constant_inputs)
        if not np.all(np.isfinite(goal)):
            raise ValueError("every desired value must be a finite number")
        if with_cv:
            check_exemplar_columns(cv_array, allow_constant_inputs=True, what="cross-validation")
        self.cross_validation_enabled = with_cv
        self.save_best_weights_for_training = not with_cv
        if int(epochs) < 1:
            check("train", self._lib.train(self._handle_or_raise(), int(epochs), rows,
                                           _pointer(array), _pointer(goal), *cv_arguments))

        def call(network, count):
            code = network._lib.train(network._handle_or_raise(), int(count), rows,
                                      _pointer(array), _pointer(goal), *cv_arguments)
            if code not in (OK, NOT_SUPPORTED):
                check("train", code)
            return (code, network.cost_history,
                    network.cross_validation_cost_history if with_cv else np.zeros(0))

        probe = None
        chosen = None
        if input_range is None and not self._input_range_set and \
                self.auto_compute_input_normalization:
            input_range = "auto"
        if isinstance(input_range, str):
            if input_range != "auto":
                raise ValueError(f"input_range must be 'auto' or (lo, hi), got {input_range!r}")
            probe = self._probe_input_range(call, int(epochs), rows, with_cv)
            half = probe[_choose_probe(probe)][0]
            chosen = (-half, half)
        elif input_range is not None:
            chosen = (float(input_range[0]), float(input_range[1]))
        if chosen is not None:
            self._call("setInputNormMin", chosen[0])
            self._call("setInputNormMax", chosen[1])
        comment_range = (input_range_comment(chosen[0], chosen[1], probe is not None)
                         if chosen is not None else "")

        keeping = self.save_best_weights and not single_call
        if single_call:
            code, training, cross_validation = call(self, epochs)
            best_cost, best_epoch = self.best_cost, self.epoch_of_best_cost
            failed = code == NOT_SUPPORTED
        else:
            # The library's own saving is off while the program keeps the best weights itself.
            saving = self.save_best_weights
            self.save_best_weights = False
            path = self.best_weights_path if keeping else None
            aligned = update_aligned_epochs(rows)
            pieces, done, failed = [], 0, False
            kept_cost, kept_epoch = None, 0
            try:
                while done < epochs:
                    count = min(aligned, epochs - done) if keeping else epochs
                    code, training, cross_validation = call(self, count)
                    done += count
                    pieces.append((training, cross_validation))
                    judged = cross_validation if with_cv else training
                    if keeping and len(judged) and math.isfinite(judged[-1]) and (
                            kept_epoch == 0 or judged[-1] < kept_cost):
                        kept_cost, kept_epoch = float(judged[-1]), done
                        comment = ("// Saved During Cross Validation, Epoch " if with_cv
                                   else "// Saved During Training, Epoch ") + str(done)
                        if comment_range:
                            comment += "\n" + comment_range
                        try:
                            self.save_with_comment(path, comment)
                            failed = False
                        except OSError:
                            failed = True
            finally:
                self.save_best_weights = saving
            training = np.concatenate([piece[0] for piece in pieces])
            cross_validation = np.concatenate([piece[1] for piece in pieces])
            judged = cross_validation if with_cv else training
            best_epoch = best_check_epoch(judged, rows)
            best_cost = float(judged[best_epoch - 1]) if best_epoch else math.inf
        history = TrainingHistory(
            training=training, cross_validation=cross_validation if with_cv else None,
            best_cost=best_cost, epoch_of_best_cost=best_epoch, input_range=chosen, probe=probe)
        if failed:
            error = VeskError("train", NOT_SUPPORTED, self.best_weights_path)
            error.history = history
            raise error
        return history

    def _probe_input_range(self, call, epochs, rows, with_cv):
        """Trains a copy of this network briefly with each range of PROBE_RANGES; the
        (half width, cost, stable) of each run."""
        descriptor, start = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        count = probe_epochs(epochs, rows)
        runs = []
        try:
            self.save(start)
            for half in PROBE_RANGES:
                with Network("learning") as probe:
                    probe.load(start)
                    for name in ("auto_compute_input_normalization",
                                 "auto_compute_output_normalization",
                                 "normalize_input_by_channel", "normalize_output_by_channel",
                                 "output_norm_min", "output_norm_max"):
                        setattr(probe, name, getattr(self, name))
                    probe._call("setInputNormMin", -half)
                    probe._call("setInputNormMax", half)
                    probe.cross_validation_enabled = with_cv
                    probe.save_best_weights_for_training = not with_cv
                    _, training, cross_validation = call(probe, count)
                    runs.append(_judge_probe(half, training,
                                             cross_validation if with_cv else training))
        finally:
            os.remove(start)
        return runs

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
    input_norm_min = _real_property(
        "getInputNormMin", "setInputNormMin",
        "Lower end of the normalized input range (default -0.9; setting it turns off train's "
        "range probe).", marks="_input_range_set")
    input_norm_max = _real_property(
        "getInputNormMax", "setInputNormMax",
        "Upper end of the normalized input range (default 0.9; setting it turns off train's "
        "range probe).", marks="_input_range_set")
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
