"""The Network class: one network object of the library, driven with numpy arrays."""
from __future__ import annotations

import ctypes
import functools
import math
import numbers
import operator
import os
import re
import signal
import tempfile
import threading
import warnings
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _files, _library, _run
from .errors import NOT_SUPPORTED, VeskError, check

RECALL = 0
LEARNING = 1
_KINDS = {"recall": RECALL, "learning": LEARNING}

# Exports that Network.call refuses, and why: the handle belongs to the Network object.
_LIFE_CYCLE_EXPORTS = {
    "createNetwork": "a Network creates its network when it is constructed",
    "destroyNetwork": "close() destroys the network, and nothing may use the handle after it",
    "getVersionNumber": "it takes no network; vesk.version() reads it",
}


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
    input_range: Optional[Tuple[float, float]] = None
    probe: Optional[List[Tuple[float, float, bool]]] = field(default=None, repr=False)
    stopped_early: bool = False

    @property
    def still_improving(self) -> bool:
        """Whether the best epoch is the last one: more epochs may help."""
        return self.epoch_of_best_cost > 1 and self.epoch_of_best_cost == len(self.training)


@dataclass
class TrainingProgress:
    """What a progress callback of train is given after every chunk: epoch epochs of the run's
    epochs are done, cost is the training cost of the last one and cross_validation_cost its
    cross-validation cost (None without cross-validation). While the probe trains its ranges
    side by side, epoch is how far the slowest has come and both costs are NaN."""

    epoch: int
    epochs: int
    cost: float
    cross_validation_cost: Optional[float]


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


# What a training run does, for reading: the probe's ladder of ranges and the plan of its chunks.
# train itself runs in the run library (libvesk_run), the same code as the vesk program's.
PROBE_RANGES = (0.9, 0.5, 0.2, 0.1, 0.05)
EXEMPLARS_PER_UPDATE = 200


def update_aligned_epochs(rows: int) -> int:
    """The smallest epoch count after which rows rows end at a weight update."""
    return EXEMPLARS_PER_UPDATE // math.gcd(rows, EXEMPLARS_PER_UPDATE)


def plan_chunks(epochs: int, rows: int, chunk_epochs: Optional[int] = None) -> List[int]:
    """The epochs of each train call of a run, as vesk train plans them: every chunk but the last
    a multiple of update_aligned_epochs(rows), so that the weight updates are those of one call;
    by default about a hundredth of the run."""
    aligned = update_aligned_epochs(rows)
    if not chunk_epochs:
        target = max(1, (epochs + 99) // 100)
        chunk_epochs = min(-(-target // aligned) * aligned, max(epochs, aligned))
    elif chunk_epochs % aligned:
        raise ValueError(f"chunk_epochs must be a multiple of {aligned} for {rows} rows (the "
                         f"weights are updated every {EXEMPLARS_PER_UPDATE} exemplars)")
    return [min(chunk_epochs, epochs - done) for done in range(0, epochs, chunk_epochs)]


INT32_MIN, INT32_MAX, UINT32_MAX = -2**31, 2**31 - 1, 2**32 - 1
_INTEGER_RANGES = {_library.I32: (INT32_MIN, INT32_MAX), _library.U32: (0, UINT32_MAX),
                   _library.BOOL: (0, 255)}


def _integer(value: Any, name: str, low: int = INT32_MIN, high: int = INT32_MAX) -> int:
    """value as an int within [low, high]; a float only when it is a whole number."""
    try:
        number = operator.index(value)
    except TypeError:
        if isinstance(value, float) and value.is_integer():
            number = int(value)
        else:
            raise ValueError(f"{name} must be an integer, got {value!r}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must lie between {low} and {high}, got {number}")
    return number


def _check_integer_arguments(function: str, arguments: Sequence[Any]) -> None:
    """Refuses an int that the export's 32-bit (or byte) parameter would silently wrap."""
    for value, kind in zip(arguments, _library.PROTOTYPES.get(function, ())[1:]):
        limits = _INTEGER_RANGES.get(kind)
        if limits and isinstance(value, numbers.Integral) and not (
                limits[0] <= int(value) <= limits[1]):
            raise ValueError(f"{function}: {value} lies outside [{limits[0]}, {limits[1]}], the "
                             "range of its integer parameter")


PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _path_bytes(path: PathLike) -> bytes:
    """The path as the library reads it; a NUL would end it early, so it is refused."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError(f"the path {path!r} holds a NUL character")
    return encoded


_SECTION_INPUT_FILE = re.compile(rb"^#inputFile File[ \t\r]*$", re.M)
_SECTION_DESIRED_FILE = re.compile(rb"^#desiredFile File[ \t\r]*$", re.M)


def _normalization_sections(path: PathLike) -> Tuple[bool, bool]:
    """Whether the weight file carries input and output normalization coefficients."""
    try:
        with open(path, "rb") as handle:
            text = handle.read()
    except OSError:
        return (False, False)
    return (bool(_SECTION_INPUT_FILE.search(text)), bool(_SECTION_DESIRED_FILE.search(text)))


def _comment_lines(path: PathLike) -> str:
    """The comment lines of a weight file (after its version line, before its first section)."""
    try:
        with open(path, "rb") as handle:
            lines = handle.read().decode("ascii", "replace").splitlines()[1:]
    except OSError:
        return ""
    comment = []
    for line in lines:
        if line.startswith("#"):
            break
        if line.startswith("//"):
            comment.append(line)
    return "\n".join(comment)


class _InterruptBetweenCalls:
    """While training on the main thread, Ctrl-C is noted and raised as KeyboardInterrupt after
    the running library call, so the network keeps the weights of a whole call; a second Ctrl-C
    raises at once. A handler the program installed itself is left alone."""

    def __init__(self) -> None:
        self.pending = False
        self.previous: Any = None
        self.installed = False

    def __enter__(self) -> "_InterruptBetweenCalls":
        if threading.current_thread() is threading.main_thread() and \
                signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            self.previous = signal.signal(signal.SIGINT, self._note)
            self.installed = True
        return self

    def _note(self, signum: int, frame: Any) -> None:
        if self.pending:
            raise KeyboardInterrupt
        self.pending = True

    def check(self) -> None:
        if self.pending:
            self.pending = False
            raise KeyboardInterrupt

    def __exit__(self, *exception: Any) -> None:
        if self.installed:
            signal.signal(signal.SIGINT, self.previous)
        # A Ctrl-C noted during the last call still stops the program.
        if self.pending and exception[0] is None:
            self.pending = False
            raise KeyboardInterrupt


def _progress_bar(epochs: int) -> Any:
    try:
        from tqdm import tqdm
    except ImportError:
        warnings.warn("progress=True draws a bar with tqdm (Debian: python3-tqdm), which is not "
                      "installed; training without one", stacklevel=3)
        return None
    return tqdm(total=epochs, unit="epoch", desc="training")


def _unused_inputs(unused_inputs, count):
    if unused_inputs is None:
        return ()
    unused = tuple(sorted({_integer(i, "unused_inputs") for i in unused_inputs}))
    if unused and not 0 <= unused[0] <= unused[-1] < count:
        raise ValueError(f"unused_inputs must be input columns from 0 to {count - 1}")
    return unused


def _require_unused_zero(array, unused, what):
    for c in unused:
        rows = np.flatnonzero(array[:, c] != 0.0)
        if rows.size:
            raise ValueError(f"input {c + 1} of {what} row {rows[0] + 1} is "
                             f"{array[rows[0], c]!r}: an unused input carries no data and must "
                             "hold 0")


def check_exemplar_columns(inputs, names=None, allow_constant_inputs=False, what="training",
                           unused=()):
    """Raises ValueError for an input column that is not finite, or constant over the rows
    (unused inputs aside, which train holds at 0)."""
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
    constant = _run.constant_columns(np.ascontiguousarray(array), unused)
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


def _check_fit_settings(input_range: Any, output_range: Any, stopping: Any) -> None:
    """Refuses estimator settings that no fit could use."""
    def pair(value: Any, name: str) -> None:
        try:
            ends = [float(end) for end in value]
        except (TypeError, ValueError):
            ends = []
        if len(ends) != 2 or not all(math.isfinite(end) for end in ends):
            raise ValueError(f"{name} must be two finite numbers (lo, hi), got {value!r}")

    if input_range is not None and not (isinstance(input_range, str) and input_range == "auto"):
        if isinstance(input_range, str):
            raise ValueError(f"input_range must be 'auto' or (lo, hi), got {input_range!r}")
        pair(input_range, "input_range")
    if output_range is not None:
        pair(output_range, "output_range")
    if stopping is not None and not (isinstance(stopping, numbers.Real)
                                     and 0.0 < float(stopping) < 1.0):
        raise ValueError(f"stopping must be None or a fraction between 0 and 1, got {stopping!r}")


def _restored_network(params: Dict[str, Any], text: Optional[str],
                      history: Optional["TrainingHistory"]) -> "Network":
    """A network made again from its parameters and, when it held weights, its weight-file text
    (what pickle and copy.deepcopy give)."""
    network = Network(**params)
    try:
        if text is not None:
            descriptor, path = tempfile.mkstemp(prefix="vesk-weights-")
            os.close(descriptor)
            try:
                _files.write_file(path, text, "ascii")
                network.load(path)
            finally:
                os.remove(path)
        if history is not None:
            network.history_ = history
    except BaseException:
        network.close()
        raise
    return network


def _serialized(method: Callable) -> Callable:
    """Runs the method under the network's lock: one call at a time on one network."""

    @functools.wraps(method)
    def locked(self: "Network", *arguments: Any, **options: Any) -> Any:
        with self._lock:
            return method(self, *arguments, **options)

    return locked


class Network:
    """A network of the library: kind "recall" computes only, "learning" also trains.

    Use it as a context manager, or call close(), to free it. Every library call that returns a
    result code other than 0 raises VeskError carrying that code.

    Arrays: inputs are (n, 44) (a single row may be given as (44,)), desired values (n,) or (n, 1);
    results are numpy arrays of float64. A value that is not finite, or an array of another
    shape, raises ValueError naming the row and column.

    Threads: the calls on one network run one at a time (each network has a lock; close waits
    for the running call). Distinct networks run in parallel. The random generator is the
    calling thread's.

    Copies: copy.deepcopy and pickle give a new, independent network of the library made from
    the constructor's arguments (get_params) and, once the network holds weights of its own (it
    was fitted, trained or loaded), its complete state as weight-file text, and the history_ of
    its fit. Settings that no weight file carries (best_weights_path, save_best_weights, the
    cross-validation flags) start at their defaults, except those the constructor's arguments
    set. copy.copy is refused: a shallow copy would share the network of the library.

    As an estimator (scikit-learn's conventions, without needing it): fit(X, y) draws new
    weights and trains epochs epochs, predict(X) responds, score(X, y) is the R^2 of the
    predictions, get_params and set_params read and change every constructor argument, so that
    scikit-learn's clone, GridSearchCV (also with n_jobs) and cross_val_score work.
    """

    _estimator_type = "regressor"

    def __init__(self, kind: Union[str, int] = "learning", taps: int = 1,
                 memory: Optional[ArrayLike] = None, seed: Optional[int] = None,
                 epochs: Optional[int] = 1000,
                 input_range: Union[None, str, Tuple[float, float]] = None,
                 output_range: Optional[Tuple[float, float]] = None,
                 stopping: Optional[float] = None, allow_constant_inputs: bool = False) -> None:
        """taps and memory give a learning network's input memory: taps taps per input (1: the
        Laguerre memory's first tap alone, which is the input filtered by the memory parameter
        and equal to it only with parameter 0) and the memory parameter of every input (one
        number, or 44), each above -1 and below 1. Training does not change the memory
        parameters: choose them, or search them (set_params, GridSearchCV). The taps come from a
        weight file written for them and the weights are drawn again (randomize); reset and
        randomize keep the memory parameters.

        seed: with it, the network seeds the calling thread's random generator with seed right
        before it draws weights (here, and in every reset, randomize and fit), so its weights
        do not depend on what else drew numbers on the thread; without it the draws continue the
        thread's generator (see seed()).

        What fit does (train's arguments of the same names where train has them): epochs, the
        epochs it trains (None: as train without epochs); input_range, None, "auto" or (lo, hi), as for train; output_range,
        (lo, hi) for the normalized desired values, set at once (None: the default -0.9, 0.9);
        stopping, None to train on every row and keep the last weights, or a fraction F between
        0 and 1: the last F of fit's rows (rounded, at least one) are held out for
        cross-validation (or fit's cv_inputs and cv_desired are, when given) and fit ends with
        the weights of the epoch with the lowest cross-validation cost among those train can keep
        (see train); allow_constant_inputs, as for train."""
        self._params: Dict[str, Any] = {
            "kind": kind, "taps": taps, "memory": memory, "seed": seed, "epochs": epochs,
            "input_range": input_range, "output_range": output_range, "stopping": stopping,
            "allow_constant_inputs": allow_constant_inputs}
        _check_fit_settings(input_range, output_range, stopping)
        self._lock = threading.RLock()
        self._lib = _library.library()
        self._handle: Optional[ctypes.c_void_p] = None
        self._memory: Optional[np.ndarray] = None
        self._memory_argument = memory
        self._input_range_set = False
        self._output_range_set = False
        # Whether the coefficients in the network are those its weights were trained with (from
        # a weight file, or from a train call): train keeps them unless told otherwise.
        self._kept_input_normalization = False
        self._kept_output_normalization = False
        # Whether the weights are more than the constructor's arguments make (a copy keeps them).
        self._holds_weights = False
        # The comment lines that say where the weights come from (see _start_comment), and the
        # seed of the weights drawn last and of a seed() call not yet followed by a draw.
        self._provenance: Optional[str] = None
        self._origin_seed: Optional[int] = None
        self._pending_seed: Optional[int] = None
        # The costs of the last train call of the last run (None before one, or after the
        # network's own train export was called since).
        self._last_call: Optional[Tuple[np.ndarray, Optional[np.ndarray], int]] = None
        if isinstance(kind, str):
            if kind not in _KINDS:
                raise ValueError(f"unknown network kind {kind!r}; use 'recall' or 'learning'")
            kind = _KINDS[kind]
        number = _integer(kind, "kind")  # other numbers go to the library, which names its answer
        self._seed = None if seed is None else _integer(seed, "seed", INT32_MIN, UINT32_MAX)
        self.epochs = None if epochs is None else _integer(epochs, "epochs", 1)
        self._taps = _integer(taps, "taps")
        handle = ctypes.c_void_p()
        check("createNetwork", self._lib.createNetwork(ctypes.byref(handle), number))
        self._handle = handle
        self._kind = number
        inputs, outputs = ctypes.c_int32(), ctypes.c_int32()
        self._call("getInputOutputInfo", ctypes.byref(inputs), ctypes.byref(outputs))
        self.input_count = inputs.value
        self.output_count = outputs.value
        if self._taps != 1 or memory is not None:
            if number != LEARNING:
                raise ValueError("taps and memory shape a learning network")
            if not 1 <= self._taps <= 1000:
                raise ValueError("taps must lie between 1 and 1000")
            if self._taps != 1:
                self._set_taps(self._taps)
        memory_values = None if memory is None else self._memory_values(memory)
        # As vesk train prepares a network: taps, then the seeded reset, then the memory.
        if self._seed is not None and number == LEARNING:
            self._draw("resetNetwork")
        if memory_values is not None:
            self._memory = memory_values
            self._set_memory(memory_values)
        if output_range is not None:
            if number != LEARNING:
                raise ValueError("output_range is a setting of a learning network")
            self._set_output_range(output_range)

    def _set_output_range(self, output_range: Optional[Tuple[float, float]]) -> None:
        low, high = (-0.9, 0.9) if output_range is None else output_range
        self.output_norm_min, self.output_norm_max = float(low), float(high)

    def _memory_values(self, memory: ArrayLike) -> np.ndarray:
        values = np.broadcast_to(np.asarray(memory, dtype=np.float64),
                                 (self.input_count,)).copy()
        if not np.all(np.abs(values) < 1.0):
            raise ValueError("every memory parameter must lie above -1 and below 1")
        return values

    @classmethod
    def from_file(cls, path: PathLike, kind: Union[str, int] = "recall") -> "Network":
        """A new network of the kind with the weight file loaded. A learning network made so
        keeps the file's normalization when it trains on (as vesk train --init does)."""
        network = cls(kind)
        try:
            network.load(path)
        except BaseException:
            network.close()
            raise
        return network

    # ---- life cycle -------------------------------------------------------------------------

    def close(self) -> None:
        """Destroys the network, after the call running on another thread has returned;
        further calls raise ValueError."""
        with self._lock:
            if self._handle is not None:
                self._lib.destroyNetwork(self._handle)
                self._handle = None

    def __enter__(self) -> "Network":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None) is not None and hasattr(self, "_lock"):
            self.close()

    def __copy__(self) -> "Network":
        raise TypeError("a vesk.Network owns a network of the library and cannot be copied "
                        "shallowly; copy.deepcopy or pickle make a new one with the same state")

    def __deepcopy__(self, memo: Any) -> "Network":
        restore, arguments = self.__reduce_ex__(4)
        return restore(*arguments)

    def __reduce_ex__(self, protocol: Any) -> Any:
        with self._lock:
            params = self.get_params()
            text = None
            if self._holds_weights:
                descriptor, path = tempfile.mkstemp(prefix="vesk-weights-")
                os.close(descriptor)
                try:
                    text = self._saved_text(path)
                finally:
                    os.remove(path)
            return (_restored_network, (params, text, getattr(self, "history_", None)))

    @property
    def kind(self) -> str:
        """"recall" or "learning"."""
        return "learning" if self._kind == LEARNING else "recall"

    @property
    def closed(self) -> bool:
        """Whether close() has destroyed the network."""
        return self._handle is None

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else f"{self.input_count} inputs"
        return f"<vesk.Network {self.kind}, {state}>"

    def call(self, function: str, *arguments: Any) -> int:
        """Calls an exported function by name with this network's handle first, as a C host
        would (ctypes arguments), and raises VeskError for a result code other than 0. Meant for
        exports that have no method here, such as the reserved ones. The exports that create or
        destroy a network, and getVersionNumber (which takes no handle; see vesk.version), raise
        ValueError: the constructor and close() own the network's life."""
        if function in _LIFE_CYCLE_EXPORTS:
            raise ValueError(f"{function} cannot be called through Network.call: "
                             f"{_LIFE_CYCLE_EXPORTS[function]}")
        return self._call(function, *arguments)

    def _invoke(self, function: str, *arguments: Any) -> int:
        """The result code of the export, called under the lock."""
        _check_integer_arguments(function, arguments)
        with self._lock:
            if function == "train":
                self._last_call = None
            if self._handle is None:
                raise ValueError("the network is closed")
            return getattr(self._lib, function)(self._handle, *arguments)

    def _call(self, function: str, *arguments: Any) -> int:
        code = self._invoke(function, *arguments)
        check(function, code)
        return code

    def _draw(self, function: str) -> None:
        with self._lock:
            if self._seed is not None:
                self._call("seedRandom", self._seed & UINT32_MAX)
            self._call(function)
            # The seed these weights were drawn from, when this network knows it.
            self._origin_seed = self._seed if self._seed is not None else self._pending_seed
            self._pending_seed = None

    # ---- weights ------------------------------------------------------------------------------

    @_serialized
    def load(self, path: PathLike) -> "Network":
        """Reads a weight file into the network (sections read before a failure stay). The
        normalization coefficients of the file are kept by train (see train)."""
        self._call("loadWeights", _path_bytes(path))
        self._kept_input_normalization, self._kept_output_normalization = \
            _normalization_sections(path)
        self._provenance = _comment_lines(path)
        self._holds_weights = True
        return self

    def save(self, path: PathLike) -> None:
        """Writes the complete state to a weight file."""
        self._call("saveWeights", _path_bytes(path))

    @_serialized
    def randomize(self) -> None:
        """Draws new random weights (the memory parameters given to the network stay)."""
        self._draw("randomizeWeights")
        self._forget_normalization()
        if self._memory is not None:
            self._set_memory(self._memory)

    @_serialized
    def reset(self) -> None:
        """Clears all activity and learning state and draws new weights (the memory parameters
        given to the network stay)."""
        self._draw("resetNetwork")
        self._forget_normalization()
        if self._memory is not None:
            self._set_memory(self._memory)

    def _forget_normalization(self) -> None:
        # New weights: the next train computes the coefficients afresh, and they have no history.
        self._kept_input_normalization = self._kept_output_normalization = False
        self._provenance = None

    # ---- the input memory, through weight files ----------------------------------------------

    @_serialized
    def _text_round_trip(self, change: Callable[[str], str]) -> None:
        """Saves the network, changes the text and loads it back."""
        descriptor, path = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        try:
            text = self._saved_text(path)
            _files.write_file(path, change(text), "ascii")
            self._call("loadWeights", _path_bytes(path))
        finally:
            os.remove(path)

    def _saved_text(self, path: str) -> str:
        """The weight file's text as saveWeights writes it to path."""
        self.save(path)
        with open(path, encoding="ascii") as handle:
            return handle.read()

    def _set_taps(self, taps: int) -> None:
        self._text_round_trip(lambda text: _run.text_with_taps(text, taps))
        self._draw("randomizeWeights")

    def _set_memory(self, memory: np.ndarray) -> None:
        self._text_round_trip(lambda text: _run.text_with_memory(text, memory))

    @_serialized
    def save_with_comment(self, path: PathLike, comment: str) -> None:
        """Writes the complete state to a weight file with comment lines after the version line
        (where train writes its comment); the comment must not hold '#'."""
        descriptor, scratch = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        try:
            text = self._saved_text(scratch)
        finally:
            os.remove(scratch)
        head = text.find("\n\n")
        if comment and head >= 0:
            text = text[:head + 2] + comment + text[head + 2:]
        _files.write_file(path, text, "ascii")

    def seed(self, seed: int) -> None:
        """Seeds the calling thread's random generator (learning network); the next draws on
        this thread (reset, randomize) continue from it. Network(seed=...) instead seeds right
        before each of the network's own draws. The next draw of this network records the seed
        as where its weights come from (train writes it in the weight files' comment), so draw
        with no other network in between."""
        value = _integer(seed, "seed", INT32_MIN, UINT32_MAX) & UINT32_MAX
        self._call("seedRandom", value)
        self._pending_seed = value

    # ---- recall -------------------------------------------------------------------------------

    def _inputs(self, inputs: ArrayLike, what: str = "") -> np.ndarray:
        array = np.ascontiguousarray(inputs, dtype=np.float64)
        if array.ndim == 1 and array.size == self.input_count:
            array = array.reshape(1, self.input_count)
        if array.ndim != 2 or array.shape[1] != self.input_count:
            raise ValueError(f"{what + ' ' if what else ''}inputs must have {self.input_count} "
                             f"columns, got shape {np.shape(inputs)}")
        if array.shape[0] > INT32_MAX:
            raise ValueError(f"at most {INT32_MAX} rows fit one library call")
        finite = np.isfinite(array)
        if not finite.all():
            row, column = np.argwhere(~finite)[0]
            raise ValueError(f"input {column + 1} of {what + ' ' if what else ''}row {row + 1} is "
                             f"{array[row, column]}: every input must be a finite number")
        return array

    def _desired(self, desired: ArrayLike, rows: int, what: str = "") -> np.ndarray:
        array = np.ascontiguousarray(desired, dtype=np.float64)
        if array.shape not in ((rows * self.output_count,), (rows, self.output_count)):
            raise ValueError(f"{rows} {what + ' ' if what else ''}input rows need desired values "
                             f"of shape ({rows},) or ({rows}, {self.output_count}), got shape "
                             f"{np.shape(desired)}")
        array = array.reshape(-1)
        finite = np.isfinite(array)
        if not finite.all():
            index = int(np.argmin(finite))
            raise ValueError(f"the desired value of {what + ' ' if what else ''}row "
                             f"{index // self.output_count + 1} is {array[index]}: every desired "
                             "value must be a finite number")
        return array

    def respond(self, inputs: ArrayLike) -> np.ndarray:
        """The outputs for the input rows, shape (n,). The network's memory carries over from
        row to row and from call to call."""
        array = self._inputs(inputs)
        self._handle_or_raise()
        outputs = np.zeros(array.shape[0] * self.output_count)
        if array.shape[0]:
            self._call("getResponse", array.shape[0], _pointer(array), _pointer(outputs))
        return outputs

    def sensitivity(self, inputs: ArrayLike, dither: float = 0.1) -> np.ndarray:
        """For each input, the summed absolute output change over the rows when dither is added
        to that normalized input; shape (44,)."""
        array = self._inputs(inputs)
        if not math.isfinite(dither):
            raise ValueError(f"dither must be a finite number, got {dither}")
        matrix = np.zeros(self.input_count * self.output_count)
        start = _pointer(matrix)
        self._call("getSensitivity", array.shape[0], _pointer(array), ctypes.byref(start),
                   float(dither))
        return matrix.reshape(self.input_count, self.output_count)[:, 0].copy()

    def input_search(self, start: ArrayLike, desired: Union[float, ArrayLike],
                     tolerance: float = 1e-6) -> np.ndarray:
        """An input row, searched from start, whose output is desired (learning network)."""
        row = self._inputs(start)
        if row.shape[0] != 1:
            raise ValueError("start must be one input row")
        goal = self._desired(np.reshape(desired, -1), 1)
        result = np.zeros(self.input_count)
        self._call("getInput", _pointer(row), _pointer(goal), float(tolerance), _pointer(result))
        return result

    # ---- training -----------------------------------------------------------------------------

    def train(self, inputs: ArrayLike, desired: ArrayLike, epochs: Optional[int] = None,
              cv_inputs: Optional[ArrayLike] = None, cv_desired: Optional[ArrayLike] = None,
              input_range: Union[None, str, Tuple[float, float]] = None,
              allow_constant_inputs: bool = False, single_call: bool = False,
              progress: Union[None, bool, Callable[[TrainingProgress], Any]] = None,
              chunk_epochs: Optional[int] = None,
              unused_inputs: Optional[Sequence[int]] = None,
              patience: Optional[int] = None) -> TrainingHistory:
        """Trains for epochs epochs and returns the TrainingHistory of the run. Without epochs,
        as vesk train without --epochs: at most 20000 epochs, and with cross-validation a
        patience of 2000 epochs unless patience is given.

        With cv_inputs and cv_desired, cross-validation runs after every epoch and the best cost
        is judged on it (cross_validation_enabled and save_best_weights_for_training are set for
        the call accordingly); otherwise on the training cost.

        input_range: (lo, hi), "auto", or None. None keeps the normalization coefficients the
        network's weights were trained with: those of a loaded weight file (as vesk train
        --init does) or of an earlier train call, unless input_norm_min or input_norm_max was
        set since, or reset or randomize drew new weights; otherwise None is "auto" unless
        input_norm_min or input_norm_max was set or input normalization is not computed. "auto"
        trains a copy of the network with each range of PROBE_RANGES as this call would train
        (its epochs and patience; side by side), judges each at its best epoch, and keeps the
        narrowest whose cost lies within half a standard error of the lowest (as vesk train
        does; the run library's probe): the chosen range's training is the call's. The output
        coefficients of a loaded file are kept likewise unless output_norm_min or
        output_norm_max was set.

        An input or desired value that is not finite raises ValueError naming its row and
        column; so does an input column constant over the training rows, unless
        allow_constant_inputs is true.

        unused_inputs: input columns (counted from 0) that carry no data, such as those
        exemplars(lags=N) fills (Exemplars.unused); each must hold 0, and train holds it at 0
        after normalization (input scale and offset 0; the run library computes the others'
        coefficients as the library would) whenever train sets, probes or computes the input
        range, so it cannot move the output.

        The epochs run as a series of library calls (chunks) that end where a weight update
        ends, so the weights are exactly those of one call: every chunk but the last is a
        multiple of update_aligned_epochs(rows) epochs (chunk_epochs, by default about a
        hundredth of the run). After every chunk progress, a callable, is given a
        TrainingProgress; progress=True draws a bar with tqdm when it is installed. Ctrl-C, or
        a KeyboardInterrupt raised by progress, stops the run after the chunk: the network keeps
        that chunk's weights and KeyboardInterrupt is raised with the history so far as
        .history. The calls of other threads on this network wait until train returns.

        patience: with cross-validation, the run ends after the first chunk that ends patience
        epochs or more after the best epoch so far (TrainingHistory.stopped_early says so);
        None or 0 trains every epoch. TrainingHistory.still_improving says when the best epoch
        is the last one.

        With save_best_weights, the weights of the epoch with the lowest judged cost among the
        epochs at which the run can be split without changing a weight update are saved to
        best_weights_path: the run library keeps them in memory and writes the file at the
        end, at a stop and at most every 5 seconds.
        single_call=True makes one library call (no progress, no stop between chunks) and
        leaves the keeping to the library's own rule. Raises VeskError with the history attached
        as .history when training ran but the last best-weights save failed.
        """
        if epochs is None:
            epochs = _run.DEFAULT_EPOCHS
            if patience is None and (cv_inputs is not None or cv_desired is not None):
                patience = _run.DEFAULT_PATIENCE
        epochs = _integer(epochs, "epochs")
        array = self._inputs(inputs, "training")
        rows = array.shape[0]
        goal = self._desired(desired, rows, "training")
        with_cv = cv_inputs is not None or cv_desired is not None
        if with_cv:
            if cv_inputs is None or cv_desired is None:
                raise ValueError("cross-validation needs both cv_inputs and cv_desired")
            cv_array = self._inputs(cv_inputs, "cross-validation")
            cv_goal = self._desired(cv_desired, cv_array.shape[0], "cross-validation")
            cv_arguments = (cv_array.shape[0], _pointer(cv_array), _pointer(cv_goal))
            cv_arrays: Optional[Tuple[np.ndarray, np.ndarray]] = (cv_array, cv_goal)
        else:
            cv_arguments = (0, None, None)
            cv_arrays = None
        with self._lock:
            if self._kind != LEARNING:
                check("train", self._invoke("train", epochs, rows, _pointer(array),
                                            _pointer(goal), *cv_arguments))
            if rows == 0:
                raise ValueError("train needs at least one training row")
            unused = _unused_inputs(unused_inputs, self.input_count)
            _require_unused_zero(array, unused, "training")
            if with_cv:
                _require_unused_zero(cv_array, unused, "cross-validation")
            check_exemplar_columns(array, allow_constant_inputs=allow_constant_inputs,
                                   unused=unused)
            if epochs < 1:
                check("train", self._invoke("train", epochs, rows, _pointer(array),
                                            _pointer(goal), *cv_arguments))
            chunk = 0 if single_call or chunk_epochs is None else _integer(
                chunk_epochs, "chunk_epochs", 1)
            with _InterruptBetweenCalls() as interrupt:
                return self._train_run(epochs, array, goal, cv_arrays, input_range, single_call,
                                       chunk, progress, interrupt, unused,
                                       0 if patience is None else _integer(patience, "patience",
                                                                           0))

    def _train_run(self, epochs: int, inputs: np.ndarray, desired: np.ndarray,
                   cv_arrays: Optional[Tuple[np.ndarray, np.ndarray]],
                   input_range: Union[None, str, Tuple[float, float]], single_call: bool,
                   chunk: int, progress: Union[None, bool, Callable[[TrainingProgress], Any]],
                   interrupt: _InterruptBetweenCalls,
                   unused: Sequence[int] = (), patience: int = 0) -> TrainingHistory:
        """The run, by the run library: this network goes there as its weight-file text with the
        settings the text does not carry, and comes back the same way."""
        with_cv = cv_arrays is not None
        self.cross_validation_enabled = with_cv
        self.save_best_weights_for_training = not with_cv
        auto_input = self.auto_compute_input_normalization
        auto_output = self.auto_compute_output_normalization
        keep_input = (input_range is None and auto_input and self._kept_input_normalization
                      and not self._input_range_set)
        keep_output = (auto_output and self._kept_output_normalization
                       and not self._output_range_set)
        if input_range is None and not keep_input and not self._input_range_set and auto_input:
            input_range = "auto"

        run = _run.TrainingRun()
        try:
            if isinstance(input_range, str):
                if input_range != "auto":
                    raise ValueError(f"input_range must be 'auto' or (lo, hi), got "
                                     f"{input_range!r}")
                run.set(_run.INPUT_MODE, _run.RANGE_PROBE)
            elif input_range is not None:
                low, high = float(input_range[0]), float(input_range[1])
                if not (math.isfinite(low) and math.isfinite(high)):
                    raise ValueError(f"input_range must be two finite numbers, got "
                                     f"{input_range!r}")
                run.set(_run.INPUT_MODE, _run.RANGE_SET)
                run.set_real(_run.INPUT_LOW, low)
                run.set_real(_run.INPUT_HIGH, high)
            elif keep_input:
                run.set(_run.INPUT_MODE, _run.RANGE_KEEP)
            if keep_output:
                run.set(_run.OUTPUT_MODE, _run.RANGE_KEEP)
            run.set(_run.EPOCHS, epochs)
            run.set(_run.CHUNK_EPOCHS, chunk)
            run.set(_run.PATIENCE, patience)
            run.set(_run.SINGLE_CALL, 1 if single_call else 0)
            run.set(_run.ALLOW_CONSTANT_INPUTS, 1)  # checked above, with this package's words
            run.set_unused_inputs(unused)
            for setting, value in ((_run.AUTO_INPUT, auto_input), (_run.AUTO_OUTPUT, auto_output),
                                   (_run.INPUT_BY_CHANNEL, self.normalize_input_by_channel),
                                   (_run.OUTPUT_BY_CHANNEL, self.normalize_output_by_channel)):
                run.set(setting, 1 if value else 0)
            for setting, value in ((_run.INPUT_NORM_MIN, self.input_norm_min),
                                   (_run.INPUT_NORM_MAX, self.input_norm_max),
                                   (_run.OUTPUT_NORM_MIN, self.output_norm_min),
                                   (_run.OUTPUT_NORM_MAX, self.output_norm_max),
                                   (_run.BEST_COST, self.best_cost)):
                run.set_real(setting, value)
            if self.save_best_weights:
                run.set_text(_run.BEST_PATH, _path_bytes(self.best_weights_path))
            run.set_text(_run.START_TEXT, self._text().encode("ascii"))
            run.set_text(_run.START_COMMENT, self._start_comment().encode("ascii"))
            run.set_exemplars(_run.TRAINING_PART, inputs, desired)
            if with_cv:
                run.set_exemplars(_run.CROSS_VALIDATION_PART, *cv_arrays)
            if run.check() == _run.STATUS_BAD_CHUNK:
                aligned = run.integer(_run.ALIGNED_EPOCHS)
                raise ValueError(f"chunk_epochs must be a multiple of {aligned} for "
                                 f"{inputs.shape[0]} rows (the weights are updated every "
                                 f"{EXEMPLARS_PER_UPDATE} exemplars)")

            bar = _progress_bar(epochs) if progress is True else None
            report = progress if callable(progress) else None
            raised: List[BaseException] = []
            shown = [0]

            def after_chunk(epoch: int, total: int, cost: float, cv_cost: float) -> int:
                # Exceptions cannot cross the library: one raised here stops the run and is
                # raised again when the run has returned.
                try:
                    if epoch > 0:
                        state = TrainingProgress(epoch, total, cost,
                                                 cv_cost if with_cv else None)
                        if bar is not None:
                            bar.update(epoch - shown[0])
                            if not math.isnan(state.cost):  # the probe's ranges report none
                                bar.set_postfix(cost=f"{state.cost:.4g}", refresh=False)
                        shown[0] = epoch
                        if report is not None:
                            report(state)
                    interrupt.check()
                except BaseException as error:  # noqa: B902 - handed back after the call
                    raised.append(error)
                    return 1
                return 0

            run.set_progress(after_chunk)
            try:
                outcome = run.train()
            finally:
                if bar is not None:
                    bar.close()
        finally:
            run.close()

        self._load_text(outcome.final_text)
        self._holds_weights = True
        self._provenance = outcome.provenance
        self._kept_input_normalization |= auto_input
        self._kept_output_normalization |= auto_output
        if outcome.input_range is not None:
            self._call("setInputNormMin", outcome.input_range[0])
            self._call("setInputNormMax", outcome.input_range[1])
        self._call("setBestCost", outcome.library_best_cost)
        if single_call:
            best_cost, best_epoch = outcome.library_best_cost, outcome.library_epoch_of_best
        else:
            best_epoch = outcome.best_epoch
            best_cost = outcome.best_cost if best_epoch else math.inf
        result = TrainingHistory(
            training=outcome.training,
            cross_validation=outcome.cross_validation if with_cv else None,
            best_cost=best_cost, epoch_of_best_cost=best_epoch, input_range=outcome.input_range,
            probe=outcome.probe, stopped_early=outcome.stopped_early)
        # What the library recorded in the run's last train call, as if this network had made it.
        last = outcome.last_call_epochs
        self._last_call = (outcome.training[len(outcome.training) - last:],
                           outcome.cross_validation[len(outcome.cross_validation) - last:]
                           if with_cv else None, outcome.library_epoch_of_best)
        if raised or outcome.status == _run.STATUS_STOPPED:
            stop = raised[0] if raised else KeyboardInterrupt()
            stop.history = result  # type: ignore[attr-defined]
            raise stop
        if outcome.status == _run.STATUS_CANNOT_WRITE_BEST:
            error = VeskError("train", NOT_SUPPORTED, self.best_weights_path)
            error.history = result  # type: ignore[attr-defined]
            raise error
        if outcome.status == _run.STATUS_BAD_START:
            check("loadWeights", outcome.start_code)
        return result

    def _start_comment(self) -> str:
        """Where the weights come from, as a weight file's comment lines say it: those of the
        file loaded or of the last run, else the seed the weights were drawn from."""
        if self._provenance is not None:
            return self._provenance
        return "" if self._origin_seed is None else (
            f"// trained 0 epochs in all, from seed {self._origin_seed & UINT32_MAX}")

    def _text(self) -> str:
        """The network as its weight file's text."""
        descriptor, path = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        try:
            return self._saved_text(path)
        finally:
            os.remove(path)

    def _load_text(self, text: str) -> None:
        """Loads a weight file's text into the network (its normalization is not marked kept)."""
        descriptor, path = tempfile.mkstemp(prefix="vesk-weights-")
        os.close(descriptor)
        try:
            _files.write_file(path, text, "ascii")
            self._call("loadWeights", _path_bytes(path))
        finally:
            os.remove(path)

    # ---- as an estimator -----------------------------------------------------------------------

    def get_params(self, deep: bool = True) -> Dict[str, Any]:
        """The constructor's arguments as they were given (or set by set_params): kind, taps,
        memory, seed, epochs, input_range, output_range, stopping, allow_constant_inputs."""
        params = dict(self._params)
        if self.epochs != params["epochs"]:
            params["epochs"] = self.epochs  # an attribute that may be set directly
        return params

    @_serialized
    def set_params(self, **params: Any) -> "Network":
        """Changes constructor arguments: taps, memory and output_range shape the network at
        once (new taps draw new weights), seed applies to the next draws, the others to the next
        fit; the kind stays."""
        unknown = set(params) - set(self._params)
        if unknown:
            raise ValueError(f"unknown parameter {sorted(unknown)[0]!r}; Network takes "
                             f"{', '.join(self._params)}")
        if "kind" in params and params["kind"] not in (self.kind, self._kind):
            raise ValueError("the kind of a network cannot change; make a new Network")
        merged = dict(self._params, **params)
        _check_fit_settings(merged["input_range"], merged["output_range"], merged["stopping"])
        if "epochs" in params:
            self.epochs = None if params["epochs"] is None else _integer(params["epochs"],
                                                                           "epochs", 1)
        if "seed" in params:
            self._seed = (None if params["seed"] is None
                          else _integer(params["seed"], "seed", INT32_MIN, UINT32_MAX))
        shaping = {"taps", "memory"} & set(params)
        if params.get("output_range") is not None:
            shaping.add("output_range")
        if shaping and self._kind != LEARNING:
            raise ValueError(f"{' and '.join(sorted(shaping))} shape a learning network")
        if "memory" in params:
            values = (None if params["memory"] is None
                      else self._memory_values(params["memory"]))
            self._memory_argument = params["memory"]
        if "taps" in params and _integer(params["taps"], "taps") != self._taps:
            taps = _integer(params["taps"], "taps")
            if not 1 <= taps <= 1000:
                raise ValueError("taps must lie between 1 and 1000")
            self._set_taps(taps)
            self._taps = taps
            self._forget_normalization()
        if "memory" in params:
            self._memory = values
            if values is not None:
                self._set_memory(values)
        if ("output_range" in params and self._kind == LEARNING
                and params["output_range"] is not self._params["output_range"]):
            self._set_output_range(params["output_range"])
        self._params.update(params)
        return self

    @_serialized
    def fit(self, inputs: ArrayLike, desired: ArrayLike, **train_options: Any) -> "Network":
        """Draws new weights (reset) and trains epochs epochs with the constructor's settings;
        the options go to train (such as cv_inputs, cv_desired, progress) and may override
        epochs, input_range, allow_constant_inputs and stopping for this fit. The TrainingHistory
        is history_."""
        self.reset()
        options = {"input_range": self._params["input_range"],
                   "allow_constant_inputs": self._params["allow_constant_inputs"]}
        options.update(train_options)
        epochs = options.pop("epochs", self.epochs)
        stopping = options.pop("stopping", self._params["stopping"])
        if stopping is None:
            self.history_ = self.train(inputs, desired, epochs, **options)
            return self
        _check_fit_settings(None, None, stopping)
        if options.get("cv_inputs") is None and options.get("cv_desired") is None:
            inputs = self._inputs(inputs, "training")
            rows = inputs.shape[0]
            desired = self._desired(desired, rows, "training")
            held = int(stopping * rows + 0.5)
            if not 1 <= held < rows:
                raise ValueError(f"stopping={stopping} of {rows} rows leaves no "
                                 f"{'cross-validation' if held < 1 else 'training'} rows")
            options["cv_inputs"], options["cv_desired"] = inputs[rows - held:], desired[
                rows - held:]
            inputs, desired = inputs[:rows - held], desired[:rows - held]
        # The best weights go to a scratch file and come back when the run is over.
        path, saving = self.best_weights_path, self.save_best_weights
        scratch = tempfile.mkdtemp(prefix="vesk-fit-")
        best = os.path.join(scratch, "best.wts")
        try:
            self.best_weights_path, self.save_best_weights = best, True
            self.history_ = self.train(inputs, desired, epochs, **options)
            if os.path.exists(best):
                self.load(best)
        finally:
            self.best_weights_path, self.save_best_weights = path, saving
            if os.path.exists(best):
                os.remove(best)
            os.rmdir(scratch)
        return self

    def predict(self, inputs: ArrayLike) -> np.ndarray:
        """The outputs for the input rows, shape (n,) (respond)."""
        return self.respond(inputs)

    def score(self, inputs: ArrayLike, desired: ArrayLike) -> float:
        """The coefficient of determination R^2 of the predictions: 1 - (sum of squared errors)
        / (sum of squared deviations of desired from its mean)."""
        predicted = self.predict(inputs)
        actual = self._desired(desired, predicted.shape[0] // self.output_count)
        residual = float(np.sum((actual - predicted) ** 2))
        total = float(np.sum((actual - actual.mean()) ** 2))
        return 1.0 - residual / total if total else (1.0 if residual == 0 else -math.inf)

    # ---- state ----------------------------------------------------------------------------------

    def _handle_or_raise(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the network is closed")
        return self._handle

    @_serialized
    def _costs(self, function: str) -> np.ndarray:
        if self._last_call is not None:
            costs = self._last_call[0 if function == "getCostData" else 1]
            if costs is None:
                check(function, NOT_SUPPORTED)  # nothing recorded, as the library answers
            return costs.copy()
        epochs = self.epochs_trained
        costs = np.zeros(epochs)
        if epochs == 0:
            return costs
        self._call(function, _pointer(costs))
        return costs

    @property
    def cost_history(self) -> np.ndarray:
        """The training cost of every epoch recorded by the last library train call (train runs
        as several; its TrainingHistory holds the whole run)."""
        return self._costs("getCostData")

    @property
    def cross_validation_cost_history(self) -> np.ndarray:
        """The cross-validation cost of every epoch recorded by the last library train call."""
        return self._costs("getCrossValidationCostData")

    @property
    @_serialized
    def best_weights_path(self) -> str:
        """Where train saves the best weights (when save_best_weights is set)."""
        length = ctypes.c_int32()
        self._call("getBestWeightsPathName", None, 0, ctypes.byref(length))
        buffer = ctypes.create_string_buffer(length.value + 1)
        self._call("getBestWeightsPathName", buffer, len(buffer), ctypes.byref(length))
        return os.fsdecode(buffer.value)

    @best_weights_path.setter
    def best_weights_path(self, path: PathLike) -> None:
        self._call("setBestWeightsPathName", _path_bytes(path))

    best_cost = _real_property("getBestCost", "setBestCost",
                               "The best cost accepted so far (1e9 when none).")
    @property
    def epoch_of_best_cost(self) -> int:
        """Epochs trained, in its call, at the last accepted best cost."""
        if self._last_call is not None:
            return self._last_call[2]
        value = ctypes.c_int32()
        self._call("getEpochOfBestCost", ctypes.byref(value))
        return value.value

    @property
    def epochs_trained(self) -> int:
        """Epochs recorded by the last library train call (train runs as several, in the run
        library: its last one counts)."""
        if self._last_call is not None:
            return len(self._last_call[0])
        value = ctypes.c_int32()
        self._call("getNumberOfEpochsTrained", ctypes.byref(value))
        return value.value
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
                                     "Lower end of the normalized output range (default -0.9).",
                                     marks="_output_range_set")
    output_norm_max = _real_property("getOutputNormMax", "setOutputNormMax",
                                     "Upper end of the normalized output range (default 0.9).",
                                     marks="_output_range_set")

    def remove_input_normalization(self) -> None:
        """Stops applying, saving and computing input normalization."""
        self._call("removeInputNormalization")

    def remove_output_normalization(self) -> None:
        """Stops applying, saving and computing output normalization."""
        self._call("removeOutputNormalization")
