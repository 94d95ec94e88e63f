"""The set-up scripts against stand-ins for dpkg-query and apt-get: what the demo's and the test
command's installs ask for, on a machine where nothing is installed."""
import os
import stat
import subprocess

from conftest import SOURCE_DIR

DEMO_PACKAGES = ["cmake", "ninja-build", "g++", "libcli11-dev", "gnuplot-nox"]


def install(tmp_path, *arguments):
    """Runs scripts/install-deps.sh with stand-ins that report every package missing and log
    each apt-get call; returns the logged calls."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "apt.log"
    stand_ins = {
        "dpkg-query": "exit 1",
        "apt-get": f'echo "$*" >> "{log}"',
        "locale": "echo de_DE.utf8",
        "dpkg": "exit 0",
        "id": "echo 0",
        "sudo": '"$@"',
    }
    for name, body in stand_ins.items():
        path = bin_dir / name
        path.write_text(f"#!/bin/sh\n{body}\n")
        path.chmod(path.stat().st_mode | stat.S_IXUSR)
    environment = dict(os.environ, PATH=f"{bin_dir}:/usr/bin:/bin")
    run = subprocess.run(["bash", str(SOURCE_DIR / "scripts" / "install-deps.sh"), *arguments],
                         env=environment, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr
    return log.read_text().splitlines() if log.exists() else []


def test_the_demo_installs_only_what_the_program_needs_without_recommends(tmp_path):
    calls = install(tmp_path, "--demo")
    assert calls == ["update -qq",
                     "install -y -qq --no-install-recommends " + " ".join(DEMO_PACKAGES)]


def test_the_test_command_installs_the_rest_and_extras_keep_their_recommends(tmp_path):
    calls = install(tmp_path, "wine32")
    assert calls[0] == "update -qq"
    words = calls[1].split()
    assert words[:4] == ["install", "-y", "-qq", "--no-install-recommends"]
    assert words[4:9] == DEMO_PACKAGES
    for package in ("libgtest-dev", "python3-numpy", "python3-pytest", "python3-sklearn",
                    "help2man", "libbenchmark-dev", "libfann-dev"):
        assert package in words
    assert "wine32" not in words
    assert calls[2] == "install -y -qq wine32"
