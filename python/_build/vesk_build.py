"""The package's build backend: setuptools, taken from the interpreter's own installation (on
Debian python3-setuptools and python3-wheel) when pip's isolated build environment has none, so
that `pip install ./python` works without a package index."""
import importlib.util
import site
import sys

if importlib.util.find_spec("setuptools") is None:
    sys.path.extend(p for p in site.getsitepackages([sys.base_prefix]) if p not in sys.path)

from setuptools.build_meta import *  # noqa: E402,F401,F403


def _missing(names):
    return [name for name in names if importlib.util.find_spec(name) is None]


def get_requires_for_build_wheel(config_settings=None):
    # setuptools itself asks for wheel only; pip can then fetch it when it is not installed.
    return _missing(["wheel"])


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return get_requires_for_build_wheel(config_settings)
