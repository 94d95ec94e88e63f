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
