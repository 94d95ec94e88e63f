/* A host written in plain C99 against the public header only. It loads the shared library at run
 * time, resolves all 104 exports by name, and makes a create/destroy round trip of both kinds. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "vesk/vesk.h"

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

typedef int32_t (*GetVersionNumber)(int32_t*);
typedef int32_t (*CreateNetwork)(VeskHandle*, int32_t);
typedef int32_t (*DestroyNetwork)(VeskHandle);
typedef int32_t (*GetInputOutputInfo)(VeskHandle, int32_t*, int32_t*);
typedef int32_t (*SetUpdateMethod)(VeskHandle, int32_t);
typedef int32_t (*Train)(VeskHandle, int32_t, int32_t, const double*, const double*, int32_t,
                         const double*, const double*);

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  void* library;
  void* symbol;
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
  VeskHandle untouched = (VeskHandle)&failures;

  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  expect(count == 104, "the interface has 104 functions");
  for (i = 0; i < count; ++i) {
    symbol = dlsym(library, exportNames[i]);
    if (symbol == NULL) {
      fprintf(stderr, "missing export %s\n", exportNames[i]);
      ++failures;
    }
  }

  /* Object pointers and function pointers convert through memcpy in strict C. */
  symbol = dlsym(library, "getVersionNumber");
  memcpy(&getVersion, &symbol, sizeof symbol);
  symbol = dlsym(library, "createNetwork");
  memcpy(&create, &symbol, sizeof symbol);
  symbol = dlsym(library, "destroyNetwork");
  memcpy(&destroy, &symbol, sizeof symbol);
  symbol = dlsym(library, "getInputOutputInfo");
  memcpy(&info, &symbol, sizeof symbol);
  symbol = dlsym(library, "setUpdateMethod");
  memcpy(&reserved, &symbol, sizeof symbol);
  symbol = dlsym(library, "train");
  memcpy(&trainFunction, &symbol, sizeof symbol);

  expect(getVersion(&version) == 0 && version == 501, "getVersionNumber writes 501");

  handle = untouched;
  expect(create(&handle, 2) == 3 && handle == untouched, "kind 2 answers 3, handle untouched");
  expect(create(&handle, 5) == 1 && handle == untouched, "kind 5 answers 1, handle untouched");
  expect(create(&handle, -1) == 1 && handle == untouched, "kind -1 answers 1, handle untouched");

  for (kind = 0; kind <= 1; ++kind) {
    handle = NULL;
    expect(create(&handle, kind) == 0 && handle != NULL, "createNetwork makes a network");
    expect(info(handle, &inputs, &outputs) == 0 && inputs == 44 && outputs == 1,
           "getInputOutputInfo writes 44 and 1");
    expect(reserved(handle, 7) == (kind == 0 ? 1 : 2), "a reserved export answers its code");
    if (kind == 0) {
      expect(trainFunction(handle, 1, 0, NULL, NULL, 0, NULL, NULL) == 1, "trainFunction on recall answers 1");
    }
    expect(destroy(handle) == 0, "destroyNetwork answers 0");
  }

  dlclose(library);
  if (failures == 0) printf("C host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
