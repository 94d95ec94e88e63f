"""The package's version: the project's version (CMakeLists.txt's project(vesk VERSION ...)); a
test holds the two together."""
__version__ = "1.0.0"
