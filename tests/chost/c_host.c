/* A host written in plain C99 against the public header only. It loads the shared library at run
 * time, resolves all 104 exports by name, and makes a create/destroy round trip of both kinds. */
#include <stdio.h>
#include <string.h>

#include "chost/library_loader.h"
#include "vesk/vesk.h"

/* One name per line, in the header's order. */
/* clang-format off */
static const char* const exportNames[] = {
    "getVersionNumber",
    "createNetwork",
    "destroyNetwork",
    "getInputOutputInfo",
    "loadWeights",
    "saveWeights",
    "randomizeWeights",
    "resetNetwork",
    "seedRandom",
    "getResponse",
    "getSensitivity",
    "getInput",
    "train",
    "setBestCost",
    "getBestCost",
    "getEpochOfBestCost",
    "getNumberOfEpochsTrained",
    "getCostData",
    "getCrossValidationCostData",
    "setBestWeightsPathName",
    "getBestWeightsPathName",
    "setSaveBestWeightsEnabled",
    "getSaveBestWeightsEnabled",
    "setSaveBestWeightsForTraining",
    "getSaveBestWeightsForTraining",
    "setCrossValidationEnabled",
    "getCrossValidationEnabled",
    "setAutoComputeInputNormCoeff",
    "getAutoComputeInputNormCoeff",
    "setAutoComputeOutputNormCoeff",
    "getAutoComputeOutputNormCoeff",
    "removeInputNormalization",
    "removeOutputNormalization",
    "setInputNormMin",
    "getInputNormMin",
    "setInputNormMax",
    "getInputNormMax",
    "setOutputNormMin",
    "getOutputNormMin",
    "setOutputNormMax",
    "getOutputNormMax",
    "setNormalizeInputByChannel",
    "getNormalizeInputByChannel",
    "setNormalizeOutputByChannel",
    "getNormalizeOutputByChannel",
    "setUpdateMethod",
    "getUpdateMethod",
    "setCustomExemplarsPerUpdate",
    "getCustomExemplarsPerUpdate",
    "getGradient",
    "setNumberOfInputs",
    "setNumberOfOutputs",
    "getNumberOfHiddenLayers",
    "setNumberOfHiddenLayerPEs",
    "getNumberOfHiddenLayerPEs",
    "getNumberOfStepSizes",
    "setStepSize",
    "getStepSize",
    "bumpStepSizes",
    "getNumberOfMomentums",
    "setMomentum",
    "getMomentum",
    "setSamplesPerExemplar",
    "getSamplesPerExemplar",
    "setSamplesPerExemplarBackprop",
    "getSamplesPerExemplarBackprop",
    "isDynamicNetwork",
    "getNumberOfTDNNAxons",
    "setNumberOfTDNNAxonTaps",
    "getNumberOfTDNNAxonTaps",
    "setOnEpochEndedFunctionPointer",
    "getCurrentCost",
    "getCurrentCrossValidationCost",
    "setInputDataMask",
    "getInputDataMask",
    "removeInputDataMask",
    "setUseRecencyOfObservationScaling",
    "setUseDirectionOfChangeScaling",
    "setUseMagnitudeOfChangeScaling",
    "setSmallChangeScale",
    "setLargeChangeScale",
    "setRightDirectionScale",
    "setWrongDirectionScale",
    "setSmallChangeRightDirectionScale",
    "setLargeChangeRightDirectionScale",
    "setSmallChangeWrongDirectionScale",
    "setLargeChangeWrongDirectionScale",
    "setDiscountRate",
    "setDataPreDifferenced",
    "setGradientDescentMethod",
    "getGradientDescentMethod",
    "setOutputLayerTransferFunction",
    "getOutputLayerTransferFunction",
    "setHiddenLayerTransferFunction",
    "getHiddenLayerTransferFunction",
    "setHiddenLayerBeta",
    "getHiddenLayerBeta",
    "setOutputLayerBeta",
    "getOutputLayerBeta",
    "setHiddenLayerBiasVariance",
    "getHiddenLayerBiasVariance",
    "setOutputLayerBiasVariance",
    "getOutputLayerBiasVariance",
    "getMAPE"};
/* clang-format on */

typedef int32_t(VESK_CALL* GetVersionNumber)(int32_t*);
/* These types are applied by cast to pointers looked up by name, so the compiler can't check them
   against the library. Parameter lists and the VESK_CALL convention have to match the exports
   exactly, or the calls pass garbage. */
typedef int32_t(VESK_CALL* CreateNetwork)(VeskHandle*, int32_t);
typedef int32_t(VESK_CALL* DestroyNetwork)(VeskHandle);
typedef int32_t(VESK_CALL* GetInputOutputInfo)(VeskHandle, int32_t*, int32_t*);
typedef int32_t(VESK_CALL* SetUpdateMethod)(VeskHandle, int32_t);
typedef int32_t(VESK_CALL* Train)(VeskHandle, int32_t, int32_t, const double*, const double*,
                                  int32_t, const double*, const double*);

/* Shared by expect and the export loop, and decides the exit status. Its address also serves as
   the marker handle in main. */
static int failures = 0;

/* Counts a failure and returns, so one run reports every broken check. It is a function, not an
   assert, so calls placed in its condition run in every build type. */
static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* Exits with 2 on a missing argument, 1 when the library cannot be used or a check failed, and 0
   otherwise. */
int main(int argc, char** argv) {
  LoadedLibrary library;
  size_t i;
  size_t count = sizeof exportNames / sizeof exportNames[0];
  GetVersionNumber getVersion;
  CreateNetwork create;
  DestroyNetwork destroy;
  GetInputOutputInfo info;
  SetUpdateMethod reserved;
  Train trainFunction;
  int32_t version = 0, inputs = 0, outputs = 0, kind;
  VeskHandle handle;
  /* A non-null value that no create call would hand out, used only for comparison and never
     dereferenced. It shows whether a refused call wrote to the handle. */
  VeskHandle untouched = (VeskHandle)&failures;

  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  /* Outside Windows this binds with RTLD_NOW, so an unresolved function inside the library already
     fails here and not at its first call. */
  library = openLibrary(argv[1]);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], loadError());
    return 1;
  }
  /* Checks the table, not the library: a name dropped from the list would otherwise just shorten
     the loop below. */
  expect(count == 104, "the interface has 104 functions");
  /* Goes on after a miss so that all missing exports are listed in one run. */
  for (i = 0; i < count; ++i) {
    if (lookUp(library, exportNames[i]) == NULL) {
      fprintf(stderr, "missing export %s\n", exportNames[i]);
      ++failures;
    }
  }

  getVersion = (GetVersionNumber)lookUp(library, "getVersionNumber");
  create = (CreateNetwork)lookUp(library, "createNetwork");
  destroy = (DestroyNetwork)lookUp(library, "destroyNetwork");
  info = (GetInputOutputInfo)lookUp(library, "getInputOutputInfo");
  reserved = (SetUpdateMethod)lookUp(library, "setUpdateMethod");
  trainFunction = (Train)lookUp(library, "train");
  /* The calls below go through these pointers, so a null one ends the run here, even though the
     loop has already reported it. */
  if (getVersion == NULL || create == NULL || destroy == NULL || info == NULL || reserved == NULL ||
      trainFunction == NULL) {
    fprintf(stderr, "cannot go on without the life-cycle exports\n");
    return 1;
  }

  /* version starts at 0, so a call that answers 0 without writing still fails the check. */
  expect(getVersion(&version) == 0 && version == 501, "getVersionNumber writes 501");

  handle = untouched;
  /* Two different refusals: 2 answers 3, while 5 and -1, on either side of the accepted kinds,
     answer 1. The handle is not reset between the three calls, so a write by one also fails those
     after it. */
  expect(create(&handle, 2) == 3 && handle == untouched, "kind 2 answers 3, handle untouched");
  expect(create(&handle, 5) == 1 && handle == untouched, "kind 5 answers 1, handle untouched");
  expect(create(&handle, -1) == 1 && handle == untouched, "kind -1 answers 1, handle untouched");

  for (kind = 0; kind <= 1; ++kind) {
    /* Cleared each round; otherwise the destroyed handle from kind 0 would satisfy the non-null
       check for kind 1. */
    handle = NULL;
    expect(create(&handle, kind) == 0 && handle != NULL, "createNetwork makes a network");
    expect(info(handle, &inputs, &outputs) == 0 && inputs == 44 && outputs == 1,
           "getInputOutputInfo writes 44 and 1");
    /* The code depends on the kind: the same call with 7 answers 1 for kind 0 and 2 for kind 1. */
    expect(reserved(handle, 7) == (kind == 0 ? 1 : 2), "a reserved export answers its code");
    /* The call passes zero rows and null arrays, so it is made only on the kind expected to refuse
       it. */
    if (kind == 0) {
      expect(trainFunction(handle, 1, 0, NULL, NULL, 0, NULL, NULL) == 1,
             "trainFunction on recall answers 1");
    }
    /* Has to come before the next round overwrites handle, the only reference to this network. */
    expect(destroy(handle) == 0, "destroyNetwork answers 0");
  }

  /* Comes after the last call through the looked-up pointers, which may no longer be used once the
     library is unloaded. */
  closeLibrary(library);
  if (failures == 0) printf("C host: all checks passed\n");
  /* The count is reduced to 0 or 1 because POSIX systems keep only the low 8 bits of an exit
     status: 256 failures returned directly would read as 0. */
  return failures == 0 ? 0 : 1;
}
