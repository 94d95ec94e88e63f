// The settings of both kinds: the learning network's get and set pairs and read-outs, and the
// recall network's answer to each of them, which is that it does not offer them.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/Random.h"
#include "criteria/Criterion.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"

namespace vesk {

// ---- A learning network's settings and read-outs. ----

int32_t VeskLearningNetwork::setBestCost(double cost) {
  // The criterion holds the best cost, and the network keeps no copy. judgeBestCost later asks the
  // same criterion whether a new cost replaces it.
  criterion_->setBestCost(cost);
  return VESK_OK;
}

int32_t VeskLearningNetwork::getBestCost(double* cost) {
  *cost = criterion_->getBestCost();
  return VESK_OK;
}

// judgeBestCost sets this to epochsTrained whenever the criterion accepts a cost. endEpoch records
// the cost before judging it, so the count starts at 1: acceptance right after the first recorded
// epoch gives 1. Epochs whose cost was exactly 0 are not counted.
int32_t VeskLearningNetwork::getEpochOfBestCost(int32_t* epoch) {
  *epoch = epochOfBestCost;
  return VESK_OK;
}

int32_t VeskLearningNetwork::setBestWeightsPathName(const char* path) {
  // strlen needs a real string, so null is replaced before it is measured.
  if (path == nullptr) path = "";
  const std::size_t length = std::strlen(path);
  // The limit leaves out the terminator: a path of exactly VESK_MAX_PATH_LENGTH characters passes
  // and takes one byte more. The test comes before the copy, so a path that is too long leaves the
  // earlier name in place.
  if (length > VESK_MAX_PATH_LENGTH) return VESK_PATH_TOO_LONG;
  std::memcpy(bestWeightsPathName, path, length + 1);
  return VESK_OK;
}

// Meant for two calls: one with a null buffer to learn the length, one with a buffer to fetch the
// text. length is written in either case, so it must point to a valid integer.
int32_t VeskLearningNetwork::getBestWeightsPathName(char* buffer, int32_t size, int32_t* length) {
  const int32_t textLength = static_cast<int32_t>(std::strlen(bestWeightsPathName));
  *length = textLength;
  if (buffer == nullptr) return VESK_OK;
  // The length excludes the terminator but size must include it. An 11-character name needs size
  // 12; with 11 the buffer stays untouched, while length already holds 11 for a retry.
  if (size < textLength + 1) return VESK_BUFFER_TOO_SMALL;
  std::memcpy(buffer, bestWeightsPathName, static_cast<std::size_t>(textLength) + 1);
  return VESK_OK;
}

// Read at each accepted best cost. When it is off, judgeBestCost still updates epochOfBestCost and
// only the file is not written.
int32_t VeskLearningNetwork::setSaveBestWeightsEnabled(VeskBool enabled) {
  saveBestWeightsEnabled = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getSaveBestWeightsEnabled(VeskBool* enabled) {
  *enabled = saveBestWeightsEnabled;
  return VESK_OK;
}
// Chooses the cost endEpoch judges: nonzero takes the training cost, zero the cross-validation
// cost. While cross-validation is disabled the training cost is judged whatever this says.
int32_t VeskLearningNetwork::setSaveBestWeightsForTraining(VeskBool forTraining) {
  saveBestWeightsForTraining = forTraining;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getSaveBestWeightsForTraining(VeskBool* forTraining) {
  *forTraining = saveBestWeightsForTraining;
  return VESK_OK;
}
// prepareRun reads this to decide whether to allocate the cross-validation history, and endEpoch
// to decide whether to run the pass.
int32_t VeskLearningNetwork::setCrossValidationEnabled(VeskBool enabled) {
  crossValidationEnabled = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getCrossValidationEnabled(VeskBool* enabled) {
  *enabled = crossValidationEnabled;
  return VESK_OK;
}

int32_t VeskLearningNetwork::setAutoComputeInputNormCoeff(VeskBool enabled) {
  autoComputeInputNormCoeff = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getAutoComputeInputNormCoeff(VeskBool* enabled) {
  *enabled = autoComputeInputNormCoeff;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setAutoComputeOutputNormCoeff(VeskBool enabled) {
  autoComputeOutputNormCoeff = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getAutoComputeOutputNormCoeff(VeskBool* enabled) {
  *enabled = autoComputeOutputNormCoeff;
  return VESK_OK;
}
// Clears both the normalization in use and the request to compute one; with only the first
// cleared, the request would still stand. The stored minimum and maximum are kept.
int32_t VeskLearningNetwork::removeInputNormalization() {
  hasInputNormalization_ = false;
  autoComputeInputNormCoeff = 0;
  return VESK_OK;
}
// From here on fireForwardBlock hands desired values over unchanged. With scale 2 and offset 0.1,
// a desired 0.5 became 1.1 before this call and stays 0.5 after it.
int32_t VeskLearningNetwork::removeOutputNormalization() {
  hasOutputNormalization_ = false;
  autoComputeOutputNormCoeff = 0;
  return VESK_OK;
}
// Not compared with the maximum, so the two bounds can be set in either order.
int32_t VeskLearningNetwork::setInputNormMin(double value) {
  inputNormMin = value;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getInputNormMin(double* value) {
  *value = inputNormMin;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setInputNormMax(double value) {
  inputNormMax = value;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getInputNormMax(double* value) {
  *value = inputNormMax;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setOutputNormMin(double value) {
  outputNormMin = value;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getOutputNormMin(double* value) {
  *value = outputNormMin;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setOutputNormMax(double value) {
  outputNormMax = value;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getOutputNormMax(double* value) {
  *value = outputNormMax;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setNormalizeInputByChannel(VeskBool byChannel) {
  normalizeInputByChannel = byChannel;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getNormalizeInputByChannel(VeskBool* byChannel) {
  *byChannel = normalizeInputByChannel;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setNormalizeOutputByChannel(VeskBool byChannel) {
  normalizeOutputByChannel = byChannel;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getNormalizeOutputByChannel(VeskBool* byChannel) {
  *byChannel = normalizeOutputByChannel;
  return VESK_OK;
}

// There is no size argument: costs must have room for as many doubles as getNumberOfEpochsTrained
// reports.
int32_t VeskLearningNetwork::getCostData(double* costs) {
  // The history is null before the first run, and the count is 0 when a run recorded nothing.
  if (!costHistory || epochsTrained <= 0) return VESK_NO_COST_DATA;
  // Stops at epochsTrained because the entries beyond it were never written. Ten epochs of which
  // two cost exactly 0 give eight entries.
  std::copy(costHistory.get(), costHistory.get() + epochsTrained, costs);
  return VESK_OK;
}

int32_t VeskLearningNetwork::getCrossValidationCostData(double* costs) {
  // A run without cross-validation replaces the earlier history with null, so older costs are not
  // returned here.
  if (!crossValidationCostHistory || epochsTrained <= 0) return VESK_NO_COST_DATA;
  // Uses the training history's count, since crossValidationPass writes its entry at epochsTrained
  // - 1.
  std::copy(crossValidationCostHistory.get(), crossValidationCostHistory.get() + epochsTrained,
            costs);
  return VESK_OK;
}

// Counts recorded epochs, not requested ones; prepareRun sets it back to 0.
int32_t VeskLearningNetwork::getNumberOfEpochsTrained(int32_t* epochs) {
  *epochs = epochsTrained;
  return VESK_OK;
}

int32_t VeskLearningNetwork::seedRandom(uint32_t seed) {
  // The qualifier selects the namespace's function; without it the name would find this method,
  // which would call itself without end.
  vesk::seedRandom(seed);
  return VESK_OK;
}

// ---- Training, settings and costs: a recall network does not offer them. ----

int32_t VeskRecallNetwork::train(int32_t, int32_t, const double*, const double*, int32_t,
                                 const double*, const double*) {
  return VESK_NOT_AVAILABLE;
}
int32_t VeskRecallNetwork::setBestCost(double) { return VESK_NOT_AVAILABLE; }
// Here and in the getters below nothing is written through the pointer, so callers must check the
// code before reading their variable.
int32_t VeskRecallNetwork::getBestCost(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getEpochOfBestCost(int32_t*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setBestWeightsPathName(const char*) { return VESK_NOT_AVAILABLE; }
// The length is not written either, so a caller cannot size a buffer from it.
int32_t VeskRecallNetwork::getBestWeightsPathName(char*, int32_t, int32_t*) {
  return VESK_NOT_AVAILABLE;
}
int32_t VeskRecallNetwork::setSaveBestWeightsEnabled(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getSaveBestWeightsEnabled(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setSaveBestWeightsForTraining(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getSaveBestWeightsForTraining(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setCrossValidationEnabled(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getCrossValidationEnabled(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getInput(const double*, const double*, double, double*) {
  return VESK_NOT_AVAILABLE;
}
int32_t VeskRecallNetwork::setAutoComputeInputNormCoeff(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getAutoComputeInputNormCoeff(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setAutoComputeOutputNormCoeff(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getAutoComputeOutputNormCoeff(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::removeInputNormalization() { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::removeOutputNormalization() { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setInputNormMin(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getInputNormMin(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setInputNormMax(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getInputNormMax(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setOutputNormMin(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getOutputNormMin(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setOutputNormMax(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getOutputNormMax(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setNormalizeInputByChannel(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getNormalizeInputByChannel(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setNormalizeOutputByChannel(VeskBool) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getNormalizeOutputByChannel(VeskBool*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getCostData(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getCrossValidationCostData(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getNumberOfEpochsTrained(int32_t*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::seedRandom(uint32_t) { return VESK_NOT_AVAILABLE; }

}  // namespace vesk
