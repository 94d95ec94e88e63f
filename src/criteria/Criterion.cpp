/*
 * Turns each exemplar's output into a cost and an error, and the costs into epoch averages.
 * costExemplar runs accumulateCost, where a subclass fills exemplarCost and the base folds it into
 * costSum, and then injectError, which overwrites the output that the cost was computed from.
 * Training and cross-validation share one pair of running sums, which setCrossValidation parks and
 * restores around a pass.
 */
#include "criteria/Criterion.h"

#include <algorithm>
#include <cstring>

#include "control/Control.h"
#include "core/SpatialAccess.h"

namespace vesk {

// ---- Criterion ----

Criterion::~Criterion() = default;

void Criterion::release() {
  desired.reset();
  lastError.reset();
  errorCount = 0;
  if (controlLink != nullptr) controlLink->removeCriterion(this);
  Axon::release();
}

bool Criterion::isKindOf(const char* name) const {
  return Axon::isKindOf(name) || sameName(name, "Criterion");
}

void Criterion::attachToControl() {
  Axon::attachToControl();
  if (controlLink != nullptr) controlLink->criteria.push_back(this);
}

void Criterion::epochEnded() {
  savedCostSum = 0.0;
  savedExemplarCount = 0;
}

void Criterion::reset() {
  lastCheckedCost = kNoCost;
  trainingCost = 0.0;
  crossValidationCost = 0.0;
  minTrainingCost = kNoCost;
  crossValidationCostAtMin = kNoCost;
  costSum = 0.0;
  savedCostSum = 0.0;
  exemplarCount = 0;
  savedExemplarCount = 0;
  Axon::reset();
}

void Criterion::advance() {
  for (int32_t i = 0; i < errorCount; ++i) desired[i] = 0.0;
  Axon::advance();
}

void Criterion::randomizeWeights() {
  Axon::randomizeWeights();
  minTrainingCost = kNoCost;
  crossValidationCostAtMin = kNoCost;
}

void Criterion::activate() {
  if (desiredSource != nullptr) desiredSource->refresh();
  costExemplar();
}

void Criterion::costExemplar() {
  // With tracking off, the sums and lastError stay as they were, but the error is still injected,
  // so the backward sweep does not depend on costing.
  if (costTracking != 0) {
    exemplarCount += 1;
    accumulateCost();
  }
  injectError();
}

void Criterion::activateBlock(int32_t count) {
  const int32_t n = std::min(peCount, errorCount);
  for (int32_t e = 0; e < count; ++e) {
    // currentFrame serves as the working frame for each exemplar in turn: its output is loaded
    // here, and the error that replaced it is stored back below.
    copyFromBlock(e, currentFrame);
    if (blockDesired != nullptr) {
      const double* row = blockDesired + static_cast<int64_t>(e) * peCount;
      std::copy(row, row + n, desired.get());
      costExemplar();
    } else {
      activate();
    }
    copyIntoBlock(e, currentFrame);
    for (int32_t i = 0; i < errorCount; ++i) desired[i] = 0.0;
  }
}

void Criterion::allocateActivity() {
  // New arrays first: a failed allocation leaves the old ones in place.
  const int32_t count = std::max(peCount, 1);
  std::unique_ptr<double[]> freshDesired(new double[count]());
  std::unique_ptr<double[]> freshError(new double[count]());
  Axon::allocateActivity();
  desired = std::move(freshDesired);
  lastError = std::move(freshError);
  errorCount = count;
  // The move above freed the array the source was filling, so it must be given the new one.
  if (desiredSource != nullptr) desiredSource->setData(desired.get(), rows, columns);
}

void Criterion::accumulateCost() {
  // An override adds its terms to exemplarCost before calling this. Zeroing it afterwards keeps
  // one exemplar's cost out of the next.
  costSum += exemplarCost;
  exemplarCost = 0.0;
  const double* y = currentFrame;
  const int32_t n = std::min(peCount, errorCount);
  for (int32_t i = 0; i < n; ++i) lastError[i] = desired[i] - y[i];
}

void Criterion::checkWeightCount() {
  // A previous count of zero means no earlier run to compare with, so a best cost set beforehand
  // survives the first call.
  if (previousNetworkWeightCount > 0 && previousNetworkWeightCount != networkWeightCount) {
    bestCost = kNoCost;
  }
  previousNetworkWeightCount = networkWeightCount;
}

double Criterion::setCrossValidation(int32_t on) {
  if (on != 0) {
    // Entering twice would park the pass's sums over the training ones: keep the first park.
    if (crossValidationMode != 0) return 0.0;
    savedExemplarCount = exemplarCount;
    savedCostSum = costSum;
    costSum = 0.0;
    exemplarCount = 0;
    crossValidationMode = on;
    return 0.0;
  }
  // Leaving without having entered would overwrite the training sums with nothing parked.
  if (crossValidationMode == 0) return trainingCost;
  const double r = epochCost(1);  // still in cross-validation mode: closes the pass
  exemplarCount = savedExemplarCount;
  costSum = savedCostSum;
  crossValidationMode = 0;
  return r;
}

void Criterion::attachDesiredSource(SpatialAccess* source) {
  desiredSource = source;
  // Before allocation desired is still null; allocateActivity hands over the real array later.
  if (desiredSource != nullptr) desiredSource->setData(desired.get(), rows, columns);
}

double Criterion::epochCost(int32_t resetSums) {
  // With no exemplars counted, the division is skipped and the costs of the last pass stand.
  if (exemplarCount > 0) {
    // The average is per PE and exemplar: a costSum of 1.5 over 2 PEs and 3 exemplars gives 1.5 /
    // 6 = 0.25.
    const int64_t n = int64_t{peCount} * exemplarCount;
    const double average = costSum / static_cast<double>(n);
    if (crossValidationMode != 0) {
      crossValidationCost = average;
      // Only the first cross-validation pass after a new training minimum records its cost here,
      // pairing the two values; later passes leave it until training improves again.
      if (trainingImproved != 0) {
        trainingImproved = 0;
        crossValidationCostAtMin = average;
      }
    } else {
      trainingCost = average;
      if (trainingCost < 0.0) trainingCost = 1e10;
      if (minTrainingCost > trainingCost) {
        trainingImproved = 1;
        minTrainingCost = trainingCost;
      }
    }
  }
  if (reportBestCosts != 0) {
    crossValidationCost = crossValidationCostAtMin;
    trainingCost = minTrainingCost;
    costSum = crossValidationMode != 0 ? crossValidationCost : trainingCost;
  }
  if (resetSums != 0) {
    costSum = 0.0;
    exemplarCount = 0;
  }
  return crossValidationMode != 0 ? crossValidationCost : trainingCost;
}

int32_t Criterion::checkBestCost(double cost, int32_t force) {
  if (costTracking == 0 || crossValidationMode != 0) return 0;
  // Due every checkInterval epochs of the control's clock ...
  bool due =
      controlLink != nullptr && checkInterval != 0 && controlLink->epoch % checkInterval == 0;
  // ... or when the cost did not fall since the previous test, or when forced.
  if (!due && checkOnNoImprovement != 0) due = lastCheckedCost <= cost;
  due = due || force != 0;
  // Keeps a cost that was passed over because no test was due; a due test clears it, whether or
  // not the cost is accepted.
  pendingCost = due ? kNoCost : cost;
  lastCheckedCost = cost;
  if (due && cost < bestCost && cost > 1e-40) {
    bestCost = cost;
    return 1;
  }
  return 0;
}

// ---- L2Criterion ----

L2Criterion::~L2Criterion() = default;

void L2Criterion::accumulateCost() {
  const double* y = currentFrame;
  const int32_t n = std::min(peCount, errorCount);
  for (int32_t i = 0; i < n; ++i) {
    const double e = desired[i] - y[i];
    // For a desired value of 1 and an output of 0.6, e is 0.4 and the term is 0.08.
    exemplarCost += 0.5 * e * e;  // (0.5 * e) * e
  }
  // Must come last, because the base moves exemplarCost into costSum and clears it.
  Criterion::accumulateCost();
}

void L2Criterion::injectError() {
  double* y = currentFrame;
  const int32_t n = std::min(peCount, errorCount);
  // Works in place, so the output is gone afterwards; lastError holds the same difference only
  // when the exemplar was costed.
  for (int32_t i = 0; i < n; ++i) y[i] = desired[i] - y[i];
}

}  // namespace vesk
