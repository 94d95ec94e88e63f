#!/usr/bin/env bash
# The Python package as a user installs it: the library installed to a prefix, `pip install
# ./python` into a fresh virtual environment that sees Debian's numpy, then the package's tests
# from outside the source tree, finding the library through pkg-config alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh
build=build-python-package
work=$PWD/$build/work
cmake -S . -B "$build" -G Ninja -DVESK_WERROR=ON -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_TOOLS=OFF \
  -DVESK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet ./python
source=$PWD
cd "$work"  # so that only the installed package can be imported
export PKG_CONFIG_PATH=$work/prefix/lib/pkgconfig VESK_ENGINE_TESTS=1 PYTHONDONTWRITEBYTECODE=1
unset VESK_LIBRARY VESK_RUN_LIBRARY PYTHONPATH
"$work/venv/bin/python" -c '
import sys, vesk
assert vesk.__file__.startswith(sys.argv[1] + "/venv/"), vesk.__file__
assert vesk.find_library().startswith(sys.argv[1] + "/prefix/"), vesk.find_library()
from vesk import _library
assert _library.find_run_library().startswith(sys.argv[1] + "/prefix/"), _library.find_run_library()
print("vesk", vesk.__version__, "from", vesk.__file__, "with", vesk.find_library())' "$work"
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$source/tests/python"
rm -rf "$source/python/build" "$source/python/vesk.egg-info"
echo "python-package: finished in $((SECONDS - start)) s"
