"""The recipes of docs/guide.md, run as they stand from a copy of the repository's data: the
command-line recipes in order, then the Python recipe, which must keep the same best weights."""
import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

pytestmark = pytest.mark.engine


def recipes(language):
    text = (SOURCE_DIR / "docs" / "guide.md").read_text()
    return re.findall(r"<!-- recipe -->\n```" + language + r"\n(.*?)```", text, re.S)


def test_the_guide_has_its_recipes():
    assert len(recipes("sh")) == 4 and len(recipes("python")) == 1


def test_the_guides_recipes_run_and_agree(tmp_path):
    program = os.environ.get("VESK_CLI")
    library = os.environ.get("VESK_LIBRARY_FOR_GUIDE")
    if not program:
        pytest.fail("VESK_CLI must name the vesk program (CTest sets it)")
    (tmp_path / "data").mkdir()
    shutil.copy(SOURCE_DIR / "data" / "sunspots.csv", tmp_path / "data")
    (tmp_path / "bin").mkdir()
    os.symlink(program, tmp_path / "bin" / "vesk")
    environment = dict(os.environ, PATH=f"{tmp_path / 'bin'}:{os.environ['PATH']}")
    for script in recipes("sh"):
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=tmp_path,
                             env=environment, capture_output=True, text=True, timeout=300,
                             stdin=subprocess.DEVNULL)
        assert run.returncode == 0, script + run.stdout + run.stderr
    predictions = (tmp_path / "predictions.csv").read_text().splitlines()
    assert predictions[0] == "row,time,desired,predicted" and predictions[-1].startswith("35,2008,")
    assert "4 taps per input" in run.stdout  # the info of the memory recipe
    cli_best = (tmp_path / "best.wts").read_text()
    if not library:
        pytest.skip("VESK_LIBRARY_FOR_GUIDE names the library for the Python recipe")
    environment.update(VESK_LIBRARY=library, PYTHONPATH=str(SOURCE_DIR / "python"))
    run = subprocess.run([sys.executable, "-c", recipes("python")[0]], cwd=tmp_path,
                         env=environment, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    assert (tmp_path / "best.wts").read_text() == cli_best


def test_the_guides_c_host_compiles_against_the_header(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        pytest.skip("no C compiler")
    blocks = re.findall(r"```c\n(.*?)```", (SOURCE_DIR / "docs" / "guide.md").read_text(), re.S)
    assert blocks, "the guide has a C host"
    source = tmp_path / "host.c"
    source.write_text(blocks[0])
    run = subprocess.run([compiler, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror",
                          "-fsyntax-only", "-I", str(SOURCE_DIR / "include"), str(source)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
