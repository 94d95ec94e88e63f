#include "network/VeskRecallNetwork.h"

#include <ctime>

#include "core/Random.h"

namespace vesk {

VeskRecallNetwork::VeskRecallNetwork() = default;

VeskRecallNetwork::~VeskRecallNetwork() = default;

int32_t VeskRecallNetwork::initialize() {
  vesk::seedRandom(static_cast<uint32_t>(std::time(nullptr)));
  buildComponents();
  configureComponents();
  connectComponents();
  setUpControl();
  return VESK_OK;
}

int32_t VeskRecallNetwork::randomizeWeights() { return VESK_OK; }
int32_t VeskRecallNetwork::resetNetwork() { return VESK_OK; }
int32_t VeskRecallNetwork::getResponse(int32_t, const double*, double*) { return VESK_OK; }
int32_t VeskRecallNetwork::getSensitivity(int32_t, const double*, double**, double) {
  return VESK_OK;
}
int32_t VeskRecallNetwork::destroyComponents() { return VESK_OK; }

int32_t VeskRecallNetwork::buildComponents() { return VESK_OK; }
int32_t VeskRecallNetwork::configureComponents() { return VESK_OK; }
int32_t VeskRecallNetwork::connectComponents() { return VESK_OK; }
int32_t VeskRecallNetwork::setUpControl() { return VESK_OK; }
int32_t VeskRecallNetwork::registerComponents() { return VESK_OK; }

int32_t VeskRecallNetwork::getInputOutputInfo(int32_t* inputs, int32_t* outputs) const {
  *inputs = inputCount_;
  *outputs = outputCount_;
  return VESK_OK;
}

int32_t VeskRecallNetwork::loadWeightFile(const char*) { return VESK_CANNOT_OPEN; }

int32_t VeskRecallNetwork::saveWeightFile(const char*, const char*) { return VESK_CANNOT_OPEN; }

// ---- Training, settings and costs: a recall network does not offer them. ----

int32_t VeskRecallNetwork::train(int32_t, int32_t, const double*, const double*, int32_t,
                                 const double*, const double*) {
  return VESK_NOT_AVAILABLE;
}
int32_t VeskRecallNetwork::setBestCost(double) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getBestCost(double*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::getEpochOfBestCost(int32_t*) { return VESK_NOT_AVAILABLE; }
int32_t VeskRecallNetwork::setBestWeightsPathName(const char*) { return VESK_NOT_AVAILABLE; }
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
