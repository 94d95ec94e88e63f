// The 59 reserved operations of the table. This network design supports none of them: each
// changes nothing, writes nothing and answers what its kind answers for unsupported operations.
#include "network/VeskRecallNetwork.h"

namespace vesk {

// Every body here hands back reservedAnswer() and does nothing else, so the result code cannot
// depend on the arguments. The parameters are unnamed because none is read: no index is
// range-checked, no value is validated and no pointer is dereferenced. A getter therefore leaves
// the caller's variable as it was, and only the returned code tells the caller that no value
// arrived. An operation that gains real behaviour has to name its parameters and bring its own
// checks.
int32_t VeskRecallNetwork::setUpdateMethod(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getUpdateMethod(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setCustomExemplarsPerUpdate(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getCustomExemplarsPerUpdate(int32_t*) { return reservedAnswer(); }
// The buffer is neither filled nor cleared, whatever length is passed, so its earlier contents
// remain after the call.
int32_t VeskRecallNetwork::getGradient(int32_t, double*) { return reservedAnswer(); }
// inputCount keeps its value, and it has to agree with the arrays already in place: recall uses it
// as the row stride of the input block, and the normalization arrays hold one coefficient per
// input. The same holds for outputCount in the next operation.
int32_t VeskRecallNetwork::setNumberOfInputs(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setNumberOfOutputs(int32_t) { return reservedAnswer(); }
// The count is not written, not even as 0. A caller that loops up to it must initialize its
// variable first or test the returned code.
int32_t VeskRecallNetwork::getNumberOfHiddenLayers(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setNumberOfHiddenLayerPEs(int32_t, int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getNumberOfHiddenLayerPEs(int32_t, int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getNumberOfStepSizes(int32_t*) { return reservedAnswer(); }
// Nothing is stored, so a set is not visible to a later get: after setStepSize(0, 0.5),
// getStepSize(0, &x) with x at 7 leaves x at 7.
int32_t VeskRecallNetwork::setStepSize(int32_t, double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getStepSize(int32_t, double*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::bumpStepSizes(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getNumberOfMomentums(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setMomentum(int32_t, double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getMomentum(int32_t, double*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setSamplesPerExemplar(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getSamplesPerExemplar(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setSamplesPerExemplarBackprop(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getSamplesPerExemplarBackprop(int32_t*) { return reservedAnswer(); }
// The flag is left untouched, which is not an answer of false: a variable that held true before
// the call still holds it afterwards.
int32_t VeskRecallNetwork::isDynamicNetwork(VeskBool*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getNumberOfTDNNAxons(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setNumberOfTDNNAxonTaps(int32_t, int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getNumberOfTDNNAxonTaps(int32_t, int32_t*) { return reservedAnswer(); }
// The function pointer is dropped rather than kept, so passing one here registers no callback.
int32_t VeskRecallNetwork::setOnEpochEndedFunctionPointer(VeskEpochEndedFunction) {
  return reservedAnswer();
}
int32_t VeskRecallNetwork::getCurrentCost(double*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getCurrentCrossValidationCost(double*) { return reservedAnswer(); }
// The mask array is not read and its address is not kept, so the caller may release it as soon as
// the call returns.
int32_t VeskRecallNetwork::setInputDataMask(const int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getInputDataMask(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::removeInputDataMask() { return reservedAnswer(); }
int32_t VeskRecallNetwork::setUseRecencyOfObservationScaling(VeskBool) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setUseDirectionOfChangeScaling(VeskBool) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setUseMagnitudeOfChangeScaling(VeskBool) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setSmallChangeScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setLargeChangeScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setRightDirectionScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setWrongDirectionScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setSmallChangeRightDirectionScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setLargeChangeRightDirectionScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setSmallChangeWrongDirectionScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setLargeChangeWrongDirectionScale(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setDiscountRate(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setDataPreDifferenced(VeskBool) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setGradientDescentMethod(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getGradientDescentMethod(int32_t*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setOutputLayerTransferFunction(int32_t) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getOutputLayerTransferFunction(int32_t*) { return reservedAnswer(); }
// The layer index and the function code are both ignored, so an index of -1 gets the same
// treatment as 0.
int32_t VeskRecallNetwork::setHiddenLayerTransferFunction(int32_t, int32_t) {
  return reservedAnswer();
}
int32_t VeskRecallNetwork::getHiddenLayerTransferFunction(int32_t, int32_t*) {
  return reservedAnswer();
}
int32_t VeskRecallNetwork::setHiddenLayerBeta(int32_t, double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getHiddenLayerBeta(int32_t, double*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setOutputLayerBeta(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getOutputLayerBeta(double*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setHiddenLayerBiasVariance(int32_t, double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getHiddenLayerBiasVariance(int32_t, double*) { return reservedAnswer(); }
int32_t VeskRecallNetwork::setOutputLayerBiasVariance(double) { return reservedAnswer(); }
int32_t VeskRecallNetwork::getOutputLayerBiasVariance(double*) { return reservedAnswer(); }
// Neither input array is read and no error measure is computed; the result variable keeps its old
// value.
int32_t VeskRecallNetwork::getMAPE(int32_t, const double*, const double*, int32_t, double*) {
  return reservedAnswer();
}

}  // namespace vesk
