// The end-to-end scenario of a host, through the shared library only: a learning network trains
// with cross validation and best-weights saving, measures sensitivities, searches an input, saves;
// a recall network loads the best weights and the saved file and computes; both are destroyed.
// CI runs it under valgrind, which must find no error and no leak; it checks its own codes and
// that every result is finite.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vesk/vesk.h"

namespace {

// Drives one learning handle and then two recall handles over 120 synthetic rows, and turns each
// answer into a pass or a report through expect. A failed check only adds to this counter and the
// run goes on, so one run can report several faults, and the exit code is decided at the end.
// Order matters: the learner must train before its costs are read, and must have written both
// weight files before the recall loop opens them.
int failures = 0;

// Call sites join conditions with &&, so a failing library call short-circuits and the results it
// should have filled are not examined.
void expect(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "end-to-end: %s\n", what);
  ++failures;
}

bool finite(const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

int main() {
  constexpr int kInputs = 44;
  constexpr int kRows = 120;
  constexpr int kCrossValidationRows = 40;
  std::vector<double> inputs(kRows * kInputs), desired(kRows);
  for (int r = 0; r < kRows; ++r) {
    double target = 0.0;
    for (int i = 0; i < kInputs; ++i) {
      const double v = std::sin(0.29 * r + 0.83 * i) + 0.2 * std::cos(0.05 * r * i);
      inputs[static_cast<std::size_t>(r) * kInputs + i] = v;
      // Seven inputs (0, 7, 14, ... 42) drive the target; the other 37 have no direct part in it.
      if (i % 7 == 0) target += 0.15 * v;
    }
    // tanh keeps each desired value between 9 and 11, well away from zero.
    desired[static_cast<std::size_t>(r)] = 10.0 + std::tanh(target);
  }
  const char* base = std::getenv("TMPDIR");
  const std::string directory = std::string(base != nullptr ? base : "/tmp");
  // The process id keeps simultaneous runs from sharing weight files.
  const std::string tag = std::to_string(::getpid());
  const std::string best = directory + "/vesk-e2e-best-" + tag + ".wts";
  const std::string saved = directory + "/vesk-e2e-saved-" + tag + ".wts";

  int32_t version = 0;
  expect(getVersionNumber(&version) == 0 && version == 501, "version");
  VeskHandle learner = nullptr;
  expect(createNetwork(&learner, VESK_KIND_LEARNING) == 0, "createNetwork learning");
  expect(seedRandom(learner, 99) == 0 && resetNetwork(learner) == 0, "seed and reset");
  expect(setBestWeightsPathName(learner, best.c_str()) == 0, "best-weights path");
  expect(setSaveBestWeightsEnabled(learner, 1) == 0, "best-weights saving");
  expect(setCrossValidationEnabled(learner, 1) == 0, "cross validation");
  expect(setSaveBestWeightsForTraining(learner, 0) == 0, "judged on cross validation");
  const int32_t epochs = 8;
  // Trains on rows 0 to 79 and cross-validates on rows 80 to 119: the input pointer skips 80 * 44
  // = 3520 values, the desired pointer 80.
  expect(train(learner, epochs, kRows - kCrossValidationRows, inputs.data(), desired.data(),
               kCrossValidationRows, inputs.data() + (kRows - kCrossValidationRows) * kInputs,
               desired.data() + (kRows - kCrossValidationRows)) == 0,
         "train");
  int32_t trained = 0;
  expect(getNumberOfEpochsTrained(learner, &trained) == 0 && trained == epochs, "epochs trained");
  // The cost getters take no length, so each buffer needs one value per trained epoch, here 8.
  std::vector<double> costs(static_cast<std::size_t>(epochs)), crossCosts(costs.size());
  expect(getCostData(learner, costs.data()) == 0 && finite(costs), "training costs");
  expect(getCrossValidationCostData(learner, crossCosts.data()) == 0 && finite(crossCosts),
         "cross-validation costs");
  double bestCost = 0.0;
  // The comparison is also false for NaN and positive infinity.
  expect(getBestCost(learner, &bestCost) == 0 && bestCost < 1e9, "best cost");

  std::vector<double> sensitivity(kInputs);
  // The call takes an array of row pointers; with one output, a single pointer to 44 values is
  // enough.
  double* matrix = sensitivity.data();
  expect(getSensitivity(learner, 10, inputs.data(), &matrix, 0.01) == 0 && finite(sensitivity),
         "sensitivity");
  std::vector<double> found(kInputs);
  // Lies inside the 9 to 11 range of the training targets.
  const double wanted = 10.5;
  expect(getInput(learner, inputs.data(), &wanted, 1e-6, found.data()) == 0 && finite(found),
         "input search");
  std::vector<double> learnerOutputs(kRows);
  expect(getResponse(learner, kRows, inputs.data(), learnerOutputs.data()) == 0 &&
             finite(learnerOutputs),
         "learning responses");
  expect(saveWeights(learner, saved.c_str()) == 0, "saveWeights");
  expect(destroyNetwork(learner) == 0, "destroy learning");

  // A fresh handle for each file, with the learner already destroyed, so the weights can come only
  // from disk.
  for (const std::string& file : {best, saved}) {
    VeskHandle recall = nullptr;
    expect(createNetwork(&recall, VESK_KIND_RECALL) == 0, "createNetwork recall");
    expect(loadWeights(recall, file.c_str()) == 0, "loadWeights into recall");
    std::vector<double> outputs(kRows);
    expect(getResponse(recall, kRows, inputs.data(), outputs.data()) == 0 && finite(outputs),
           "recall responses");
    // The learner's sensitivities were checked earlier, so their buffer can be overwritten.
    double* recallMatrix = sensitivity.data();
    expect(getSensitivity(recall, 5, inputs.data(), &recallMatrix, 0.01) == 0,
           "recall sensitivity");
    expect(destroyNetwork(recall) == 0, "destroy recall");
  }
  std::remove(best.c_str());
  std::remove(saved.c_str());
  if (failures != 0) return 1;
  std::printf("end-to-end scenario passed\n");
  return 0;
}
