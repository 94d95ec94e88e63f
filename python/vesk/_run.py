"""Training runs of libvesk_run (vesk_run.h): the workflow of vesk train, written once in C++,
driven here for Network.train and the fleet. A run is one library call that holds no interpreter
lock while it trains."""
from __future__ import annotations

import ctypes
import math
from dataclasses import dataclass, field
from typing import Any, Callable, List, Optional, Sequence, Tuple

import numpy as np

from . import _library

# Settings, results and statuses, as vesk_run.h numbers them.
EPOCHS, SEED, TAPS, CHUNK_EPOCHS, SINGLE_CALL, ALLOW_CONSTANT_INPUTS = 1, 2, 3, 4, 5, 6
INPUT_MODE, OUTPUT_MODE, AUTO_INPUT, AUTO_OUTPUT, INPUT_BY_CHANNEL, OUTPUT_BY_CHANNEL = \
    7, 8, 9, 10, 11, 12
PATIENCE, PROBE_THREADS = 13, 14
DEFAULT_EPOCHS, DEFAULT_PATIENCE = 20000, 2000  # what a run without epochs trains (vesk_run.h)
INPUT_LOW, INPUT_HIGH, OUTPUT_LOW, OUTPUT_HIGH = 20, 21, 22, 23
INPUT_NORM_MIN, INPUT_NORM_MAX, OUTPUT_NORM_MIN, OUTPUT_NORM_MAX, BEST_COST = 24, 25, 26, 27, 28
START_TEXT, INIT_PATH, OUT_PATH, BEST_PATH, START_COMMENT = 40, 41, 42, 43, 44
RANGE_AS_IS, RANGE_KEEP, RANGE_PROBE, RANGE_SET, RANGE_NONE = 0, 1, 2, 3, 4
TRAINING_PART, CROSS_VALIDATION_PART = 0, 1
(STATUS, START_CODE, EPOCHS_DONE, CALLS, BEST_EPOCH, LIBRARY_EPOCH_OF_BEST, RANGE_CHOSEN,
 RANGE_PROBED, PROBE_EPOCHS, PROBE_COUNT, CONSTANT_COUNT, ALIGNED_EPOCHS, OUT_WRITTEN,
 BEST_WRITTEN, BEST_WRITES, BEST_WRITTEN_EPOCH, COST_COUNT, SEED_USED,
 LAST_CALL_EPOCHS) = range(60, 79)
STOPPED_EARLY, PREVIOUS_EPOCHS, RANGE_KEPT, ORIGIN_SEED = 56, 57, 58, 59
TOTAL_EPOCHS = 79
BEST_COST_FOUND, LIBRARY_BEST_COST, RANGE_LOW, RANGE_HIGH = 80, 81, 82, 83
(TRAINING_COSTS, CROSS_VALIDATION_COSTS, PROBE_HALF_WIDTHS, PROBE_COSTS, PROBE_STABLE,
 CONSTANT_COLUMNS) = range(90, 96)
FINAL_TEXT, PROVENANCE = 100, 101
(STATUS_OK, STATUS_STOPPED, STATUS_CONSTANT_INPUTS, STATUS_NOT_FINITE, STATUS_CANNOT_WRITE_OUT,
 STATUS_CANNOT_WRITE_BEST, STATUS_BAD_CHUNK, STATUS_BAD_START, STATUS_BAD_SETTINGS,
 STATUS_BAD_BEST_PATH) = range(10)


@dataclass
class RunResult:
    """What a run left (see vesk_run.h for each field)."""

    status: int
    start_code: int
    training: np.ndarray
    cross_validation: Optional[np.ndarray]
    epochs_done: int
    calls: int
    best_epoch: int
    best_cost: float
    library_best_cost: float
    library_epoch_of_best: int
    input_range: Optional[Tuple[float, float]]
    probed: bool
    probe: Optional[List[Tuple[float, float, bool]]]
    probe_epochs: int
    constant_columns: List[int]
    aligned_epochs: int
    out_written: bool
    best_written: bool
    best_writes: int
    best_written_epoch: int
    last_call_epochs: int
    stopped_early: bool
    final_text: str = field(repr=False, default="")
    provenance: str = ""


def _check(function: str, code: int) -> None:
    if code == _library.RUN_OUT_OF_MEMORY:
        raise MemoryError(f"{function}: out of memory")
    if code != _library.RUN_OK:
        raise ValueError(f"{function}: the run refused a setting")


class TrainingRun:
    """One run object of libvesk_run; set() its settings, then train()."""

    def __init__(self) -> None:
        self._lib = _library.run_library()
        self._run = ctypes.c_void_p()
        _check("vesk_run_training_create",
               self._lib.vesk_run_training_create(ctypes.byref(self._run)))
        self._kept: List[Any] = []  # arrays and callbacks the run points to

    def close(self) -> None:
        if self._run:
            self._lib.vesk_run_training_destroy(self._run)
            self._run = ctypes.c_void_p()

    def __enter__(self) -> "TrainingRun":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_run", None):
            self.close()

    def set(self, setting: int, value: int) -> None:
        _check("vesk_run_set_integer", self._lib.vesk_run_set_integer(self._run, setting, value))

    def set_real(self, setting: int, value: float) -> None:
        _check("vesk_run_set_real", self._lib.vesk_run_set_real(self._run, setting, value))

    def set_text(self, setting: int, text: bytes) -> None:
        _check("vesk_run_set_text", self._lib.vesk_run_set_text(self._run, setting, text,
                                                                len(text)))

    def set_memory(self, memory: np.ndarray) -> None:
        values = np.ascontiguousarray(memory, dtype=np.float64)
        self._kept.append(values)
        _check("vesk_run_set_memory", self._lib.vesk_run_set_memory(
            self._run, values.ctypes.data_as(_library.F64_P), values.size))

    def set_unused_inputs(self, columns: Sequence[int]) -> None:
        values = np.ascontiguousarray(columns, dtype=np.int32)
        self._kept.append(values)
        _check("vesk_run_set_unused_inputs", self._lib.vesk_run_set_unused_inputs(
            self._run, values.ctypes.data_as(_library.I32_P), values.size))

    def set_exemplars(self, part: int, inputs: np.ndarray, desired: np.ndarray) -> None:
        inputs = np.ascontiguousarray(inputs, dtype=np.float64)
        desired = np.ascontiguousarray(desired, dtype=np.float64)
        self._kept += [inputs, desired]
        _check("vesk_run_set_exemplars", self._lib.vesk_run_set_exemplars(
            self._run, part, inputs.shape[0], inputs.ctypes.data_as(_library.F64_P),
            desired.ctypes.data_as(_library.F64_P)))

    def set_stop_flag(self, flag: "ctypes.c_int32") -> None:
        self._kept.append(flag)
        _check("vesk_run_set_stop_flag",
               self._lib.vesk_run_set_stop_flag(self._run, ctypes.byref(flag)))

    def set_progress(self, progress: Callable[[int, int, float, float], int]) -> None:
        def call(context: Any, epoch: int, epochs: int, cost: float, cv_cost: float) -> int:
            return int(progress(epoch, epochs, cost, cv_cost))

        callback = _library.RUN_PROGRESS(call)
        self._kept.append(callback)
        _check("vesk_run_set_progress", self._lib.vesk_run_set_progress(self._run, callback, None))

    def check(self) -> int:
        _check("vesk_run_check", self._lib.vesk_run_check(self._run))
        return self.integer(STATUS)

    def train(self) -> RunResult:
        _check("vesk_run_train", self._lib.vesk_run_train(self._run))
        return self.result()

    def integer(self, result: int) -> int:
        value = ctypes.c_int64()
        _check("vesk_run_get_integer",
               self._lib.vesk_run_get_integer(self._run, result, ctypes.byref(value)))
        return value.value

    def real(self, result: int) -> float:
        value = ctypes.c_double()
        _check("vesk_run_get_real",
               self._lib.vesk_run_get_real(self._run, result, ctypes.byref(value)))
        return value.value

    def reals(self, result: int, count: int) -> np.ndarray:
        values = np.zeros(count)
        _check("vesk_run_get_reals", self._lib.vesk_run_get_reals(
            self._run, result, values.ctypes.data_as(_library.F64_P), count))
        return values

    def text(self, result: int) -> str:
        length = ctypes.c_int64()
        _check("vesk_run_get_text",
               self._lib.vesk_run_get_text(self._run, result, None, 0, ctypes.byref(length)))
        buffer = ctypes.create_string_buffer(length.value + 1)
        _check("vesk_run_get_text", self._lib.vesk_run_get_text(
            self._run, result, buffer, len(buffer), ctypes.byref(length)))
        return buffer.raw[:length.value].decode("ascii")

    def result(self, with_cv: bool = True, final_text: bool = True) -> RunResult:
        count = self.integer(COST_COUNT)
        probe_count = self.integer(PROBE_COUNT)
        probe = None
        if probe_count:
            probe = [(float(half), float(cost), bool(stable)) for half, cost, stable in zip(
                self.reals(PROBE_HALF_WIDTHS, probe_count), self.reals(PROBE_COSTS, probe_count),
                self.reals(PROBE_STABLE, probe_count))]
        chosen = bool(self.integer(RANGE_CHOSEN))
        cross_validation = self.reals(CROSS_VALIDATION_COSTS, count)
        return RunResult(
            status=self.integer(STATUS), start_code=self.integer(START_CODE),
            training=self.reals(TRAINING_COSTS, count),
            cross_validation=cross_validation if with_cv else None,
            epochs_done=self.integer(EPOCHS_DONE), calls=self.integer(CALLS),
            best_epoch=self.integer(BEST_EPOCH), best_cost=self.real(BEST_COST_FOUND),
            library_best_cost=self.real(LIBRARY_BEST_COST),
            library_epoch_of_best=self.integer(LIBRARY_EPOCH_OF_BEST),
            input_range=(self.real(RANGE_LOW), self.real(RANGE_HIGH)) if chosen else None,
            probed=bool(self.integer(RANGE_PROBED)), probe=probe,
            probe_epochs=self.integer(PROBE_EPOCHS),
            constant_columns=[int(c) for c in self.reals(CONSTANT_COLUMNS,
                                                         self.integer(CONSTANT_COUNT))],
            aligned_epochs=self.integer(ALIGNED_EPOCHS),
            out_written=bool(self.integer(OUT_WRITTEN)),
            best_written=bool(self.integer(BEST_WRITTEN)), best_writes=self.integer(BEST_WRITES),
            best_written_epoch=self.integer(BEST_WRITTEN_EPOCH),
            last_call_epochs=self.integer(LAST_CALL_EPOCHS),
            stopped_early=bool(self.integer(STOPPED_EARLY)),
            final_text=self.text(FINAL_TEXT) if final_text else "",
            provenance=self.text(PROVENANCE))


def finite_or_nan(value: float) -> float:
    return value if math.isfinite(value) else math.nan


def _edited(function: str, text: str, *arguments: Any) -> str:
    lib = _library.run_library()
    data = text.encode("ascii")
    length = ctypes.c_int64()
    code = getattr(lib, function)(data, len(data), *arguments, None, 0, ctypes.byref(length))
    if code == _library.RUN_BAD_ARGUMENT:
        raise ValueError(f"{function}: the weight file's input section cannot take the change")
    _check(function, code)
    buffer = ctypes.create_string_buffer(length.value + 1)
    _check(function, getattr(lib, function)(data, len(data), *arguments, buffer, len(buffer),
                                            ctypes.byref(length)))
    return buffer.raw[:length.value].decode("ascii")


def text_with_taps(text: str, taps: int) -> str:
    """A learning network's weight-file text rewritten for taps taps per input (weights zero)."""
    return _edited("vesk_run_text_with_taps", text, taps)


def text_with_memory(text: str, memory: np.ndarray) -> str:
    """The weight-file text with the 44 memory parameters replaced."""
    values = np.ascontiguousarray(memory, dtype=np.float64)
    return _edited("vesk_run_text_with_memory", text, values.ctypes.data_as(_library.F64_P),
                   values.size)


def constant_columns(inputs: np.ndarray, unused: Sequence[int] = ()) -> List[int]:
    """The input columns (from 0) a run refuses as constant over the rows, unused ones aside."""
    with TrainingRun() as run:
        run.set(EPOCHS, 1)
        if unused:
            run.set_unused_inputs(unused)
        run.set_exemplars(TRAINING_PART, inputs, np.zeros(inputs.shape[0]))
        run.check()
        return [int(c) for c in run.reals(CONSTANT_COLUMNS, run.integer(CONSTANT_COUNT))]
