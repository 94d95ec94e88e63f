"""python3 -m vesk.fleet MANIFEST (vesk train-many runs this): trains every job of a CSV manifest,
on local threads or on a Dask cluster, shows one progress bar for the fleet and writes a summary
table of the jobs as CSV."""
import argparse
import csv
import io
import logging
import math
import os
import re
import sys
import time

from . import Job, SchedulerLost, check_fleet_files, train_many
from .._files import write_file

COLUMNS = ("name", "train", "out", "epochs", "cv", "test", "best", "seed", "taps", "memory",
           "input_range", "allow_constant_inputs", "patience")
REQUIRED = ("train", "out")
PATH_COLUMNS = ("train", "cv", "test", "out", "best")
SUMMARY = ("name", "status", "epochs", "best_cost", "epoch_of_best_cost", "held_out_error",
           "held_out_part", "input_range", "seconds", "weights", "best_weights", "error")

DESCRIPTION = """Train every job of MANIFEST: a CSV file with a header line and one job a row.
Columns: train and out (required); epochs (default: at most 20000, stopping once the best
cross-validation cost is patience epochs old, patience 2000 unless given); name (default: the
name of out); cv and test
(exemplar files: cv is run after every epoch and judges the best weights; both are measured with
the kept weights); best (where the best weights go); seed (default 0); taps and memory (the input
memory); input_range ("auto", the default, or "LO HI"); allow_constant_inputs (1 or 0). Exemplar
files are those vesk exemplars writes. Relative paths are taken from the manifest's directory."""

EPILOG = """Local jobs run in threads, --jobs at a time (default: one per core). With --scheduler
the jobs go to the workers of that Dask scheduler (started with 'dask scheduler' and
'dask worker ADDRESS'); each worker needs the vesk package and library and must read and write
the manifest's paths. Every job seeds its own network right before drawing its weights, so the
weight files are the same whichever way the fleet runs. A job that fails is reported and the
others go on. Exit status: 0 when every job trained, 1 when some failed, 2 for a bad manifest or
option."""


class ManifestError(Exception):
    pass


def _cell(path, number, column, text, convert):
    try:
        return convert(text)
    except ValueError as error:
        reason = f" ({error})" if str(error) and str(error) != text else ""
        raise ManifestError(f"{path}:{number}: {column} '{_shown(text)}' is not valid{reason}") \
            from None


def _shown(text, limit=40):
    """A cell as a message shows it: at most limit characters."""
    return text if len(text) <= limit else text[:limit] + "..."


# Numbers as a person writes them in a CSV file: ASCII digits only, no '_' separators.
_INTEGER = re.compile(r"[+-]?[0-9]+\Z")
_REAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\Z")


def _strict_integer(low, high):
    def convert(text):
        if not _INTEGER.match(text):
            raise ValueError("not a whole number")
        value = int(text)
        if not low <= value <= high:
            raise ValueError(f"must lie between {low} and {high}")
        return value

    return convert


def _strict_real(text):
    if not _REAL.match(text):
        raise ValueError("not a number")
    return float(text)


def _memory(text):
    value = _strict_real(text)
    if not abs(value) < 1.0:
        raise ValueError("must lie above -1 and below 1")
    return value


# The widest normalized input range accepted, as vesk train accepts it.
LARGEST_NORMALIZED_BOUND = 1000.0


def _input_range(text):
    if text.lower() == "auto":
        return "auto"
    words = text.split()
    if len(words) != 2:
        raise ValueError("'auto' or two numbers LO HI")
    low, high = (_strict_real(word) for word in words)
    if not (abs(low) <= LARGEST_NORMALIZED_BOUND and abs(high) <= LARGEST_NORMALIZED_BOUND):
        raise ValueError(f"LO and HI must lie within -{LARGEST_NORMALIZED_BOUND:g} and "
                         f"{LARGEST_NORMALIZED_BOUND:g}")
    if not low < high:
        raise ValueError("LO must be below HI")
    return (low, high)


def _flag(text):
    if text.lower() not in ("0", "1", "true", "false", "yes", "no"):
        raise ValueError(text)
    return text.lower() in ("1", "true", "yes")


CONVERTERS = {"epochs": _strict_integer(1, 2**31 - 1),
              "seed": _strict_integer(-2**31, 2**32 - 1), "taps": _strict_integer(1, 1000),
              "memory": _memory, "input_range": _input_range, "allow_constant_inputs": _flag,
              "patience": _strict_integer(0, 2**31 - 1)}


def _manifest_rows(path):
    """The manifest's rows with their line numbers; one-line ManifestErrors for a file that cannot
    be read, is not UTF-8 or is not CSV."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise ManifestError(f"{path}: {error.strerror}") from None
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        line = data[:error.start].count(b"\n") + 1
        raise ManifestError(f"{path}:{line}: not UTF-8 text (byte 0x{data[error.start]:02x})") \
            from None
    reader = csv.reader(io.StringIO(text, newline=""), strict=True)
    rows = []
    try:
        for row in reader:
            if row and any(field.strip() for field in row) and not row[0].startswith("#"):
                rows.append((reader.line_num, row))
    except csv.Error as error:
        raise ManifestError(f"{path}:{reader.line_num}: not valid CSV ({error})") from None
    return rows


def read_manifest(path):
    """The jobs of a manifest file, every value checked; ManifestError names the line of a fault.
    Relative paths are taken from the manifest's directory and made absolute."""
    base = os.path.dirname(os.path.abspath(path))
    lines = _manifest_rows(path)
    if not lines:
        raise ManifestError(f"{path}: holds no header line")
    header = [field.strip().lower() for field in lines[0][1]]
    for name in header:
        if name not in COLUMNS:
            raise ManifestError(f"{path}:{lines[0][0]}: unknown column '{_shown(name)}'; the "
                                "columns are " + ", ".join(COLUMNS))
    missing = [name for name in REQUIRED if name not in header]
    if missing:
        raise ManifestError(f"{path}: needs the columns {', '.join(REQUIRED)} (missing: "
                            f"{', '.join(missing)})")
    jobs = []
    for number, row in lines[1:]:
        if len(row) != len(header):
            raise ManifestError(f"{path}:{number}: found {len(row)} fields; the header names "
                                f"{len(header)}")
        cells = {name: field.strip() for name, field in zip(header, row) if field.strip()}
        for name in REQUIRED:
            if name not in cells:
                raise ManifestError(f"{path}:{number}: {name} is empty")
        settings = {}
        for name, text in cells.items():
            if name in PATH_COLUMNS:
                if "\0" in text:
                    raise ManifestError(f"{path}:{number}: {name} holds a NUL character")
                settings[name] = os.path.join(base, os.path.expanduser(text))
            elif name in CONVERTERS:
                settings[name] = _cell(path, number, name, text, CONVERTERS[name])
        name = cells.get("name") or os.path.splitext(os.path.basename(cells["out"]))[0]
        settings.pop("name", None)
        jobs.append(Job(name, **settings))
    if not jobs:
        raise ManifestError(f"{path}: holds no jobs")
    return jobs


def check_summary_path(path):
    """Raises ManifestError unless the summary can be written there: its directory exists and is
    writable, and it is not a directory."""
    directory = os.path.dirname(os.path.abspath(path))
    if os.path.isdir(path):
        raise ManifestError(f"{path}: --summary names a directory")
    if not os.path.isdir(directory):
        raise ManifestError(f"{path}: --summary: the directory {directory} does not exist")
    if not os.access(directory, os.W_OK | os.X_OK) or (
            os.path.exists(path) and not os.access(path, os.W_OK)):
        raise ManifestError(f"{path}: --summary cannot be written (permission denied)")


def _duration(seconds):
    minutes, seconds = divmod(int(seconds), 60)
    hours, minutes = divmod(minutes, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


class FleetProgress:
    """One bar for the fleet on a terminal (redrawn in place), or a line per finished job."""

    def __init__(self, style, program, stream=sys.stderr):
        if style == "auto":
            style = "bar" if stream.isatty() else "lines"
        self.style, self.program, self.stream = style, program, stream
        self.start, self.failed, self.drawn = time.monotonic(), 0, False

    def __call__(self, done, total, result):
        if not result.ok:
            self.failed += 1
            self._clear()
            print(f"{self.program}: {result.error}", file=self.stream)
        elapsed = time.monotonic() - self.start
        status = f"{done}/{total} jobs" + (f", {self.failed} failed" if self.failed else "") + \
            f", {_duration(elapsed)}"
        if done < total:
            status += f" ({_duration(elapsed / done * (total - done))} left)"
        if self.style == "bar":
            width = 30
            filled = width * done // total
            self.stream.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {status}\x1b[K")
            self.drawn = True
        elif self.style == "lines":
            self.stream.write(f"{self.program}: {status} ({result.name} "
                              f"{'done' if result.ok else 'failed'})\n")
        self.stream.flush()

    def _clear(self):
        if self.drawn:
            self.stream.write("\r\x1b[K")

    def finish(self):
        if self.drawn:
            self.stream.write("\n")
            self.drawn = False


def _number(value):
    return "" if value is None or (isinstance(value, float) and math.isnan(value)) \
        else f"{value:.9g}"


def write_summary(results, handle):
    writer = csv.writer(handle, lineterminator="\n")
    writer.writerow(SUMMARY)
    for result, job in results:
        writer.writerow([
            result.name, "ok" if result.ok else "failed",
            len(result.training) if result.training is not None else "",
            _number(result.best_cost) if result.ok else "",
            result.epoch_of_best_cost if result.ok else "", _number(result.held_out_error),
            result.held_out_part or "",
            f"{result.input_range[0]:.6g} {result.input_range[1]:.6g}"
            if result.input_range else "",
            f"{result.seconds:.3f}", result.weights or "", result.best_weights or "",
            result.error or ""])


def _write_summary(path, pairs):
    if path:
        summary = io.StringIO(newline="")
        write_summary(pairs, summary)
        write_file(path, summary.getvalue())
    else:
        write_summary(pairs, sys.stdout)
        sys.stdout.flush()


def main(argv=None):
    program = os.environ.get("VESK_FLEET_PROGRAM", "python3 -m vesk.fleet")
    parser = argparse.ArgumentParser(prog=program, description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("manifest", metavar="MANIFEST", help="the jobs, as CSV")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--jobs", type=int, metavar="N",
                       help="local worker threads (default: one per core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on the workers of this Dask scheduler (tcp://host:8786)")
    parser.add_argument("--summary", metavar="SUMMARY.csv",
                        help="write the table of jobs here (default: standard output)")
    parser.add_argument("--progress", choices=("auto", "bar", "lines", "none"), default="auto",
                        help="bar, lines or none (default: bar on a terminal, else lines)")
    options = parser.parse_args(argv)
    if options.jobs is not None and options.jobs < 1:
        parser.error("--jobs must be at least 1")
    try:
        jobs = read_manifest(options.manifest)
        if options.summary:
            check_summary_path(options.summary)
        check_fleet_files(jobs, inputs=[(options.manifest, "the manifest")],
                          outputs=[(options.summary, "the summary")] if options.summary else [])
    except (ManifestError, ValueError) as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 2

    progress = FleetProgress(options.progress, program)
    client = None
    if options.scheduler:
        try:
            from distributed import Client
        except ImportError:
            print(f"{program}: --scheduler needs Dask's distributed package (Debian: "
                  "python3-distributed)", file=sys.stderr)
            return 2
        # The command says what went wrong in its own lines; the client's log would repeat a
        # lost connection as tracebacks.
        logging.disable(logging.ERROR)
        try:
            client = Client(options.scheduler, timeout="30s")
        except OSError as error:
            print(f"{program}: cannot reach the scheduler {options.scheduler}: {error}",
                  file=sys.stderr)
            return 2
    try:
        results = train_many(jobs, executor=client, workers=options.jobs, progress=progress)
    except ValueError as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 2
    except (KeyboardInterrupt, SchedulerLost) as stop:
        progress.finish()
        if client is not None:
            client.close()
            client = None
        # The summary of the jobs that finished; those stopped or never started are left out.
        finished = [(result, job) for result, job in zip(getattr(stop, "results", []), jobs)
                    if result is not None and not result.stopped]
        _write_summary(options.summary, finished)
        if isinstance(stop, SchedulerLost):
            print(f"{program}: lost the connection to the scheduler {options.scheduler}; "
                  f"{len(finished)} of {len(jobs)} jobs finished", file=sys.stderr)
            return 1
        print(f"{program}: interrupted; {len(finished)} of {len(jobs)} jobs finished, the "
              "others stopped or did not start", file=sys.stderr)
        return 130
    finally:
        progress.finish()
        if client is not None:
            client.close()

    pairs = list(zip(results, jobs))
    _write_summary(options.summary, pairs)
    failed = sum(not result.ok for result in results)
    elapsed = _duration(time.monotonic() - progress.start)
    if failed:
        print(f"{program}: {failed} of {len(results)} jobs failed ({elapsed})", file=sys.stderr)
        return 1
    print(f"{program}: {len(results)} jobs trained ({elapsed})", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
