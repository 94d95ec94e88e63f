"""Exemplars for the network from time series: lags of chosen columns spread over the 44 inputs,
the desired value a column some steps ahead, split in time into training, cross-validation and
test parts. `vesk exemplars` does the same from the command line and writes the same files."""
from __future__ import annotations

import csv
import os
import warnings
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _files

INPUTS = 44
TIME_NAMES = ("time", "date", "year", "month", "day", "week", "quarter", "period")


@dataclass
class Exemplars:
    """One part: inputs (n, 44), desired (n,), time (n,) as the series' text (None without a
    time column), the column names of the file (time first when there is one), and for changes
    the base (n,) of each row."""

    inputs: np.ndarray
    desired: Optional[np.ndarray]
    time: Optional[List[str]]
    header: List[str]
    # Exemplars of changes (exemplars(changes=...)): the level each row's desired change starts
    # from, the file's last column "base"; the level predicted is base plus the predicted change.
    base: Optional[np.ndarray] = None

    @property
    def unused(self) -> List[int]:
        """The inputs (counted from 0) that carry no data: the columns unused1, unused2, ...
        that exemplars(lags=N) writes; give them to train as unused_inputs."""
        names = self.header[1:] if self.time is not None else self.header
        return [i for i, name in enumerate(names[:INPUTS]) if is_unused_input_name(name)]


UNUSED_PREFIX = "unused"
BASE_COLUMN = "base"


def is_unused_input_name(name: str) -> bool:
    """Whether a column name is one of unused1, unused2, ... (an input that carries no data)."""
    digits = name[len(UNUSED_PREFIX):]
    return name.startswith(UNUSED_PREFIX) and digits.isascii() and digits.isdigit()


def _is_number(text):
    try:
        return np.isfinite(float(text))
    except ValueError:
        return False


def _read_series(path):
    with open(path, newline="", encoding="utf-8-sig") as handle:
        sample = handle.read(4096)
        handle.seek(0)
        delimiter = next((c for c in ",;\t" if c in sample.splitlines()[0]), ",") if sample else ","
        lines = [(number, [field.strip() for field in row])
                 for number, row in enumerate(csv.reader(handle, delimiter=delimiter), start=1)
                 if row and any(field.strip() for field in row) and not row[0].startswith("#")]
    if not lines:
        raise ValueError(f"{path}: holds no rows")
    number, header = lines[0]
    if all(_is_number(field) for field in header):
        raise ValueError(f"{path}:{number}: the series needs a header line naming its columns")
    for number, row in lines[1:]:
        if len(row) != len(header):
            raise ValueError(f"{path}:{number}: found {len(row)} values; expected "
                             f"{len(header)} like the header")
    if len(lines) < 2:
        raise ValueError(f"{path}: holds no data rows")
    return header, lines[1:]


def _column(header, name, path):
    if name in header:
        return header.index(name)
    if str(name).isdigit() and 1 <= int(name) <= len(header):
        return int(name) - 1
    raise ValueError(f"{path}: no column {name!r}; the header names {', '.join(header)}")


def _part_size(value, total, what):
    if isinstance(value, float) and 0 < value < 1:
        return int(value * total + 0.5)
    if float(value) == int(value) and int(value) >= 0:
        return int(value)
    raise ValueError(f"{what} must be a row count or a fraction between 0 and 1, got {value!r}")


def lag_counts(columns: int, inputs: int = INPUTS) -> List[int]:
    """How many of the inputs (all 44 by default) each of the columns gets: as even as possible,
    the first columns one more."""
    return [inputs // columns + (1 if c < inputs % columns else 0) for c in range(columns)]


Column = Union[str, int]
PathLike = Union[str, "os.PathLike[str]"]


def _trend(targets, training_rows):
    """The training targets' range and the share of the later targets outside it."""
    if not 0 < training_rows < len(targets):
        return 0.0, 0.0, 0.0
    low, high = min(targets[:training_rows]), max(targets[:training_rows])
    later = targets[training_rows:]
    return sum(1 for v in later if v < low or v > high) / len(later), low, high


def exemplars(series: PathLike, out_dir: Optional[PathLike] = None,
              columns: Optional[Sequence[Column]] = None, target: Optional[Column] = None,
              time: Optional[Column] = None, ahead: int = 1, cv: Union[int, float] = 0.15,
              test: Union[int, float] = 0.15, lags: Optional[int] = None,
              changes: Union[str, bool] = "auto") -> Dict[str, Exemplars]:
    """Exemplars of the series in the CSV file series (a header line naming the columns).

    time: the time column (name or number from 1); by default the first column when its name is
    one of TIME_NAMES or its values are not all numbers; "" for none. columns: the columns whose
    lags fill the 44 inputs (default every column but the time), oldest lag first within each
    column. target: the column predicted (default the first of columns), ahead steps after the
    newest lag. lags: how many inputs carry lags (default all 44, at least one per column),
    shared out among the columns in the same way; the others follow as columns unused1 ..
    unusedK holding 0, which train holds at 0 when given as unused_inputs (Exemplars.unused).
    cv and test: the rows of the cross-validation and test parts, or their fractions
    of the exemplars; both follow the training part in time. changes: True makes every input
    the change of its column into its row (A(t-k)-A(t-k-1)) and the desired value the target's
    change from the newest lag's row (T(t)-T(t-H)), with that row's T(t-H) as Exemplars.base
    (the files' last column, "base", which predictions add back); "auto" (the default) does so
    when more than half of the cross-validation and test targets lie outside the training
    targets' range, a trend that a network cannot learn as levels. With out_dir, writes train.csv,
    cv.csv and test.csv there (the parts with no rows are not written) and returns the parts as
    {"train": Exemplars, "cv": ..., "test": ...}.
    """
    path = os.fspath(series)
    header, lines = _read_series(path)
    if time is None:
        first = header[0]
        values = [row[0] for _, row in lines]
        time_index = 0 if (first.strip().lower() in TIME_NAMES or
                           not all(_is_number(v) for v in values)) else None
    elif time == "":
        time_index = None
    else:
        time_index = _column(header, time, path)
    if columns is None:
        chosen = [c for c in range(len(header)) if c != time_index]
    else:
        chosen = [_column(header, name, path) for name in columns]
    if not chosen or len(chosen) > INPUTS:
        raise ValueError(f"{path}: choose between 1 and {INPUTS} columns for the inputs")
    target_index = chosen[0] if target is None else _column(header, target, path)
    if int(ahead) < 1:
        raise ValueError("ahead must be at least 1")
    ahead = int(ahead)

    data = {}
    for c in set(chosen) | {target_index}:
        values = []
        for number, row in lines:
            if not _is_number(row[c]):
                raise ValueError(f"{path}:{number}: column {header[c]!r} ('{row[c]}') is not a "
                                 "finite number")
            values.append(row[c])
        data[c] = values
    lag_inputs = INPUTS if lags is None else int(lags)
    if not len(chosen) <= lag_inputs <= INPUTS:
        raise ValueError(f"lags must lie between the number of columns ({len(chosen)}) and "
                         f"{INPUTS}")
    counts = lag_counts(len(chosen), lag_inputs)
    unused = INPUTS - lag_inputs
    if changes not in ("auto", True, False):
        raise ValueError(f"changes must be 'auto', True or False, got {changes!r}")

    def rows_for(reach, as_changes):
        rows = len(lines) - reach
        if rows < 1:
            raise ValueError(f"{path}: {len(lines)} rows are too few for {max(counts)} lags "
                             f"{ahead} step{'s' if ahead > 1 else ''} ahead"
                             f"{' as changes' if as_changes else ''}")
        return rows

    def split(rows):
        cv_rows = _part_size(cv, rows, "cv")
        test_rows = _part_size(test, rows, "test")
        if rows - cv_rows - test_rows < 1:
            raise ValueError(f"{path}: {rows} exemplars cannot be split into {cv_rows} "
                             f"cross-validation and {test_rows} test rows and a training part")
        return rows - cv_rows - test_rows, cv_rows

    # A level the training part never reaches cannot be learnt: with a trend the exemplars are
    # the changes from one row to the next (as vesk exemplars decides it).
    level_reach = max(counts) + ahead - 1
    level_rows = rows_for(level_reach, False)
    targets = [float(v) for v in data[target_index][level_reach:]]
    trend = _trend(targets, split(level_rows)[0])
    as_changes = changes is True or (changes == "auto" and trend[0] > 0.5)
    if as_changes and changes == "auto":
        warnings.warn(f"changes, not levels: {trend[0]:.0%} of the later values of "
                      f"{header[target_index]} lie outside the training part's {trend[1]:.6g} .. "
                      f"{trend[2]:.6g} (a trend), which a network cannot learn; the desired "
                      "values are changes from Exemplars.base (changes=False keeps the levels)",
                      stacklevel=2)
    reach = level_reach + (1 if as_changes else 0)
    rows = rows_for(reach, as_changes)

    def at(name, back):
        return f"{name}(t)" if back == 0 else f"{name}(t-{back})"

    names = []
    for c, count in zip(chosen, counts):
        for lag in range(count, 0, -1):
            back = lag + ahead - 1
            names.append(at(header[c], back) + (f"-{at(header[c], back + 1)}" if as_changes else ""))
    names += [f"{UNUSED_PREFIX}{k}" for k in range(1, unused + 1)]
    names.append(at(header[target_index], 0) +
                 (f"-{at(header[target_index], ahead)}" if as_changes else ""))
    if as_changes:
        names.append(BASE_COLUMN)
    text_rows = []
    for t in range(reach, len(lines)):
        newest = t - ahead
        row = []
        for c, count in zip(chosen, counts):
            if as_changes:
                row += [repr(float(data[c][k]) - float(data[c][k - 1]))
                        for k in range(newest - count + 1, newest + 1)]
            else:
                row += data[c][newest - count + 1:newest + 1]
        row += ["0"] * unused
        if as_changes:
            row += [repr(float(data[target_index][t]) - float(data[target_index][newest])),
                    data[target_index][newest]]
        else:
            row.append(data[target_index][t])
        if time_index is not None:
            row.insert(0, lines[t][1][time_index])
        text_rows.append(row)
    if time_index is not None:
        names.insert(0, "time")

    train_rows, cv_rows = split(rows)
    bounds = {"train": (0, train_rows), "cv": (train_rows, train_rows + cv_rows),
              "test": (train_rows + cv_rows, rows)}
    if out_dir is not None:
        _check_distinct(path, [(os.path.join(out_dir, f"{name}.csv"), _PART_WHAT[name])
                               for name, (start, end) in bounds.items() if end > start])
    parts = {}
    for name, (start, end) in bounds.items():
        chunk = text_rows[start:end]
        offset = 1 if time_index is not None else 0
        numbers = np.array([[float(v) for v in row[offset:]] for row in chunk]).reshape(
            len(chunk), INPUTS + (2 if as_changes else 1))
        parts[name] = Exemplars(numbers[:, :INPUTS], numbers[:, INPUTS],
                                [row[0] for row in chunk] if offset else None, names,
                                numbers[:, INPUTS + 1] if as_changes else None)
        if out_dir is not None and chunk:
            os.makedirs(out_dir, exist_ok=True)
            lines = [",".join(names)] + [",".join(row) for row in chunk]
            _files.write_file(os.path.join(out_dir, f"{name}.csv"), "\n".join(lines) + "\n")
    return parts


_PART_WHAT = {"train": "the training part", "cv": "the cross-validation part",
              "test": "the test part"}


def _identity(path: str):
    """What a path names: an existing file by device and inode (through links), one not yet there
    by the resolved path creating it would give it."""
    try:
        status = os.stat(path)
        return (status.st_dev, status.st_ino)
    except FileNotFoundError:
        return os.path.realpath(path)


def _check_distinct(series: str, outputs: List[Tuple[str, str]]) -> None:
    """Raises ValueError, before anything is written, when a part would land on the series or on
    another part, as vesk exemplars refuses it."""
    seen = [(series, "the series", _identity(series))]
    for output, what in outputs:
        identity = _identity(output)
        for other, other_what, other_identity in seen:
            if identity == other_identity:
                spelled = "" if other == output else f" ({other})"
                raise ValueError(f"{output}: {what} would overwrite {other_what}{spelled}; "
                                 "choose another file name")
        seen.append((output, what, identity))


def read_exemplars(path: PathLike) -> Exemplars:
    """An exemplar file as vesk train reads it: Exemplars with inputs, desired (None without the
    column), time (when the first column is named "time") and base (when the last is named
    "base")."""
    with open(path, newline="", encoding="utf-8-sig") as handle:
        rows = [row for row in csv.reader(handle) if row and not row[0].startswith("#")]
    header = rows[0] if not all(_is_number(field) for field in rows[0]) else []
    body = rows[1:] if header else rows
    timed = bool(header) and header[0].strip().lower() == "time"
    times = [row[0] for row in body] if timed else None
    numbers = np.array([[float(v) for v in row[1 if timed else 0:]] for row in body])
    based = bool(header) and header[-1].strip() == BASE_COLUMN
    desired = numbers[:, INPUTS] if numbers.shape[1] > INPUTS + (1 if based else 0) else None
    return Exemplars(numbers[:, :INPUTS], desired, times, header,
                     numbers[:, -1] if based else None)
