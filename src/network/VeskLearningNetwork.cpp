#include "network/VeskLearningNetwork.h"

#include <algorithm>
#include <cstring>

#include "core/Random.h"

namespace vesk {

VeskLearningNetwork::VeskLearningNetwork() = default;

VeskLearningNetwork::~VeskLearningNetwork() = default;

int32_t VeskLearningNetwork::train(int32_t epochs, int32_t, const double*, const double*, int32_t,
                                   const double*, const double*) {
  if (epochs <= 0) return VESK_BAD_EPOCHS;
  return VESK_OK;
}

int32_t VeskLearningNetwork::setBestCost(double) { return VESK_OK; }
int32_t VeskLearningNetwork::getBestCost(double*) { return VESK_OK; }

int32_t VeskLearningNetwork::getEpochOfBestCost(int32_t* epoch) {
  *epoch = epochOfBestCost;
  return VESK_OK;
}

int32_t VeskLearningNetwork::setBestWeightsPathName(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length > VESK_MAX_PATH_LENGTH) return VESK_PATH_TOO_LONG;
  std::memcpy(bestWeightsPathName, path, length + 1);
  return VESK_OK;
}

int32_t VeskLearningNetwork::getBestWeightsPathName(char* buffer, int32_t size, int32_t* length) {
  const int32_t textLength = static_cast<int32_t>(std::strlen(bestWeightsPathName));
  *length = textLength;
  if (buffer == nullptr) return VESK_OK;
  if (size < textLength + 1) return VESK_NOT_SUPPORTED;
  std::memcpy(buffer, bestWeightsPathName, static_cast<std::size_t>(textLength) + 1);
  return VESK_OK;
}

int32_t VeskLearningNetwork::setSaveBestWeightsEnabled(VeskBool enabled) {
  saveBestWeightsEnabled = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getSaveBestWeightsEnabled(VeskBool* enabled) {
  *enabled = saveBestWeightsEnabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setSaveBestWeightsForTraining(VeskBool forTraining) {
  saveBestWeightsForTraining = forTraining;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getSaveBestWeightsForTraining(VeskBool* forTraining) {
  *forTraining = saveBestWeightsForTraining;
  return VESK_OK;
}
int32_t VeskLearningNetwork::setCrossValidationEnabled(VeskBool enabled) {
  crossValidationEnabled = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getCrossValidationEnabled(VeskBool* enabled) {
  *enabled = crossValidationEnabled;
  return VESK_OK;
}

int32_t VeskLearningNetwork::getInput(const double*, const double*, double, double*) {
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
int32_t VeskLearningNetwork::removeInputNormalization() {
  autoComputeInputNormCoeff = 0;
  return VESK_OK;
}
int32_t VeskLearningNetwork::removeOutputNormalization() {
  autoComputeOutputNormCoeff = 0;
  return VESK_OK;
}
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

int32_t VeskLearningNetwork::getCostData(double* costs) {
  if (!costHistory || epochsTrained <= 0) return VESK_NOT_SUPPORTED;
  std::copy(costHistory.get(), costHistory.get() + epochsTrained, costs);
  return VESK_OK;
}

int32_t VeskLearningNetwork::getCrossValidationCostData(double* costs) {
  if (!crossValidationCostHistory || epochsTrained <= 0) return VESK_NOT_SUPPORTED;
  std::copy(crossValidationCostHistory.get(), crossValidationCostHistory.get() + epochsTrained,
            costs);
  return VESK_OK;
}

int32_t VeskLearningNetwork::getNumberOfEpochsTrained(int32_t* epochs) {
  *epochs = epochsTrained;
  return VESK_OK;
}

int32_t VeskLearningNetwork::seedRandom(uint32_t seed) {
  vesk::seedRandom(seed);
  return VESK_OK;
}

}  // namespace vesk
