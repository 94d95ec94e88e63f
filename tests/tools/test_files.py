"""The program writes every output through the library's writer (libvesk_run), as the library
saves its weights: a replaced file keeps its owner, group, mode and extended attributes, a file
the user may not write is refused, and a write that fails leaves the old file and nothing else."""
import errno
import os
import resource
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import FIXTURES, write_rows

NOBODY = 65534
HEADER = [f"in{i}" for i in range(1, 45)] + ["desired"]
WEIGHTS = FIXTURES / "recall-2taps.wts"


def predict(directory, out, preexec=None):
    """vesk predict into out, run in directory; (exit code, stderr)."""
    completed = subprocess.run(
        [os.environ["VESK_CLI"], "predict", str(WEIGHTS), "data.csv", "--out", out],
        cwd=directory, capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL,
        preexec_fn=preexec)
    return completed.returncode, completed.stderr


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def full_disk():
    # A file size limit stands in for a full disk: nothing past the first 8 bytes.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (8, 8))


def another_users_file(path):
    os.chown(path, NOBODY, NOBODY)
    os.chmod(path, 0o640)


def read_only_file_of_nobody(path):
    os.chown(path, NOBODY, NOBODY)
    os.chmod(path, 0o444)


def with_extended_attribute(path):
    try:
        os.setxattr(path, "user.origin", b"station 7")
    except OSError as error:
        if error.errno in (errno.ENOTSUP, errno.EPERM):
            pytest.skip(f"the file system of {path} takes no user attributes")
        raise


@pytest.fixture
def directory():
    """A directory every user may write into (the cases run the program as nobody too)."""
    path = Path(tempfile.mkdtemp(prefix="vesk-files-"))
    os.chmod(path, 0o777)
    write_rows(path / "data.csv", [[0.5] * 45, [1.5] * 45], HEADER)
    os.chmod(path / "data.csv", 0o644)
    yield path
    subprocess.run(["rm", "-rf", str(path)], check=False)


# case: (how the old output is made, how the program runs, expected exit code, the old output
# then holds the old text?, what must hold of the file's status afterwards)
CASES = {
    "another user's 0640 file keeps owner, group and mode":
        (another_users_file, None, 0, False,
         lambda s: (s.st_uid, s.st_gid, s.st_mode & 0o7777) == (NOBODY, NOBODY, 0o640)),
    "a read-only 0444 file of the user is refused":
        (read_only_file_of_nobody, as_nobody, 1, True, lambda s: s.st_mode & 0o7777 == 0o444),
    "an extended attribute is kept":
        (with_extended_attribute, None, 0, False,
         lambda s: os.getxattr(s.path, "user.origin") == b"station 7"),
    "a full disk keeps the old file":
        (lambda path: None, full_disk, 1, True, lambda s: True),
}


@pytest.mark.parametrize("case", CASES)
def test_an_output_is_written_as_the_library_writes_its_weights(directory, case):
    if os.geteuid() != 0 and case != "a full disk keeps the old file":
        pytest.skip("needs root to give files to another user and to run as one")
    prepare, preexec, code, kept, check = CASES[case]
    out = directory / "pred.csv"
    out.write_text("old\n")
    prepare(out)
    before = sorted(p.name for p in directory.iterdir())
    exit_code, err = predict(directory, "pred.csv", preexec)
    assert exit_code == code, err
    if code:
        assert err.startswith("vesk predict: pred.csv: cannot write"), err
        assert err.count("\n") == 1, err
    assert (out.read_text() == "old\n") == kept
    status = os.stat(out)
    status_with_path = type("Status", (), {"path": out, **{
        name: getattr(status, name) for name in ("st_uid", "st_gid", "st_mode")}})
    assert check(status_with_path)
    assert sorted(p.name for p in directory.iterdir()) == before


# ---- vesk exemplars: no part on the series or on another part -----------------------------------

def series_with_links(directory):
    """series.csv (100 rows of one column), out/ with a hard link and symbolic links into it, and
    a link here -> . to the directory itself."""
    (directory / "series.csv").write_text("x\n" + "".join(f"{i % 7}\n" for i in range(100)))
    (directory / "out").mkdir()
    (directory / "here").symlink_to(".")
    (directory / "hard").mkdir()
    os.link(directory / "series.csv", directory / "hard" / "train.csv")
    (directory / "linked").mkdir()
    (directory / "linked" / "test.csv").symlink_to("../series.csv")
    (directory / "meet").mkdir()
    (directory / "meet" / "train.csv").write_text("old\n")
    (directory / "meet" / "cv.csv").symlink_to("train.csv")


def snapshot(directory):
    """Every entry under directory with its bytes and modification time (links as links)."""
    state = {}
    for path in sorted(directory.rglob("*")):
        status = path.lstat()
        content = os.readlink(path) if path.is_symlink() else (
            path.read_bytes() if path.is_file() else None)
        state[str(path.relative_to(directory))] = (content, status.st_mtime_ns)
    return state


@pytest.mark.parametrize("series, out_dir, message", [
    ("out/train.csv", "out", "out/train.csv: the training part would overwrite the series"),
    ("cv.csv", ".", "./cv.csv: the cross-validation part would overwrite the series (cv.csv)"),
    ("train.csv", "here",
     "here/train.csv: the training part would overwrite the series (train.csv)"),
    ("series.csv", "hard",
     "hard/train.csv: the training part would overwrite the series (series.csv)"),
    ("series.csv", "linked",
     "linked/test.csv: the test part would overwrite the series (series.csv)"),
    ("series.csv", "meet",
     "meet/cv.csv: the cross-validation part would overwrite the training part (meet/train.csv)"),
])
def test_exemplars_refuse_a_part_on_the_series_or_on_another_part(tmp_path, series, out_dir,
                                                                  message):
    series_with_links(tmp_path)
    if series != "series.csv":
        os.replace(tmp_path / "series.csv", tmp_path / series)
    before = snapshot(tmp_path)
    completed = subprocess.run([os.environ["VESK_CLI"], "exemplars", series, "--out-dir", out_dir],
                               cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert completed.returncode == 2, completed
    assert completed.stderr == f"vesk exemplars: {message}; choose another file name\n"
    assert completed.stdout == ""
    assert snapshot(tmp_path) == before
