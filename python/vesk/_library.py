"""Finding and loading libvesk.so, and the C prototypes of its 104 exported functions; the same
for libvesk_run.so, the library the front ends share (vesk_run.h).

The library is looked up, in this order, at the path in the environment variable VESK_LIBRARY,
next to this package (a copy of libvesk.so in the package directory, or the lib directory of the
prefix the package was installed into by cmake --install), in the lib directory of an installed
vesk that pkg-config knows (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig for a private prefix), and
finally by the system's loader. libvesk_run is looked up the same way (VESK_RUN_LIBRARY first),
and also beside the file VESK_LIBRARY names.
"""
from __future__ import annotations

import ctypes
import os
import shutil
import subprocess
from pathlib import Path
from typing import Iterator, Optional

HANDLE = ctypes.c_void_p
HANDLE_P = ctypes.POINTER(ctypes.c_void_p)
I32 = ctypes.c_int32
I32_P = ctypes.POINTER(ctypes.c_int32)
U32 = ctypes.c_uint32
F64 = ctypes.c_double
F64_P = ctypes.POINTER(ctypes.c_double)
F64_CP = F64_P  # const double*
F64_PP = ctypes.POINTER(F64_P)
BOOL = ctypes.c_uint8  # VeskBool: one byte
BOOL_P = ctypes.POINTER(ctypes.c_uint8)
STR = ctypes.c_char_p
CHAR_BUF = ctypes.c_char_p
CALLBACK = ctypes.c_void_p

# Argument types of every export, in the header's order; every export returns an int32_t code.
PROTOTYPES = {
    "getVersionNumber": (I32_P,),
    "createNetwork": (HANDLE_P, I32),
    "destroyNetwork": (HANDLE,),
    "getInputOutputInfo": (HANDLE, I32_P, I32_P),
    "loadWeights": (HANDLE, STR),
    "saveWeights": (HANDLE, STR),
    "randomizeWeights": (HANDLE,),
    "resetNetwork": (HANDLE,),
    "seedRandom": (HANDLE, U32),
    "getResponse": (HANDLE, I32, F64_CP, F64_P),
    "getSensitivity": (HANDLE, I32, F64_CP, F64_PP, F64),
    "getInput": (HANDLE, F64_CP, F64_CP, F64, F64_P),
    "train": (HANDLE, I32, I32, F64_CP, F64_CP, I32, F64_CP, F64_CP),
    "setBestCost": (HANDLE, F64),
    "getBestCost": (HANDLE, F64_P),
    "getEpochOfBestCost": (HANDLE, I32_P),
    "getNumberOfEpochsTrained": (HANDLE, I32_P),
    "getCostData": (HANDLE, F64_P),
    "getCrossValidationCostData": (HANDLE, F64_P),
    "setBestWeightsPathName": (HANDLE, STR),
    "getBestWeightsPathName": (HANDLE, CHAR_BUF, I32, I32_P),
    "setSaveBestWeightsEnabled": (HANDLE, BOOL),
    "getSaveBestWeightsEnabled": (HANDLE, BOOL_P),
    "setSaveBestWeightsForTraining": (HANDLE, BOOL),
    "getSaveBestWeightsForTraining": (HANDLE, BOOL_P),
    "setCrossValidationEnabled": (HANDLE, BOOL),
    "getCrossValidationEnabled": (HANDLE, BOOL_P),
    "setAutoComputeInputNormCoeff": (HANDLE, BOOL),
    "getAutoComputeInputNormCoeff": (HANDLE, BOOL_P),
    "setAutoComputeOutputNormCoeff": (HANDLE, BOOL),
    "getAutoComputeOutputNormCoeff": (HANDLE, BOOL_P),
    "removeInputNormalization": (HANDLE,),
    "removeOutputNormalization": (HANDLE,),
    "setInputNormMin": (HANDLE, F64),
    "getInputNormMin": (HANDLE, F64_P),
    "setInputNormMax": (HANDLE, F64),
    "getInputNormMax": (HANDLE, F64_P),
    "setOutputNormMin": (HANDLE, F64),
    "getOutputNormMin": (HANDLE, F64_P),
    "setOutputNormMax": (HANDLE, F64),
    "getOutputNormMax": (HANDLE, F64_P),
    "setNormalizeInputByChannel": (HANDLE, BOOL),
    "getNormalizeInputByChannel": (HANDLE, BOOL_P),
    "setNormalizeOutputByChannel": (HANDLE, BOOL),
    "getNormalizeOutputByChannel": (HANDLE, BOOL_P),
    "setUpdateMethod": (HANDLE, I32),
    "getUpdateMethod": (HANDLE, I32_P),
    "setCustomExemplarsPerUpdate": (HANDLE, I32),
    "getCustomExemplarsPerUpdate": (HANDLE, I32_P),
    "getGradient": (HANDLE, I32, F64_P),
    "setNumberOfInputs": (HANDLE, I32),
    "setNumberOfOutputs": (HANDLE, I32),
    "getNumberOfHiddenLayers": (HANDLE, I32_P),
    "setNumberOfHiddenLayerPEs": (HANDLE, I32, I32),
    "getNumberOfHiddenLayerPEs": (HANDLE, I32, I32_P),
    "getNumberOfStepSizes": (HANDLE, I32_P),
    "setStepSize": (HANDLE, I32, F64),
    "getStepSize": (HANDLE, I32, F64_P),
    "bumpStepSizes": (HANDLE, F64),
    "getNumberOfMomentums": (HANDLE, I32_P),
    "setMomentum": (HANDLE, I32, F64),
    "getMomentum": (HANDLE, I32, F64_P),
    "setSamplesPerExemplar": (HANDLE, I32),
    "getSamplesPerExemplar": (HANDLE, I32_P),
    "setSamplesPerExemplarBackprop": (HANDLE, I32),
    "getSamplesPerExemplarBackprop": (HANDLE, I32_P),
    "isDynamicNetwork": (HANDLE, BOOL_P),
    "getNumberOfTDNNAxons": (HANDLE, I32_P),
    "setNumberOfTDNNAxonTaps": (HANDLE, I32, I32),
    "getNumberOfTDNNAxonTaps": (HANDLE, I32, I32_P),
    "setOnEpochEndedFunctionPointer": (HANDLE, CALLBACK),
    "getCurrentCost": (HANDLE, F64_P),
    "getCurrentCrossValidationCost": (HANDLE, F64_P),
    "setInputDataMask": (HANDLE, I32_P),
    "getInputDataMask": (HANDLE, I32_P),
    "removeInputDataMask": (HANDLE,),
    "setUseRecencyOfObservationScaling": (HANDLE, BOOL),
    "setUseDirectionOfChangeScaling": (HANDLE, BOOL),
    "setUseMagnitudeOfChangeScaling": (HANDLE, BOOL),
    "setSmallChangeScale": (HANDLE, F64),
    "setLargeChangeScale": (HANDLE, F64),
    "setRightDirectionScale": (HANDLE, F64),
    "setWrongDirectionScale": (HANDLE, F64),
    "setSmallChangeRightDirectionScale": (HANDLE, F64),
    "setLargeChangeRightDirectionScale": (HANDLE, F64),
    "setSmallChangeWrongDirectionScale": (HANDLE, F64),
    "setLargeChangeWrongDirectionScale": (HANDLE, F64),
    "setDiscountRate": (HANDLE, F64),
    "setDataPreDifferenced": (HANDLE, BOOL),
    "setGradientDescentMethod": (HANDLE, I32),
    "getGradientDescentMethod": (HANDLE, I32_P),
    "setOutputLayerTransferFunction": (HANDLE, I32),
    "getOutputLayerTransferFunction": (HANDLE, I32_P),
    "setHiddenLayerTransferFunction": (HANDLE, I32, I32),
    "getHiddenLayerTransferFunction": (HANDLE, I32, I32_P),
    "setHiddenLayerBeta": (HANDLE, I32, F64),
    "getHiddenLayerBeta": (HANDLE, I32, F64_P),
    "setOutputLayerBeta": (HANDLE, F64),
    "getOutputLayerBeta": (HANDLE, F64_P),
    "setHiddenLayerBiasVariance": (HANDLE, I32, F64),
    "getHiddenLayerBiasVariance": (HANDLE, I32, F64_P),
    "setOutputLayerBiasVariance": (HANDLE, F64),
    "getOutputLayerBiasVariance": (HANDLE, F64_P),
    "getMAPE": (HANDLE, I32, F64_CP, F64_CP, I32, F64_P),}

LIBRARY_ENVIRONMENT_VARIABLE = "VESK_LIBRARY"
SONAME = "libvesk.so.1"


def _pkg_config_libdir() -> Optional[Path]:
    program = shutil.which("pkg-config")
    if program is None:
        return None
    try:
        answer = subprocess.run([program, "--variable=libdir", "vesk"], capture_output=True,
                                text=True, timeout=10, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    libdir = answer.stdout.strip()
    return Path(libdir) if answer.returncode == 0 and libdir else None


def _candidates(soname: str = SONAME) -> Iterator[Path]:
    package = Path(__file__).resolve().parent
    for name in (soname, soname.rsplit(".", 1)[0]):
        yield package / name
    # Installed as PREFIX/lib/python3/dist-packages/vesk next to PREFIX/lib/libvesk.so.1.
    for ancestor in list(package.parents)[:4]:
        yield ancestor / soname
        yield ancestor / "lib" / soname
    libdir = _pkg_config_libdir()
    if libdir is not None:
        yield libdir / soname


def find_library() -> str:
    """The path of the library to load, or the bare SONAME for the system's loader."""
    configured = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE)
    if configured:
        return configured
    for candidate in _candidates():
        if candidate.is_file():
            return str(candidate)
    return SONAME


_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library, with the prototypes set; loaded on first use."""
    global _library
    if _library is None:
        path = find_library()
        try:
            loaded = ctypes.CDLL(path)
        except OSError as error:
            raise ImportError(
                f"cannot load the vesk library ({path}): {error}; set {LIBRARY_ENVIRONMENT_VARIABLE} "
                "to the path of libvesk.so") from error
        for name, argtypes in PROTOTYPES.items():
            function = getattr(loaded, name)
            function.argtypes = list(argtypes)
            function.restype = ctypes.c_int32
        _library = loaded
    return _library


# ---- libvesk_run, the library the front ends share -------------------------------------------

RUN_LIBRARY_ENVIRONMENT_VARIABLE = "VESK_RUN_LIBRARY"
RUN_SONAME = "libvesk_run.so.1"

# Argument types of its functions; every one returns an int32_t code (vesk_run.h).
RUN_P = ctypes.c_void_p  # VeskRunTraining*
I64 = ctypes.c_int64
I64_P = ctypes.POINTER(ctypes.c_int64)
RUN_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64,
                                ctypes.c_double, ctypes.c_double)
RUN_PROTOTYPES = {
    "vesk_run_write_file": (STR, ctypes.c_void_p, ctypes.c_int64),
    "vesk_run_training_create": (ctypes.POINTER(RUN_P),),
    "vesk_run_training_destroy": (RUN_P,),
    "vesk_run_set_integer": (RUN_P, I32, I64),
    "vesk_run_set_real": (RUN_P, I32, F64),
    "vesk_run_set_text": (RUN_P, I32, ctypes.c_char_p, I64),
    "vesk_run_set_memory": (RUN_P, F64_P, I32),
    "vesk_run_set_unused_inputs": (RUN_P, I32_P, I32),
    "vesk_run_set_exemplars": (RUN_P, I32, I32, F64_P, F64_P),
    "vesk_run_set_stop_flag": (RUN_P, I32_P),
    "vesk_run_set_progress": (RUN_P, RUN_PROGRESS, ctypes.c_void_p),
    "vesk_run_train": (RUN_P,),
    "vesk_run_check": (RUN_P,),
    "vesk_run_get_integer": (RUN_P, I32, I64_P),
    "vesk_run_get_real": (RUN_P, I32, F64_P),
    "vesk_run_get_reals": (RUN_P, I32, F64_P, I64),
    "vesk_run_get_text": (RUN_P, I32, ctypes.c_char_p, I64, I64_P),
    "vesk_run_text_with_taps": (ctypes.c_char_p, I64, I32, ctypes.c_char_p, I64, I64_P),
    "vesk_run_text_with_memory": (ctypes.c_char_p, I64, F64_P, I32, ctypes.c_char_p, I64, I64_P),
}
RUN_OK = 0
RUN_CANNOT_WRITE = 1
RUN_BAD_ARGUMENT = 2
RUN_OUT_OF_MEMORY = 3


def find_run_library() -> str:
    """The path of libvesk_run to load: VESK_RUN_LIBRARY, beside a VESK_LIBRARY that names a file,
    then where libvesk is looked for; else the bare SONAME for the system's loader."""
    configured = os.environ.get(RUN_LIBRARY_ENVIRONMENT_VARIABLE)
    if configured:
        return configured
    beside = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE)
    if beside:
        candidate = Path(beside).parent / RUN_SONAME
        if candidate.is_file():
            return str(candidate)
    for candidate in _candidates(RUN_SONAME):
        if candidate.is_file():
            return str(candidate)
    return RUN_SONAME


_run_library: Optional[ctypes.CDLL] = None


def run_library() -> ctypes.CDLL:
    """libvesk_run, loaded on first use with its prototypes set (errno kept for ctypes)."""
    global _run_library
    if _run_library is None:
        path = find_run_library()
        try:
            loaded = ctypes.CDLL(path, use_errno=True)
        except OSError as error:
            raise ImportError(
                f"cannot load the vesk run library ({path}): {error}; set "
                f"{RUN_LIBRARY_ENVIRONMENT_VARIABLE} to the path of libvesk_run.so") from error
        for name, argtypes in RUN_PROTOTYPES.items():
            function = getattr(loaded, name)
            function.argtypes = list(argtypes)
            function.restype = ctypes.c_int32
        _run_library = loaded
    return _run_library
