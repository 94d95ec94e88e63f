/* A fixed scenario, run by a plain C99 host that loads the library at run time and looks every
 * function up by name (LoadLibrary and GetProcAddress on Windows). Its results are written as the
 * exact bits of every double, so that builds for different platforms can be compared number by
 * number, and the weight files it saves can be loaded by the other builds.
 *
 *   vesk_scenario run LIBRARY WEIGHTS OUTDIR
 *     loads WEIGHTS (3 taps, non-zero memory parameters, both normalizations) into a learning
 *     network, computes 50 responses and the sensitivities, trains 3 epochs with cross-validation
 *     and best-weight saving, computes the 50 responses again and saves the network. Writes
 *     OUTDIR/results.txt, OUTDIR/trained.wts and OUTDIR/best.wts, and checks that the saved file
 *     reproduces the trained network exactly in this build.
 *   vesk_scenario reload LIBRARY WEIGHTS RESULTS
 *     loads a weight file (from any build) into a recall network and writes its 50 responses.
 *   vesk_scenario compare A B
 *     compares two results or weight files: the same words, and numbers that agree to 1e-12
 *     relative. Prints the largest relative difference found.
 *   vesk_scenario exact A B
 *     the same, but every number must have the same bits.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "chost/library_loader.h"
#include "vesk/vesk.h"

#define INPUTS 44
#define PROBE_ROWS 50
#define TRAINING_ROWS 400
#define VALIDATION_ROWS 100
#define EPOCHS 3
#define TOLERANCE 1e-12

typedef int32_t(VESK_CALL* GetVersionNumberFunction)(int32_t*);
typedef int32_t(VESK_CALL* CreateNetworkFunction)(VeskHandle*, int32_t);
typedef int32_t(VESK_CALL* HandleFunction)(VeskHandle);
typedef int32_t(VESK_CALL* PathFunction)(VeskHandle, const char*);
typedef int32_t(VESK_CALL* FlagFunction)(VeskHandle, VeskBool);
typedef int32_t(VESK_CALL* ResponseFunction)(VeskHandle, int32_t, const double*, double*);
typedef int32_t(VESK_CALL* SensitivityFunction)(VeskHandle, int32_t, const double*, double**,
                                                double);
typedef int32_t(VESK_CALL* TrainFunction)(VeskHandle, int32_t, int32_t, const double*,
                                          const double*, int32_t, const double*, const double*);
typedef int32_t(VESK_CALL* DoublesFunction)(VeskHandle, double*);
typedef int32_t(VESK_CALL* IntFunction)(VeskHandle, int32_t*);

struct Library {
  LoadedLibrary module;
  GetVersionNumberFunction getVersionNumber;
  CreateNetworkFunction createNetwork;
  HandleFunction destroyNetwork;
  PathFunction loadWeights;
  PathFunction saveWeights;
  PathFunction setBestWeightsPathName;
  FlagFunction setAutoComputeInputNormCoeff;
  FlagFunction setAutoComputeOutputNormCoeff;
  FlagFunction setCrossValidationEnabled;
  FlagFunction setSaveBestWeightsEnabled;
  ResponseFunction getResponse;
  SensitivityFunction getSensitivity;
  TrainFunction train;
  DoublesFunction getCostData;
  DoublesFunction getCrossValidationCostData;
  DoublesFunction getBestCost;
  IntFunction getEpochOfBestCost;
  IntFunction getNumberOfEpochsTrained;
};

static int missing = 0;

static LoadedFunction require(LoadedLibrary module, const char* name) {
  LoadedFunction function = lookUp(module, name);
  if (function == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    ++missing;
  }
  return function;
}

static int openVesk(struct Library* library, const char* path) {
  LoadedLibrary module = openLibrary(path);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, loadError());
    return 0;
  }
  library->module = module;
  library->getVersionNumber = (GetVersionNumberFunction)require(module, "getVersionNumber");
  library->createNetwork = (CreateNetworkFunction)require(module, "createNetwork");
  library->destroyNetwork = (HandleFunction)require(module, "destroyNetwork");
  library->loadWeights = (PathFunction)require(module, "loadWeights");
  library->saveWeights = (PathFunction)require(module, "saveWeights");
  library->setBestWeightsPathName = (PathFunction)require(module, "setBestWeightsPathName");
  library->setAutoComputeInputNormCoeff =
      (FlagFunction)require(module, "setAutoComputeInputNormCoeff");
  library->setAutoComputeOutputNormCoeff =
      (FlagFunction)require(module, "setAutoComputeOutputNormCoeff");
  library->setCrossValidationEnabled = (FlagFunction)require(module, "setCrossValidationEnabled");
  library->setSaveBestWeightsEnabled = (FlagFunction)require(module, "setSaveBestWeightsEnabled");
  library->getResponse = (ResponseFunction)require(module, "getResponse");
  library->getSensitivity = (SensitivityFunction)require(module, "getSensitivity");
  library->train = (TrainFunction)require(module, "train");
  library->getCostData = (DoublesFunction)require(module, "getCostData");
  library->getCrossValidationCostData =
      (DoublesFunction)require(module, "getCrossValidationCostData");
  library->getBestCost = (DoublesFunction)require(module, "getBestCost");
  library->getEpochOfBestCost = (IntFunction)require(module, "getEpochOfBestCost");
  library->getNumberOfEpochsTrained = (IntFunction)require(module, "getNumberOfEpochsTrained");
  return missing == 0;
}

/* Inputs from integer arithmetic and one division, so every platform computes the same doubles:
 * value i of row r is ((a r + b i + c) mod 31) / 15 - 1, in [-1, 1]. */
static void fillInputs(double* inputs, int rows, int a, int b, int c) {
  int r, i;
  for (r = 0; r < rows; ++r) {
    for (i = 0; i < INPUTS; ++i) {
      inputs[r * INPUTS + i] = ((a * r + b * i + c) % 31) / 15.0 - 1.0;
    }
  }
}

/* A desired value that the network can learn: exact products and sums of a few inputs. */
static void fillDesired(double* desired, const double* inputs, int rows) {
  int r;
  for (r = 0; r < rows; ++r) {
    const double* x = inputs + r * INPUTS;
    desired[r] = 0.75 + 0.5 * x[0] - 0.25 * x[3] * x[5] + 0.125 * x[10];
  }
}

/* One result per line: label, index, the double's bits in hex, and after a '~' its value for the
 * reader (the comparison goes by the bits and skips that). */
static void writeValue(FILE* out, const char* label, int index, double value) {
  unsigned char bytes[sizeof(double)];
  unsigned long high = 0, low = 0;
  int k;
  memcpy(bytes, &value, sizeof bytes);
  /* Little-endian x86: bytes 7..4 are the high word. */
  for (k = 7; k >= 4; --k) high = (high << 8) | bytes[k];
  for (k = 3; k >= 0; --k) low = (low << 8) | bytes[k];
  fprintf(out, "%s %d %08lx%08lx ~%.17g\n", label, index, high, low, value);
}

static void writeValues(FILE* out, const char* label, const double* values, int count) {
  int k;
  for (k = 0; k < count; ++k) writeValue(out, label, k, values[k]);
}

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static void joinPath(char* buffer, size_t size, const char* directory, const char* name) {
  size_t length = strlen(directory);
  const char* separator = length > 0 && directory[length - 1] != '/' ? "/" : "";
  if (length + strlen(separator) + strlen(name) + 1 > size) {
    fprintf(stderr, "path too long: %s\n", directory);
    exit(2);
  }
  sprintf(buffer, "%s%s%s", directory, separator, name);
}

static int runScenario(const char* libraryPath, const char* weights, const char* directory) {
  static double probe[PROBE_ROWS * INPUTS], training[TRAINING_ROWS * INPUTS],
      validation[VALIDATION_ROWS * INPUTS];
  static double trainingDesired[TRAINING_ROWS], validationDesired[VALIDATION_ROWS];
  double before[PROBE_ROWS], after[PROBE_ROWS], continued[PROBE_ROWS], reloaded[PROBE_ROWS];
  double sensitivity[INPUTS], costs[EPOCHS], validationCosts[EPOCHS], best = 0.0;
  double* matrix = sensitivity;
  char resultsPath[1024], trainedPath[1024], bestPath[1024];
  int32_t version = 0, bestEpoch = -1, epochs = -1, code = 0;
  struct Library vesk;
  VeskHandle learner = NULL, recall = NULL;
  FILE* out;
  int k;

  if (!openVesk(&vesk, libraryPath)) return 1;
  joinPath(resultsPath, sizeof resultsPath, directory, "results.txt");
  joinPath(trainedPath, sizeof trainedPath, directory, "trained.wts");
  joinPath(bestPath, sizeof bestPath, directory, "best.wts");

  expect(vesk.getVersionNumber(&version) == 0 && version == 501, "getVersionNumber writes 501");
  if (vesk.createNetwork(&learner, VESK_KIND_LEARNING) != 0) {
    fprintf(stderr, "cannot create a learning network\n");
    return 1;
  }
  code = vesk.loadWeights(learner, weights);
  if (code != 0) {
    fprintf(stderr, "cannot load %s: %s\n", weights, veskResultText("loadWeights", code));
    return 1;
  }
  /* The file's normalization stays in force through training. */
  vesk.setAutoComputeInputNormCoeff(learner, 0);
  vesk.setAutoComputeOutputNormCoeff(learner, 0);

  fillInputs(probe, PROBE_ROWS, 7, 13, 0);
  fillInputs(training, TRAINING_ROWS, 5, 11, 3);
  fillInputs(validation, VALIDATION_ROWS, 3, 17, 8);
  fillDesired(trainingDesired, training, TRAINING_ROWS);
  fillDesired(validationDesired, validation, VALIDATION_ROWS);

  expect(vesk.getResponse(learner, PROBE_ROWS, probe, before) == 0, "responses before training");
  expect(vesk.getSensitivity(learner, PROBE_ROWS, probe, &matrix, 0.01) == 0, "sensitivities");

  vesk.setCrossValidationEnabled(learner, 1);
  vesk.setSaveBestWeightsEnabled(learner, 1);
  vesk.setBestWeightsPathName(learner, bestPath);
  expect(vesk.train(learner, EPOCHS, TRAINING_ROWS, training, trainingDesired, VALIDATION_ROWS,
                    validation, validationDesired) == 0,
         "training with cross-validation answers 0");
  expect(vesk.getCostData(learner, costs) == 0, "training costs recorded");
  expect(vesk.getCrossValidationCostData(learner, validationCosts) == 0,
         "cross-validation costs recorded");
  vesk.getBestCost(learner, &best);
  vesk.getEpochOfBestCost(learner, &bestEpoch);
  vesk.getNumberOfEpochsTrained(learner, &epochs);
  expect(epochs == EPOCHS, "every epoch trained");

  expect(vesk.getResponse(learner, PROBE_ROWS, probe, after) == 0, "responses after training");
  expect(vesk.saveWeights(learner, trainedPath) == 0, "the trained network saves");

  /* The saved file carries the whole state: a recall network loaded from it continues exactly as
   * the learning network does. */
  expect(vesk.createNetwork(&recall, VESK_KIND_RECALL) == 0, "a recall network");
  expect(vesk.loadWeights(recall, trainedPath) == 0, "the saved file loads");
  vesk.getResponse(learner, PROBE_ROWS, probe, continued);
  vesk.getResponse(recall, PROBE_ROWS, probe, reloaded);
  for (k = 0; k < PROBE_ROWS; ++k) {
    expect(memcmp(&continued[k], &reloaded[k], sizeof(double)) == 0,
           "the reloaded network continues bit for bit");
  }
  vesk.destroyNetwork(recall);
  vesk.destroyNetwork(learner);
  closeLibrary(vesk.module);

  out = fopen(resultsPath, "wb");
  if (out == NULL) {
    fprintf(stderr, "cannot write %s\n", resultsPath);
    return 1;
  }
  writeValues(out, "responseBefore", before, PROBE_ROWS);
  writeValues(out, "sensitivity", sensitivity, INPUTS);
  writeValues(out, "cost", costs, EPOCHS);
  writeValues(out, "crossValidationCost", validationCosts, EPOCHS);
  writeValue(out, "bestCost", 0, best);
  fprintf(out, "epochOfBestCost 0 %d\n", (int)bestEpoch);
  writeValues(out, "responseAfter", after, PROBE_ROWS);
  writeValues(out, "responseContinued", continued, PROBE_ROWS);
  if (fclose(out) != 0) ++failures;

  if (failures == 0)
    printf("scenario: %s, %s and %s written\n", resultsPath, trainedPath, bestPath);
  return failures == 0 ? 0 : 1;
}

static int reloadScenario(const char* libraryPath, const char* weights, const char* resultsPath) {
  static double probe[PROBE_ROWS * INPUTS];
  double responses[PROBE_ROWS];
  struct Library vesk;
  VeskHandle recall = NULL;
  FILE* out;

  if (!openVesk(&vesk, libraryPath)) return 1;
  if (vesk.createNetwork(&recall, VESK_KIND_RECALL) != 0 ||
      vesk.loadWeights(recall, weights) != 0) {
    fprintf(stderr, "cannot load %s into a recall network\n", weights);
    return 1;
  }
  fillInputs(probe, PROBE_ROWS, 7, 13, 0);
  expect(vesk.getResponse(recall, PROBE_ROWS, probe, responses) == 0, "responses");
  vesk.destroyNetwork(recall);
  closeLibrary(vesk.module);

  out = fopen(resultsPath, "wb");
  if (out == NULL) {
    fprintf(stderr, "cannot write %s\n", resultsPath);
    return 1;
  }
  writeValues(out, "responseReloaded", responses, PROBE_ROWS);
  if (fclose(out) != 0) ++failures;
  return failures == 0 ? 0 : 1;
}

/* ---- Comparison -------------------------------------------------------------------------- */

static char* readAll(const char* path, size_t* size) {
  FILE* in = fopen(path, "rb");
  char* text;
  long length;
  if (in == NULL) return NULL;
  fseek(in, 0, SEEK_END);
  length = ftell(in);
  fseek(in, 0, SEEK_SET);
  text = (char*)malloc((size_t)length + 1);
  if (text == NULL || fread(text, 1, (size_t)length, in) != (size_t)length) {
    fclose(in);
    free(text);
    return NULL;
  }
  fclose(in);
  text[length] = '\0';
  *size = (size_t)length;
  return text;
}

/* A 16-digit hex word is a double's bits; anything strtod reads whole is a number; the rest must
 * match exactly, except values for the reader ('~'), which the bits beside them stand for. */
static int numberOf(const char* token, double* value) {
  char* end;
  size_t length = strlen(token);
  if (length == 16 && strspn(token, "0123456789abcdef") == 16) {
    unsigned char bytes[sizeof(double)];
    int k;
    for (k = 0; k < 8; ++k) {
      unsigned int byte;
      sscanf(token + 2 * (7 - k), "%2x", &byte);
      bytes[k] = (unsigned char)byte;
    }
    memcpy(value, bytes, sizeof bytes);
    return 1;
  }
  *value = strtod(token, &end);
  return end != token && *end == '\0';
}

static int compareFiles(const char* pathA, const char* pathB, double tolerance) {
  size_t sizeA = 0, sizeB = 0;
  char* textA = readAll(pathA, &sizeA);
  char* textB = readAll(pathB, &sizeB);
  char *tokenA, *tokenB, *restA, *restB;
  const char* separators = " \t\n";
  double worst = 0.0, a, b;
  long numbers = 0, identical = 0, position = 0;
  int mismatch = 0;

  if (textA == NULL || textB == NULL) {
    fprintf(stderr, "cannot read %s or %s\n", pathA, pathB);
    return 1;
  }
  if (memchr(textA, '\r', sizeA) != NULL || memchr(textB, '\r', sizeB) != NULL) {
    fprintf(stderr, "a carriage return in %s or %s: lines must end with a line feed only\n", pathA,
            pathB);
    return 1;
  }
  /* Two cursors through the two texts, token by token. */
  restA = textA;
  restB = textB;
  for (;;) {
    restA += strspn(restA, separators);
    restB += strspn(restB, separators);
    if (*restA == '\0' || *restB == '\0') {
      if (*restA != *restB) {
        fprintf(stderr, "%s and %s differ in length at token %ld\n", pathA, pathB, position);
        mismatch = 1;
      }
      break;
    }
    tokenA = restA;
    tokenB = restB;
    restA += strcspn(restA, separators);
    restB += strcspn(restB, separators);
    if (*restA != '\0') *restA++ = '\0';
    if (*restB != '\0') *restB++ = '\0';
    ++position;
    if (tokenA[0] == '~' && tokenB[0] == '~') continue;
    if (numberOf(tokenA, &a) && numberOf(tokenB, &b)) {
      double scale = fabs(a) > fabs(b) ? fabs(a) : fabs(b);
      double difference = fabs(a - b);
      ++numbers;
      if (memcmp(&a, &b, sizeof a) == 0) {
        ++identical;
        continue;
      }
      if (a != a || b != b || difference > tolerance * scale) {
        fprintf(stderr, "token %ld: %s against %s\n", position, tokenA, tokenB);
        mismatch = 1;
      }
      if (scale > 0.0 && difference / scale > worst) worst = difference / scale;
    } else if (strcmp(tokenA, tokenB) != 0) {
      fprintf(stderr, "token %ld: '%s' against '%s'\n", position, tokenA, tokenB);
      mismatch = 1;
    }
  }
  printf("%s vs %s: %ld numbers, %ld with identical bits, largest relative difference %.3g\n",
         pathA, pathB, numbers, identical, worst);
  free(textA);
  free(textB);
  return mismatch;
}

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "run") == 0) return runScenario(argv[2], argv[3], argv[4]);
  if (argc == 5 && strcmp(argv[1], "reload") == 0) return reloadScenario(argv[2], argv[3], argv[4]);
  if (argc == 4 && strcmp(argv[1], "compare") == 0) {
    return compareFiles(argv[2], argv[3], TOLERANCE);
  }
  if (argc == 4 && strcmp(argv[1], "exact") == 0) return compareFiles(argv[2], argv[3], 0.0);
  fprintf(stderr,
          "usage: %s run LIBRARY WEIGHTS OUTDIR\n"
          "       %s reload LIBRARY WEIGHTS RESULTS\n"
          "       %s compare A B\n"
          "       %s exact A B\n",
          argv[0], argv[0], argv[0], argv[0]);
  return 2;
}
