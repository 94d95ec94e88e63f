// The 104 exported functions. Each one forwards its arguments unchanged to the network object's
// operation of the same name, inside a guard that turns every escaping C++ exception into a
// result code: nothing thrown ever crosses into the host.
#include <memory>
#include <new>

#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"
#include "vesk/vesk.h"

namespace {

using vesk::VeskLearningNetwork;
using vesk::VeskRecallNetwork;

// getVersionNumber reports this constant without looking at a network, so a host can ask for it
// before it creates one.
constexpr int32_t kVersionNumber = 501;

// A handle is the object's address, stored by createNetwork as a VeskRecallNetwork pointer even
// when the object is a learning network. Casting back to that same type is what makes the round
// trip exact; storing a pointer of the derived type instead would break it. The cast checks
// nothing, so the handle must come from createNetwork and must not have been destroyed yet.
VeskRecallNetwork* network(VeskHandle handle) {
  return reinterpret_cast<VeskRecallNetwork*>(handle);
}

// Runs the operation at once on the calling thread and passes its code on as it is; a code is made
// up here only when an exception arrives. The lambdas below declare no return type, so all return
// statements within one of them must have the same type, int32_t where a network's code is
// returned. Being noexcept, the function would end the process if anything got past the two
// handlers.
template <typename Operation>
int32_t guarded(Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    // Running out of memory keeps its own code, so a host can tell it from other failures. Types
    // derived from std::bad_alloc, such as std::bad_array_new_length, end here too.
    return VESK_OUT_OF_MEMORY;
  } catch (...) {
    // Takes whatever else was thrown, also types outside std::exception. The message is dropped:
    // the host learns only that the operation did not finish.
    return VESK_INTERNAL_ERROR;
  }
}

}  // namespace

extern "C" {

// The one export that needs neither a handle nor the guard, since storing an integer cannot throw.
// version is written without a check and must point to an int32_t.
int32_t VESK_CALL getVersionNumber(int32_t* version) {
  *version = kVersionNumber;
  return VESK_OK;
}

// Writes *handle only after the network is built and initialized. On every other outcome the
// caller's variable keeps its old value, so a host should go by the returned code and not by the
// handle. Each successful call hands over one object, which the host gives back with one
// destroyNetwork.
int32_t VESK_CALL createNetwork(VeskHandle* handle, int32_t kind) {
  return guarded([&] {
    // Owns the object until release() below, so that a failing initialize or an exception frees it
    // on the way out. It is typed as the base for both kinds because network() casts a handle back
    // to this type.
    std::unique_ptr<VeskRecallNetwork> created;
    switch (kind) {
      case VESK_KIND_RECALL:
        created = std::make_unique<VeskRecallNetwork>();
        break;
      case VESK_KIND_LEARNING:
        created = std::make_unique<VeskLearningNetwork>();
        break;
      case 2:  // a kind this library does not provide
        return VESK_KIND_NOT_PROVIDED;
      // Any other number, negative ones included, gets a code different from that of kind 2, so a
      // host can tell an unknown kind from one that is known but absent here.
      default:
        return VESK_UNKNOWN_KIND;
    }
    // Setup that can fail reports through a code here and not through the constructor. That code
    // goes to the host unchanged, and the object is deleted before the caller sees it.
    const int32_t result = created->initialize();
    if (result != VESK_OK) return result;
    *handle = reinterpret_cast<VeskHandle>(created.release());
    return VESK_OK;
  });
}

// Ends the life of a handle. Null is accepted and does nothing, so a host may call this for a
// network it never managed to create.
int32_t VESK_CALL destroyNetwork(VeskHandle handle) {
  return guarded([&] {
    if (handle == nullptr) return VESK_OK;
    // Ownership is taken before destroyComponents runs, so the object is deleted when the lambda
    // ends, whether that call succeeds, returns an error or throws. The handle is therefore dead
    // after this function whatever code comes back, and a second call with it is not allowed.
    std::unique_ptr<VeskRecallNetwork> owned(network(handle));
    return owned->destroyComponents();
  });
}

// The pattern of nearly all exports below: the lambda borrows the arguments by reference, which
// works because guarded runs it before returning. Unlike destroyNetwork, these functions use the
// handle without testing it for null. Results travel through pointers, because the return value is
// taken by the code.
int32_t VESK_CALL getInputOutputInfo(VeskHandle handle, int32_t* inputCount, int32_t* outputCount) {
  return guarded([&] { return network(handle)->getInputOutputInfo(inputCount, outputCount); });
}

// Forwards to an operation with a slightly different name, loadWeightFile. Its code is what a
// training run reports as VESK_RUN_START_CODE when a start does not load, so changing these codes
// changes what the front ends see.
int32_t VESK_CALL loadWeights(VeskHandle handle, const char* path) {
  return guarded([&] { return network(handle)->loadWeightFile(path); });
}

// saveWeightFile takes a second argument that this interface does not offer; it is always null
// from here.
int32_t VESK_CALL saveWeights(VeskHandle handle, const char* path) {
  return guarded([&] { return network(handle)->saveWeightFile(path, nullptr); });
}

// A training run seeds first and draws afterwards, then loads an --init file if it has one.
// Loading before the draw would let the draw replace the loaded weights.
int32_t VESK_CALL randomizeWeights(VeskHandle handle) {
  return guarded([&] { return network(handle)->randomizeWeights(); });
}

int32_t VESK_CALL resetNetwork(VeskHandle handle) {
  return guarded([&] { return network(handle)->resetNetwork(); });
}

// TrainingRun.h describes the generator as belonging to the thread, not to the network. Seed and
// draw on the same thread to get the same weights again.
int32_t VESK_CALL seedRandom(VeskHandle handle, uint32_t seed) {
  return guarded([&] { return network(handle)->seedRandom(seed); });
}

// No buffer sizes cross this interface: the caller has to make inputs and outputs large enough for
// n, using the counts from getInputOutputInfo.
int32_t VESK_CALL getResponse(VeskHandle handle, int32_t n, const double* inputs, double* outputs) {
  return guarded([&] { return network(handle)->getResponse(n, inputs, outputs); });
}

// matrix is a pointer to pointers, unlike the flat arrays of the other functions, so a contiguous
// block of doubles cannot be passed in its place.
int32_t VESK_CALL getSensitivity(VeskHandle handle, int32_t n, const double* inputs,
                                 double** matrix, double dither) {
  return guarded([&] { return network(handle)->getSensitivity(n, inputs, matrix, dither); });
}

// start and desired are read-only here; result is the only argument through which values come
// back.
int32_t VESK_CALL getInput(VeskHandle handle, const double* start, const double* desired,
                           double tolerance, double* result) {
  return guarded([&] { return network(handle)->getInput(start, desired, tolerance, result); });
}

// Blocks the calling thread until the network's train returns. Training may be split over several
// calls, but the weights match those of one long call only when each call ends where a weight
// update ends, which is why training runs align their chunks. If an exception ends the call, the
// host gets a code and still owns the network, which it must destroy as usual.
int32_t VESK_CALL train(VeskHandle handle, int32_t epochs, int32_t rows, const double* inputs,
                        const double* desired, int32_t crossValidationRows,
                        const double* crossValidationInputs, const double* crossValidationDesired) {
  return guarded([&] {
    return network(handle)->train(epochs, rows, inputs, desired, crossValidationRows,
                                  crossValidationInputs, crossValidationDesired);
  });
}

// Sets the best cost the library starts from; NetworkSettings uses 1e9 unless told otherwise. A
// weight file does not carry this value, so it has to be given again for a network restored from
// one.
int32_t VESK_CALL setBestCost(VeskHandle handle, double cost) {
  return guarded([&] { return network(handle)->setBestCost(cost); });
}

int32_t VESK_CALL getBestCost(VeskHandle handle, double* cost) {
  return guarded([&] { return network(handle)->getBestCost(cost); });
}

// The epoch belongs to the cost that getBestCost returns. The two are read by separate calls, so
// read both before training goes on if they are to match.
int32_t VESK_CALL getEpochOfBestCost(VeskHandle handle, int32_t* epoch) {
  return guarded([&] { return network(handle)->getEpochOfBestCost(epoch); });
}

int32_t VESK_CALL getNumberOfEpochsTrained(VeskHandle handle, int32_t* epochs) {
  return guarded([&] { return network(handle)->getNumberOfEpochsTrained(epochs); });
}

// Only a pointer is passed, without a length, so the caller must size the array beforehand;
// getNumberOfEpochsTrained is the export that reports an epoch count. The same holds for the
// cross-validation costs below.
int32_t VESK_CALL getCostData(VeskHandle handle, double* costs) {
  return guarded([&] { return network(handle)->getCostData(costs); });
}

int32_t VESK_CALL getCrossValidationCostData(VeskHandle handle, double* costs) {
  return guarded([&] { return network(handle)->getCrossValidationCostData(costs); });
}

// The library can refuse a path, for example one that is too long, so the code matters: a
// single-call run turns a refusal into its badBestPath status.
int32_t VESK_CALL setBestWeightsPathName(VeskHandle handle, const char* path) {
  return guarded([&] { return network(handle)->setBestWeightsPathName(path); });
}

// Here the buffer's size does go along, and length is a separate result, unlike the cost arrays
// above.
int32_t VESK_CALL getBestWeightsPathName(VeskHandle handle, char* buffer, int32_t size,
                                         int32_t* length) {
  return guarded([&] { return network(handle)->getBestWeightsPathName(buffer, size, length); });
}

// The switch is separate from the path set above, so a host that wants the file deals with both.
// VeskBool values pass through as they are; nothing is normalized to 0 or 1 here.
int32_t VESK_CALL setSaveBestWeightsEnabled(VeskHandle handle, VeskBool enabled) {
  return guarded([&] { return network(handle)->setSaveBestWeightsEnabled(enabled); });
}

int32_t VESK_CALL getSaveBestWeightsEnabled(VeskHandle handle, VeskBool* enabled) {
  return guarded([&] { return network(handle)->getSaveBestWeightsEnabled(enabled); });
}

int32_t VESK_CALL setSaveBestWeightsForTraining(VeskHandle handle, VeskBool forTraining) {
  return guarded([&] { return network(handle)->setSaveBestWeightsForTraining(forTraining); });
}

int32_t VESK_CALL getSaveBestWeightsForTraining(VeskHandle handle, VeskBool* forTraining) {
  return guarded([&] { return network(handle)->getSaveBestWeightsForTraining(forTraining); });
}

int32_t VESK_CALL setCrossValidationEnabled(VeskHandle handle, VeskBool enabled) {
  return guarded([&] { return network(handle)->setCrossValidationEnabled(enabled); });
}

int32_t VESK_CALL getCrossValidationEnabled(VeskHandle handle, VeskBool* enabled) {
  return guarded([&] { return network(handle)->getCrossValidationEnabled(enabled); });
}

// The automatic switches, the by-channel switches and the four range limits below are not carried
// by a weight file. A host that restores a network from a file has to set them again, which is
// what NetworkSettings is for in a training run.
int32_t VESK_CALL setAutoComputeInputNormCoeff(VeskHandle handle, VeskBool enabled) {
  return guarded([&] { return network(handle)->setAutoComputeInputNormCoeff(enabled); });
}

int32_t VESK_CALL getAutoComputeInputNormCoeff(VeskHandle handle, VeskBool* enabled) {
  return guarded([&] { return network(handle)->getAutoComputeInputNormCoeff(enabled); });
}

int32_t VESK_CALL setAutoComputeOutputNormCoeff(VeskHandle handle, VeskBool enabled) {
  return guarded([&] { return network(handle)->setAutoComputeOutputNormCoeff(enabled); });
}

int32_t VESK_CALL getAutoComputeOutputNormCoeff(VeskHandle handle, VeskBool* enabled) {
  return guarded([&] { return network(handle)->getAutoComputeOutputNormCoeff(enabled); });
}

// Input and output normalization are removed by separate calls, so one side can be left as it is.
int32_t VESK_CALL removeInputNormalization(VeskHandle handle) {
  return guarded([&] { return network(handle)->removeInputNormalization(); });
}

int32_t VESK_CALL removeOutputNormalization(VeskHandle handle) {
  return guarded([&] { return network(handle)->removeOutputNormalization(); });
}

// The two ends of a range are set one call at a time, so for a moment the network holds a mixed
// pair. Going from -0.9 .. 0.9 to 1 .. 2 with the minimum first passes through 1 .. 0.9. Set both
// ends before training.
int32_t VESK_CALL setInputNormMin(VeskHandle handle, double value) {
  return guarded([&] { return network(handle)->setInputNormMin(value); });
}

int32_t VESK_CALL getInputNormMin(VeskHandle handle, double* value) {
  return guarded([&] { return network(handle)->getInputNormMin(value); });
}

int32_t VESK_CALL setInputNormMax(VeskHandle handle, double value) {
  return guarded([&] { return network(handle)->setInputNormMax(value); });
}

int32_t VESK_CALL getInputNormMax(VeskHandle handle, double* value) {
  return guarded([&] { return network(handle)->getInputNormMax(value); });
}

// The output range is a pair of its own; changing it does not go through the input setters above,
// even when both ranges are the same.
int32_t VESK_CALL setOutputNormMin(VeskHandle handle, double value) {
  return guarded([&] { return network(handle)->setOutputNormMin(value); });
}

int32_t VESK_CALL getOutputNormMin(VeskHandle handle, double* value) {
  return guarded([&] { return network(handle)->getOutputNormMin(value); });
}

int32_t VESK_CALL setOutputNormMax(VeskHandle handle, double value) {
  return guarded([&] { return network(handle)->setOutputNormMax(value); });
}

int32_t VESK_CALL getOutputNormMax(VeskHandle handle, double* value) {
  return guarded([&] { return network(handle)->getOutputNormMax(value); });
}

// By channel means a range for each column instead of a shared one, so a column with small values
// is not squeezed by one with large values.
int32_t VESK_CALL setNormalizeInputByChannel(VeskHandle handle, VeskBool byChannel) {
  return guarded([&] { return network(handle)->setNormalizeInputByChannel(byChannel); });
}

int32_t VESK_CALL getNormalizeInputByChannel(VeskHandle handle, VeskBool* byChannel) {
  return guarded([&] { return network(handle)->getNormalizeInputByChannel(byChannel); });
}

int32_t VESK_CALL setNormalizeOutputByChannel(VeskHandle handle, VeskBool byChannel) {
  return guarded([&] { return network(handle)->setNormalizeOutputByChannel(byChannel); });
}

int32_t VESK_CALL getNormalizeOutputByChannel(VeskHandle handle, VeskBool* byChannel) {
  return guarded([&] { return network(handle)->getNormalizeOutputByChannel(byChannel); });
}

// The method is a plain number and is not checked here; whether it is accepted shows in the code
// the network returns.
int32_t VESK_CALL setUpdateMethod(VeskHandle handle, int32_t method) {
  return guarded([&] { return network(handle)->setUpdateMethod(method); });
}

int32_t VESK_CALL getUpdateMethod(VeskHandle handle, int32_t* method) {
  return guarded([&] { return network(handle)->getUpdateMethod(method); });
}

// How many exemplars make up an update affects at which epochs an update ends. Code that splits
// training into several calls depends on this, so set it before choosing the chunk length.
int32_t VESK_CALL setCustomExemplarsPerUpdate(VeskHandle handle, int32_t exemplars) {
  return guarded([&] { return network(handle)->setCustomExemplarsPerUpdate(exemplars); });
}

int32_t VESK_CALL getCustomExemplarsPerUpdate(VeskHandle handle, int32_t* exemplars) {
  return guarded([&] { return network(handle)->getCustomExemplarsPerUpdate(exemplars); });
}

// Hands back a single value per call; the index goes to the network as given.
int32_t VESK_CALL getGradient(VeskHandle handle, int32_t index, double* gradient) {
  return guarded([&] { return network(handle)->getGradient(index, gradient); });
}

// Inputs and outputs are set separately but read together through getInputOutputInfo. Callers size
// their exemplar and result arrays by these counts, so arrays made for the old counts must not be
// used after a change.
int32_t VESK_CALL setNumberOfInputs(VeskHandle handle, int32_t inputs) {
  return guarded([&] { return network(handle)->setNumberOfInputs(inputs); });
}

int32_t VESK_CALL setNumberOfOutputs(VeskHandle handle, int32_t outputs) {
  return guarded([&] { return network(handle)->setNumberOfOutputs(outputs); });
}

int32_t VESK_CALL getNumberOfHiddenLayers(VeskHandle handle, int32_t* layers) {
  return guarded([&] { return network(handle)->getNumberOfHiddenLayers(layers); });
}

// layer selects one hidden layer; getNumberOfHiddenLayers tells how many there are.
int32_t VESK_CALL setNumberOfHiddenLayerPEs(VeskHandle handle, int32_t layer, int32_t elements) {
  return guarded([&] { return network(handle)->setNumberOfHiddenLayerPEs(layer, elements); });
}

int32_t VESK_CALL getNumberOfHiddenLayerPEs(VeskHandle handle, int32_t layer, int32_t* elements) {
  return guarded([&] { return network(handle)->getNumberOfHiddenLayerPEs(layer, elements); });
}

// Step sizes are reached by index: ask for the count first, then read or set them one at a time.
int32_t VESK_CALL getNumberOfStepSizes(VeskHandle handle, int32_t* count) {
  return guarded([&] { return network(handle)->getNumberOfStepSizes(count); });
}

int32_t VESK_CALL setStepSize(VeskHandle handle, int32_t index, double stepSize) {
  return guarded([&] { return network(handle)->setStepSize(index, stepSize); });
}

int32_t VESK_CALL getStepSize(VeskHandle handle, int32_t index, double* stepSize) {
  return guarded([&] { return network(handle)->getStepSize(index, stepSize); });
}

// Takes a factor and no index, so a host need not loop over the step sizes itself.
int32_t VESK_CALL bumpStepSizes(VeskHandle handle, double factor) {
  return guarded([&] { return network(handle)->bumpStepSizes(factor); });
}

// Momentums have their own count. Do not reuse the one from getNumberOfStepSizes, as nothing here
// ties the two together.
int32_t VESK_CALL getNumberOfMomentums(VeskHandle handle, int32_t* count) {
  return guarded([&] { return network(handle)->getNumberOfMomentums(count); });
}

int32_t VESK_CALL setMomentum(VeskHandle handle, int32_t index, double momentum) {
  return guarded([&] { return network(handle)->setMomentum(index, momentum); });
}

int32_t VESK_CALL getMomentum(VeskHandle handle, int32_t index, double* momentum) {
  return guarded([&] { return network(handle)->getMomentum(index, momentum); });
}

int32_t VESK_CALL setSamplesPerExemplar(VeskHandle handle, int32_t samples) {
  return guarded([&] { return network(handle)->setSamplesPerExemplar(samples); });
}

int32_t VESK_CALL getSamplesPerExemplar(VeskHandle handle, int32_t* samples) {
  return guarded([&] { return network(handle)->getSamplesPerExemplar(samples); });
}

// A separate setting from setSamplesPerExemplar; each has its own getter, and this layer does not
// keep them equal.
int32_t VESK_CALL setSamplesPerExemplarBackprop(VeskHandle handle, int32_t samples) {
  return guarded([&] { return network(handle)->setSamplesPerExemplarBackprop(samples); });
}

int32_t VESK_CALL getSamplesPerExemplarBackprop(VeskHandle handle, int32_t* samples) {
  return guarded([&] { return network(handle)->getSamplesPerExemplarBackprop(samples); });
}

// The answer is in *dynamic, not in the return value. A host that tests the return value as a yes
// or no would be reading the result code.
int32_t VESK_CALL isDynamicNetwork(VeskHandle handle, VeskBool* dynamic) {
  return guarded([&] { return network(handle)->isDynamicNetwork(dynamic); });
}

int32_t VESK_CALL getNumberOfTDNNAxons(VeskHandle handle, int32_t* count) {
  return guarded([&] { return network(handle)->getNumberOfTDNNAxons(count); });
}

// This is not the way to change the taps of the input memory: by vesk_run.h the library has no
// setter for those, and vesk_run_text_with_taps rewrites the weight-file text instead.
int32_t VESK_CALL setNumberOfTDNNAxonTaps(VeskHandle handle, int32_t axon, int32_t taps) {
  return guarded([&] { return network(handle)->setNumberOfTDNNAxonTaps(axon, taps); });
}

int32_t VESK_CALL getNumberOfTDNNAxonTaps(VeskHandle handle, int32_t axon, int32_t* taps) {
  return guarded([&] { return network(handle)->getNumberOfTDNNAxonTaps(axon, taps); });
}

// Registers a bare function with no context pointer, unlike the progress function of a training
// run. The function must stay callable for as long as the network may call it.
int32_t VESK_CALL setOnEpochEndedFunctionPointer(VeskHandle handle,
                                                 VeskEpochEndedFunction function) {
  return guarded([&] { return network(handle)->setOnEpochEndedFunctionPointer(function); });
}

// Gives one number, where getCostData fills a whole array.
int32_t VESK_CALL getCurrentCost(VeskHandle handle, double* cost) {
  return guarded([&] { return network(handle)->getCurrentCost(cost); });
}

int32_t VESK_CALL getCurrentCrossValidationCost(VeskHandle handle, double* cost) {
  return guarded([&] { return network(handle)->getCurrentCrossValidationCost(cost); });
}

// The mask comes without a length, so the caller must know how many entries the network expects,
// here and for the array that getInputDataMask fills.
int32_t VESK_CALL setInputDataMask(VeskHandle handle, const int32_t* mask) {
  return guarded([&] { return network(handle)->setInputDataMask(mask); });
}

int32_t VESK_CALL getInputDataMask(VeskHandle handle, int32_t* mask) {
  return guarded([&] { return network(handle)->getInputDataMask(mask); });
}

int32_t VESK_CALL removeInputDataMask(VeskHandle handle) {
  return guarded([&] { return network(handle)->removeInputDataMask(); });
}

// From here to setDataPreDifferenced there are setters without getters: a host that needs these
// values later has to remember them itself.
int32_t VESK_CALL setUseRecencyOfObservationScaling(VeskHandle handle, VeskBool use) {
  return guarded([&] { return network(handle)->setUseRecencyOfObservationScaling(use); });
}

int32_t VESK_CALL setUseDirectionOfChangeScaling(VeskHandle handle, VeskBool use) {
  return guarded([&] { return network(handle)->setUseDirectionOfChangeScaling(use); });
}

int32_t VESK_CALL setUseMagnitudeOfChangeScaling(VeskHandle handle, VeskBool use) {
  return guarded([&] { return network(handle)->setUseMagnitudeOfChangeScaling(use); });
}

// Four scales name one property each: small, large, right or wrong.
int32_t VESK_CALL setSmallChangeScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setSmallChangeScale(scale); });
}

int32_t VESK_CALL setLargeChangeScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setLargeChangeScale(scale); });
}

int32_t VESK_CALL setRightDirectionScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setRightDirectionScale(scale); });
}

int32_t VESK_CALL setWrongDirectionScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setWrongDirectionScale(scale); });
}

// The next four scales name both properties at once, two sizes times two directions, and are set
// apart from the single ones above.
int32_t VESK_CALL setSmallChangeRightDirectionScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setSmallChangeRightDirectionScale(scale); });
}

int32_t VESK_CALL setLargeChangeRightDirectionScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setLargeChangeRightDirectionScale(scale); });
}

int32_t VESK_CALL setSmallChangeWrongDirectionScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setSmallChangeWrongDirectionScale(scale); });
}

int32_t VESK_CALL setLargeChangeWrongDirectionScale(VeskHandle handle, double scale) {
  return guarded([&] { return network(handle)->setLargeChangeWrongDirectionScale(scale); });
}

int32_t VESK_CALL setDiscountRate(VeskHandle handle, double rate) {
  return guarded([&] { return network(handle)->setDiscountRate(rate); });
}

int32_t VESK_CALL setDataPreDifferenced(VeskHandle handle, VeskBool differenced) {
  return guarded([&] { return network(handle)->setDataPreDifferenced(differenced); });
}

// Like the update method, the value is a bare number that only the network judges.
int32_t VESK_CALL setGradientDescentMethod(VeskHandle handle, int32_t method) {
  return guarded([&] { return network(handle)->setGradientDescentMethod(method); });
}

int32_t VESK_CALL getGradientDescentMethod(VeskHandle handle, int32_t* method) {
  return guarded([&] { return network(handle)->getGradientDescentMethod(method); });
}

// The output layer has its own functions for transfer function, beta and bias variance, so it is
// never addressed by a layer index.
int32_t VESK_CALL setOutputLayerTransferFunction(VeskHandle handle, int32_t function) {
  return guarded([&] { return network(handle)->setOutputLayerTransferFunction(function); });
}

int32_t VESK_CALL getOutputLayerTransferFunction(VeskHandle handle, int32_t* function) {
  return guarded([&] { return network(handle)->getOutputLayerTransferFunction(function); });
}

// The hidden-layer versions take the layer before the value. For the transfer function both are
// int32_t, so swapped arguments would compile without complaint.
int32_t VESK_CALL setHiddenLayerTransferFunction(VeskHandle handle, int32_t layer,
                                                 int32_t function) {
  return guarded([&] { return network(handle)->setHiddenLayerTransferFunction(layer, function); });
}

int32_t VESK_CALL getHiddenLayerTransferFunction(VeskHandle handle, int32_t layer,
                                                 int32_t* function) {
  return guarded([&] { return network(handle)->getHiddenLayerTransferFunction(layer, function); });
}

// Beta is set per layer, apart from the transfer function, so a host that wants to change both
// makes two calls.
int32_t VESK_CALL setHiddenLayerBeta(VeskHandle handle, int32_t layer, double beta) {
  return guarded([&] { return network(handle)->setHiddenLayerBeta(layer, beta); });
}

int32_t VESK_CALL getHiddenLayerBeta(VeskHandle handle, int32_t layer, double* beta) {
  return guarded([&] { return network(handle)->getHiddenLayerBeta(layer, beta); });
}

int32_t VESK_CALL setOutputLayerBeta(VeskHandle handle, double beta) {
  return guarded([&] { return network(handle)->setOutputLayerBeta(beta); });
}

int32_t VESK_CALL getOutputLayerBeta(VeskHandle handle, double* beta) {
  return guarded([&] { return network(handle)->getOutputLayerBeta(beta); });
}

// Also set per layer; the getter below reads it back through a pointer.
int32_t VESK_CALL setHiddenLayerBiasVariance(VeskHandle handle, int32_t layer, double variance) {
  return guarded([&] { return network(handle)->setHiddenLayerBiasVariance(layer, variance); });
}

int32_t VESK_CALL getHiddenLayerBiasVariance(VeskHandle handle, int32_t layer, double* variance) {
  return guarded([&] { return network(handle)->getHiddenLayerBiasVariance(layer, variance); });
}

int32_t VESK_CALL setOutputLayerBiasVariance(VeskHandle handle, double variance) {
  return guarded([&] { return network(handle)->setOutputLayerBiasVariance(variance); });
}

int32_t VESK_CALL getOutputLayerBiasVariance(VeskHandle handle, double* variance) {
  return guarded([&] { return network(handle)->getOutputLayerBiasVariance(variance); });
}

// output selects a single output and mape receives a single number, so a host that wants the
// figure for several outputs calls this once for each.
int32_t VESK_CALL getMAPE(VeskHandle handle, int32_t rows, const double* inputs,
                          const double* desired, int32_t output, double* mape) {
  return guarded([&] { return network(handle)->getMAPE(rows, inputs, desired, output, mape); });
}
}  // extern "C"
