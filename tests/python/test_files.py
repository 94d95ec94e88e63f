"""Every file the package writes goes through the library's writer in libvesk_run: a weight file
with a comment, the exemplar parts, the fleet's summary. What it must keep and what it must never
do, seen from outside: follow a link another user planted, give away another user's file, leave a
temporary behind."""
import errno
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import vesk
from vesk import _files, _library

NOBODY = 65534
needs_root = pytest.mark.skipif(os.geteuid() != 0,
                                reason="needs root to act as another user and to give files away")


def as_nobody(action):
    """Runs action in a child process as the user nobody; True when it succeeded."""
    child = os.fork()
    if child == 0:
        try:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            action()
            os._exit(0)
        except BaseException:
            os._exit(1)
    _, status = os.waitpid(child, 0)
    return os.waitstatus_to_exitcode(status) == 0


@pytest.fixture
def shared():
    """A world-writable directory with the sticky bit, as /tmp is."""
    path = Path(tempfile.mkdtemp(prefix="vesk-shared-"))
    os.chmod(path, 0o1777)
    yield path
    subprocess.run(["rm", "-rf", str(path)], check=False)


def save_best(path, comment="// Saved During Training, Epoch 7"):
    with vesk.Network("learning", seed=5) as network:
        network.save_with_comment(path, comment)


def test_the_run_library_is_found_beside_the_library():
    assert Path(_library.find_run_library()).is_file()
    assert _library.run_library().vesk_run_write_file.restype is not None


@needs_root
def test_a_link_planted_where_a_temporary_would_go_is_never_followed(shared, tmp_path):
    victim = tmp_path / "victim.txt"
    victim.write_text("precious\n")
    best = shared / "best.wts"
    pid = os.getpid()
    # The names a save could once be predicted to use for its temporary.
    assert as_nobody(lambda: [os.symlink(victim, f"{best}.tmp-{pid}"),
                              os.symlink(victim, f"{best}.tmp")])
    save_best(best)
    assert victim.read_text() == "precious\n"
    assert not best.is_symlink()
    text = best.read_text()
    assert text.startswith("#VeskWeightFileVersion 243;\n\n// Saved During Training, Epoch 7")
    assert sorted(p.name for p in shared.iterdir()) == sorted(
        ["best.wts", f"best.wts.tmp-{pid}", "best.wts.tmp"])


@needs_root
def test_replacing_another_users_file_keeps_its_owner_group_and_mode(tmp_path):
    best = tmp_path / "best.wts"
    best.write_text("old\n")
    os.chown(best, NOBODY, NOBODY)
    os.chmod(best, 0o640)
    save_best(best)
    status = os.stat(best)
    assert (status.st_uid, status.st_gid, status.st_mode & 0o7777) == (NOBODY, NOBODY, 0o640)
    assert best.read_text().startswith("#VeskWeightFileVersion")


def test_a_write_that_fails_keeps_the_old_file_and_leaves_no_temporary(tmp_path):
    best = tmp_path / "best.wts"
    best.write_text("old\n")
    # A file size limit stands in for a full disk: the weights fit, the weights with a long
    # comment do not.
    script = ("import os, resource, signal, sys, tempfile, vesk\n"
              "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
              "with vesk.Network('learning', seed=5) as network:\n"
              "    scratch = os.path.join(tempfile.mkdtemp(), 'plain.wts')\n"
              "    network.save(scratch)\n"
              "    size = os.path.getsize(scratch)\n"
              "    os.remove(scratch)\n"
              "    resource.setrlimit(resource.RLIMIT_FSIZE, (size + 10, size + 10))\n"
              "    try:\n"
              "        network.save_with_comment(sys.argv[1], '// ' + 'x' * 1000)\n"
              "    except OSError as error:\n"
              "        sys.exit(3 if error.errno == errno_wanted else 4)\n"
              "sys.exit(0)\n").replace("errno_wanted", str(errno.EFBIG))
    run = subprocess.run([sys.executable, "-c", script, str(best)], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 3, run
    assert best.read_text() == "old\n"
    assert [p.name for p in tmp_path.iterdir()] == ["best.wts"]


def test_write_file_writes_bytes_and_text_and_names_the_file_it_cannot_write(tmp_path):
    target = tmp_path / "out.bin"
    _files.write_file(target, b"a\0b\r\n")
    assert target.read_bytes() == b"a\0b\r\n"
    _files.write_file(target, "\u00e9\n")
    assert target.read_bytes() == "\u00e9\n".encode()
    with pytest.raises(OSError) as raised:
        _files.write_file(tmp_path / "missing" / "out.bin", b"x")
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(tmp_path / "missing" / "out.bin")
    with pytest.raises(ValueError):
        _files.write_file("", b"x")
    assert [p.name for p in tmp_path.iterdir()] == ["out.bin"]


def test_exemplar_parts_keep_the_mode_of_the_files_they_replace(tmp_path):
    series = tmp_path / "series.csv"
    series.write_text("x\n" + "".join(f"{i % 7}\n" for i in range(100)))
    out = tmp_path / "parts"
    out.mkdir()
    (out / "train.csv").write_text("old\n")
    os.chmod(out / "train.csv", 0o600)
    vesk.exemplars(series, out_dir=out)
    assert os.stat(out / "train.csv").st_mode & 0o777 == 0o600
    assert (out / "train.csv").read_text().startswith("x(t-44),")


@pytest.mark.parametrize("series, out_dir, message", [
    ("parts/train.csv", "parts", "parts/train.csv: the training part would overwrite the series"),
    ("series.csv", "here", "here/cv.csv: the cross-validation part would overwrite the series "
     "(series.csv)"),
    ("series.csv", "meet", "meet/cv.csv: the cross-validation part would overwrite the training "
     "part (meet/train.csv)"),
])
def test_exemplars_refuse_a_part_on_the_series_or_on_another_part(tmp_path, monkeypatch, series,
                                                                  out_dir, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "parts").mkdir()
    (tmp_path / series).write_text("x\n" + "".join(f"{i % 7}\n" for i in range(100)))
    (tmp_path / "here").mkdir()
    (tmp_path / "here" / "cv.csv").symlink_to("../series.csv")
    (tmp_path / "meet").mkdir()
    (tmp_path / "meet" / "train.csv").write_text("old\n")
    (tmp_path / "meet" / "cv.csv").symlink_to("train.csv")
    before = {p: p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()}
    with pytest.raises(ValueError) as raised:
        vesk.exemplars(series, out_dir=out_dir)
    assert str(raised.value) == f"{message}; choose another file name"
    assert {p: p.read_bytes() for p in tmp_path.rglob("*") if p.is_file()} == before
