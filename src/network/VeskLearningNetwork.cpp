/*
 * Adds supervised training to the recall network by pairing its forward components with
 * backpropagation duals, momentum rules and a cost criterion. The build, configure, connect and
 * register steps each run the recall version first and then handle the learning parts. In train,
 * forward firing carries samples to the criterion, backwardSweep sends the error back through the
 * duals, and the rules turn the accumulated gradient into weight changes. The desired values reach
 * the criterion through desiredCursor, which supplyDesired reads, so each entry point sets that
 * pointer before firing. getInput uses the same sweep to adjust an input instead of the weights,
 * and weight files carry the learning sections after the recall ones.
 */
#include "network/VeskLearningNetwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "backprop/BackAxon.h"
#include "backprop/BackSynapse.h"
#include "backprop/BackTDNNAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/Random.h"
#include "core/SpatialAccess.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/DesignConstants.h"
#include "network/LoadRollback.h"
#include "network/Normalization.h"
#include "network/WeightFile.h"

namespace vesk {

VeskLearningNetwork::VeskLearningNetwork() = default;

// The qualified call fixes the version that runs to this class's own, which is also what virtual
// dispatch would reach inside a destructor.
VeskLearningNetwork::~VeskLearningNetwork() { VeskLearningNetwork::destroyComponents(); }

// ---- Building, configuring and wiring. ----

int32_t VeskLearningNetwork::buildComponents() {
  // The recall half comes first. The objects made below stay unlinked until connectComponents
  // pairs them with their forward twins.
  VeskRecallNetwork::buildComponents();
  inputAxonBackprop = std::make_unique<BackLaguarreAxon>();
  inputAxonBackpropGradient = std::make_unique<Momentum>();
  hidden1SynapseBackprop = std::make_unique<BackFullSynapse>();
  hidden1SynapseBackpropGradient = std::make_unique<Momentum>();
  hidden1AxonBackprop = std::make_unique<BackTanhAxon>();
  hidden1AxonBackpropGradient = std::make_unique<Momentum>();
  outputSynapseBackprop = std::make_unique<BackFullSynapse>();
  outputSynapseBackpropGradient = std::make_unique<Momentum>();
  outputAxonBackprop = std::make_unique<BackBiasAxon>();
  outputAxonBackpropGradient = std::make_unique<Momentum>();
  criterion = std::make_unique<L2Criterion>();
  criterionBackprop = std::make_unique<BackCriteriaControl>();
  backpropControl = std::make_unique<BackDynamicControl>();
  desiredIO = std::make_unique<FunctionIO>();
  return VESK_OK;
}

namespace {

// The divisor set here is a starting value: train replaces it with one computed from its own batch
// size.
void configureRule(Momentum& rule, double momentum, double stepSize) {
  rule.setMomentum(momentum);
  rule.setStepSize(stepSize);
  rule.setUpdateDivisor(design::kExemplarsPerUpdate);
}

}  // namespace

int32_t VeskLearningNetwork::configureComponents() {
  VeskRecallNetwork::configureComponents();
  inputAxonBackprop->setHistoryLength(design::kInputHistoryLength);
  inputAxonBackprop->setRows(design::kInputRows);
  configureRule(*inputAxonBackpropGradient, design::kInputAxonMomentum, design::kInputAxonStepSize);
  configureRule(*hidden1SynapseBackpropGradient, design::kHidden1SynapseMomentum,
                design::kHidden1SynapseStepSize);
  hidden1AxonBackprop->setDerivativeOffset(design::kHiddenDerivativeOffset);
  hidden1AxonBackprop->setRows(design::kHiddenRows);
  configureRule(*hidden1AxonBackpropGradient, design::kHidden1AxonMomentum,
                design::kHidden1AxonStepSize);
  configureRule(*outputSynapseBackpropGradient, design::kOutputSynapseMomentum,
                design::kOutputSynapseStepSize);
  outputAxonBackprop->setRows(design::kOutputRows);
  configureRule(*outputAxonBackpropGradient, design::kOutputAxonMomentum,
                design::kOutputAxonStepSize);
  criterion->setCostTracking(design::kCostTracking);
  // Holds only until train, which sets the interval to its own epoch count.
  criterion->setCheckInterval(design::kCheckInterval);
  criterion->setCheckOnNoImprovement(design::kCheckOnNoImprovement);
  criterion->setBestCost(design::kNoCost);
  criterion->setNetworkWeightCount(design::kNetworkWeightCount);
  criterion->setRows(design::kOutputRows);
  criterionBackprop->setRows(design::kOutputRows);
  backpropControl->setLearningMethodName(design::kLearningMethodName);
  // The callback gets this object's address as its context, so the network must stay at that
  // address for as long as desiredIO may call back.
  desiredIO->setCallback(&VeskLearningNetwork::supplyDesired, this);
  return VESK_OK;
}

int32_t VeskLearningNetwork::connectComponents() {
  VeskRecallNetwork::connectComponents();
  // Every dual with its forward twin.
  inputAxonBackprop->attachTwin(inputAxon.get());
  hidden1SynapseBackprop->attachTwin(hidden1Synapse.get());
  hidden1AxonBackprop->attachTwin(hidden1Axon.get());
  outputSynapseBackprop->attachTwin(outputSynapse.get());
  outputAxonBackprop->attachTwin(outputAxon.get());
  criterionBackprop->attachTwin(criterion.get());
  // The dual chain, from the criterion back to the input, and the criterion behind the output.
  inputAxonBackprop->connectInput(hidden1SynapseBackprop.get());
  // In the dual chain "input" is the side the error comes from. This synapse therefore takes its
  // input from hidden1AxonBackprop and its output is inputAxonBackprop, the reverse of the forward
  // order.
  hidden1SynapseBackprop->connectInput(hidden1AxonBackprop.get());
  hidden1SynapseBackprop->connectOutput(inputAxonBackprop.get());
  hidden1AxonBackprop->connectInput(outputSynapseBackprop.get());
  hidden1AxonBackprop->connectOutput(hidden1SynapseBackprop.get());
  outputSynapseBackprop->connectInput(outputAxonBackprop.get());
  outputSynapseBackprop->connectOutput(hidden1AxonBackprop.get());
  outputAxonBackprop->connectInput(criterionBackprop.get());
  outputAxonBackprop->connectOutput(outputSynapseBackprop.get());
  criterion->connectInput(outputAxon.get());
  criterionBackprop->connectOutput(outputAxonBackprop.get());
  // The forward link to the criterion is made from both ends: criterion took outputAxon as its
  // input above, and outputAxon gets criterion as its output here.
  outputAxon->connectOutput(criterion.get());
  // Each rule changes its forward component's weights from its dual's accumulators.
  const struct {
    Momentum* rule;
    Soma* dual;
    Soma* forward;
  } rules[] = {
      {inputAxonBackpropGradient.get(), inputAxonBackprop.get(), inputAxon.get()},
      {hidden1SynapseBackpropGradient.get(), hidden1SynapseBackprop.get(), hidden1Synapse.get()},
      {hidden1AxonBackpropGradient.get(), hidden1AxonBackprop.get(), hidden1Axon.get()},
      {outputSynapseBackpropGradient.get(), outputSynapseBackprop.get(), outputSynapse.get()},
      {outputAxonBackpropGradient.get(), outputAxonBackprop.get(), outputAxon.get()},
  };
  // Each row ties one rule to the dual it reads and to the forward component it changes. A row
  // that mixed layers would apply one layer's gradient to another layer's weights.
  for (const auto& link : rules) {
    link.rule->attachDual(link.dual);
    link.rule->attachForward(link.forward);
    link.rule->setPerWeightStepSizes(0);
  }
  criterion->attachDesiredSource(desiredIO.get());
  return VESK_OK;
}

int32_t VeskLearningNetwork::setUpControl() {
  return setUpControlWith(backpropControl.get(), true);
}

// Lists the components that join the control, as plain pointers without ownership. They are null
// before buildComponents and after destroyComponents. desiredIO is left out because it is attached
// to the criterion, not registered. registerComponents and destroyComponents both walk this list,
// so a new component added here is covered by both, though its reset must still be added by hand.
std::array<Engine*, 13> VeskLearningNetwork::registeredAdditions() const {
  return {inputAxonBackprop.get(),
          inputAxonBackpropGradient.get(),
          hidden1SynapseBackprop.get(),
          hidden1SynapseBackpropGradient.get(),
          hidden1AxonBackprop.get(),
          hidden1AxonBackpropGradient.get(),
          outputSynapseBackprop.get(),
          outputSynapseBackpropGradient.get(),
          outputAxonBackprop.get(),
          outputAxonBackpropGradient.get(),
          criterion.get(),
          criterionBackprop.get(),
          backpropControl.get()};
}

// Needs built components and an existing control, since nothing here is checked for null.
int32_t VeskLearningNetwork::registerComponents() {
  VeskRecallNetwork::registerComponents();
  for (Engine* component : registeredAdditions()) {
    component->setControl(control.get());
    component->attachToControl();
  }
  return VESK_OK;
}

// Takes the learning parts down in stages: the recall half goes first, then every addition loses
// its control pointer, and only then is any of them released and deleted. Splitting the loops
// means no addition is released while another still points at the control. The null checks let
// this part run on a network that was never built or is already destroyed, as happens when the
// destructor follows an explicit call.
int32_t VeskLearningNetwork::destroyComponents() {
  const std::array<Engine*, 13> added = registeredAdditions();
  VeskRecallNetwork::destroyComponents();
  for (Engine* component : added) {
    if (component) component->setControl(nullptr);
  }
  for (Engine* component : added) {
    if (component) component->release();
  }
  inputAxonBackprop.reset();
  inputAxonBackpropGradient.reset();
  hidden1SynapseBackprop.reset();
  hidden1SynapseBackpropGradient.reset();
  hidden1AxonBackprop.reset();
  hidden1AxonBackpropGradient.reset();
  outputSynapseBackprop.reset();
  outputSynapseBackpropGradient.reset();
  outputAxonBackprop.reset();
  outputAxonBackpropGradient.reset();
  criterion.reset();
  criterionBackprop.reset();
  backpropControl.reset();
  desiredIO.reset();
  costHistory.reset();
  crossValidationCostHistory.reset();
  return VESK_OK;
}

// The index runs from the input to the output: 0 input axon, 1 hidden synapse, 2 hidden axon, 3
// output synapse, 4 output axon. It is not range checked, and the components must have been built.
Momentum& VeskLearningNetwork::rule(int index) {
  Momentum* const rules[kRuleCount] = {
      inputAxonBackpropGradient.get(), hidden1SynapseBackpropGradient.get(),
      hidden1AxonBackpropGradient.get(), outputSynapseBackpropGradient.get(),
      outputAxonBackpropGradient.get()};
  return *rules[index];
}

// Uses the same order as rule, so rule(k) and dualOf(k) belong to the same layer. Loops that
// handle both depend on this.
Soma& VeskLearningNetwork::dualOf(int index) {
  Soma* const duals[kRuleCount] = {inputAxonBackprop.get(), hidden1SynapseBackprop.get(),
                                   hidden1AxonBackprop.get(), outputSynapseBackprop.get(),
                                   outputAxonBackprop.get()};
  return *duals[index];
}

// ---- Weights and state. ----

void VeskLearningNetwork::randomizeAdditions() {
  // A dual's weights are the gradient accumulators its rule reads, so the rule is restarted
  // together with them and carries nothing over from the previous weights.
  for (int k = 0; k < kRuleCount; ++k) {
    dualOf(k).randomizeWeights();
    rule(k).restart();
  }
  criterion->randomizeWeights();
  criterionBackprop->randomizeWeights();
}

// Redraws the weights but leaves the best cost, the epoch counters and the current costs alone;
// resetNetwork clears those as well.
int32_t VeskLearningNetwork::randomizeWeights() {
  VeskRecallNetwork::randomizeWeights();
  randomizeAdditions();
  return VESK_OK;
}

int32_t VeskLearningNetwork::resetNetwork() {
  VeskRecallNetwork::resetNetwork();
  criterion->setBestCost(design::kNoCost);
  epochOfBestCost = 0;
  // The history arrays stay allocated, but a count of 0 makes getCostData and
  // getCrossValidationCostData refuse until the next training run records an epoch.
  epochsTrained = 0;
  currentCost = 0.0;
  currentCrossValidationCost = 0.0;
  for (int k = 0; k < kRuleCount; ++k) {
    dualOf(k).reset();
    rule(k).clearRule();
  }
  criterion->reset();
  criterionBackprop->reset();
  control->learning = true;
  // The same additions as randomizeWeights: duals and criterion redrawn, rules restarted.
  randomizeAdditions();
  return VESK_OK;
}

// ---- Recall: the criterion receives no desired values. ----

int32_t VeskLearningNetwork::getResponse(int32_t n, const double* inputs, double* outputs) {
  // Training leaves the cursor just past the rows it consumed in the caller's array. Clearing it
  // makes supplyDesired return without reading that memory.
  desiredCursor = nullptr;
  return VeskRecallNetwork::getResponse(n, inputs, outputs);
}

int32_t VeskLearningNetwork::getSensitivity(int32_t n, const double* inputs, double** matrix,
                                            double dither) {
  // Cleared for the same reason as in getResponse: the passes run here have no desired row.
  desiredCursor = nullptr;
  return VeskRecallNetwork::getSensitivity(n, inputs, matrix, dither);
}

// Fills the criterion's desired window from the row under desiredCursor, applying the output
// normalization when there is one. With scale 0.5 and offset 0.1, a desired value of 2 becomes
// 1.1, so the cost is measured in normalized units. The cursor is not moved here; train advances
// it after each firing. Without a context or a cursor the window is left as it was.
void VeskLearningNetwork::supplyDesired(double* window, int32_t, int32_t, void* context) {
  if (context == nullptr) return;
  const VeskLearningNetwork& network = *static_cast<const VeskLearningNetwork*>(context);
  if (network.desiredCursor == nullptr) return;
  for (int32_t j = 0; j < network.outputCount; ++j) {
    const double d = network.desiredCursor[j];
    window[j] =
        network.hasOutputNormalization ? d * network.outputScale[j] + network.outputOffset[j] : d;
  }
}

// ---- Normalization. ----

void VeskLearningNetwork::computeInputNormalization(const double* inputs, int32_t rows) {
  // With no rows the earlier coefficients and the flag stay in force.
  if (rows < 1) return;
  const std::size_t count = static_cast<std::size_t>(activeInputCount());
  // The new coefficients are computed in local arrays and moved into place last, so an allocation
  // that throws leaves the old pair and the flag untouched.
  auto scale = std::make_unique<double[]>(count);
  auto offset = std::make_unique<double[]>(count);
  computeNormalization(inputs, rows, inputCount, inputNormMin, inputNormMax,
                       normalizeInputByChannel != 0, scale.get(), offset.get());
  inputScale = std::move(scale);
  inputOffset = std::move(offset);
  hasInputNormalization = true;
}

// The output counterpart of computeInputNormalization, with the same treatment of empty data and
// failed allocation. supplyDesired applies the resulting scale and offset to each desired value.
void VeskLearningNetwork::computeOutputNormalization(const double* desired, int32_t rows) {
  if (rows < 1) return;
  const std::size_t count = static_cast<std::size_t>(outputCount);
  auto scale = std::make_unique<double[]>(count);
  auto offset = std::make_unique<double[]>(count);
  computeNormalization(desired, rows, outputCount, outputNormMin, outputNormMax,
                       normalizeOutputByChannel != 0, scale.get(), offset.get());
  outputScale = std::move(scale);
  outputOffset = std::move(offset);
  hasOutputNormalization = true;
}

// ---- The backward sweep and training. ----

void VeskLearningNetwork::backwardSweep() {
  // All duals are prepared before the first one fires, because firing the criterion's dual drives
  // the error through the whole linked chain. The forward chain must already have been fired for
  // the exemplar whose error is sent back.
  inputAxonBackprop->beginBackward();
  hidden1SynapseBackprop->beginBackward();
  hidden1AxonBackprop->beginBackward();
  outputSynapseBackprop->beginBackward();
  outputAxonBackprop->beginBackward();
  criterionBackprop->beginBackward();
  // Only the criterion's dual is fired directly, once per backward sample. The other duals are
  // reached through the links made in connectComponents.
  for (int32_t s = 0; s < samplesPerExemplarBackprop; ++s) criterionBackprop->fire();
  // Closes what the begin calls opened, with restoreTwinFrame for the axons and the criterion's
  // dual and endBackward for the two synapses. Each component begun above needs its closing call
  // here.
  inputAxonBackprop->restoreTwinFrame();
  hidden1SynapseBackprop->endBackward();
  hidden1AxonBackprop->restoreTwinFrame();
  outputSynapseBackprop->endBackward();
  outputAxonBackprop->restoreTwinFrame();
  criterionBackprop->restoreTwinFrame();
}

namespace {

// Whether a fully connected synapse's view, PE count and matrix (a forward synapse's weights, a
// back synapse's gradient) are those relinkInput would give it.
bool followsEnds(const Synapse& synapse) {
  const Axon* input = synapse.input;
  const Soma* output = synapse.output;
  // A synapse missing either end counts as not fitting, so the caller relinks it.
  if (input == nullptr || output == nullptr) return false;
  // The buffer addresses are compared as well as the sizes, so an input buffer that was
  // reallocated at the same length is still noticed. The matrix needs one weight per PE and input
  // value: 3 PEs on an activity length of 4 need 12. The product is formed in 64 bits so that
  // large sizes cannot overflow it.
  return synapse.bufferStart == input->bufferStart && synapse.bufferEnd == input->bufferEnd &&
         synapse.frameLength == input->frameLength &&
         synapse.activityLength == input->activityLength && synapse.peCount == output->peCount &&
         synapse.weights != nullptr &&
         int64_t{synapse.weightCount} == int64_t{synapse.peCount} * synapse.activityLength;
}

}  // namespace

// Brings sizes in line in order of dependence: the forward synapses, then the dual axons that copy
// their twins, then the back synapses that lie between those duals, and last the rules, sized from
// the duals. Changing the order would fit a component to a neighbour that is itself about to
// change. When everything already fits, only the rules' syncWithDual calls run.
void VeskLearningNetwork::alignDualChain() {
  // Only what no longer fits its neighbours is brought in line, the forward synapses first: every
  // other component keeps its buffer, its cursor and what its frames hold (the memory's dual its
  // carry), as the next backward step expects.
  Synapse* const forward[] = {hidden1Synapse.get(), outputSynapse.get()};
  for (Synapse* synapse : forward) {
    if (!followsEnds(*synapse)) synapse->relinkInput();
  }
  BackAxon* const duals[] = {inputAxonBackprop.get(), hidden1AxonBackprop.get(),
                             outputAxonBackprop.get(), criterionBackprop.get()};
  for (BackAxon* dual : duals) {
    if (!dual->followsTwin()) dual->followTwin();
  }
  Synapse* const back[] = {hidden1SynapseBackprop.get(), outputSynapseBackprop.get()};
  for (Synapse* synapse : back) {
    if (!followsEnds(*synapse)) synapse->relinkInput();
  }
  for (int k = 0; k < kRuleCount; ++k) rule(k).syncWithDual();
}

int32_t VeskLearningNetwork::saveBestWeights(bool crossValidation) {
  // The file's text is built in memory; running out of it is one more way for a save to fail,
  // and a failed save does not stop training.
  try {
    // The comment begins with slashes as part of the text written to the file, for example "//
    // Saved During Training, Epoch 12". The number is epochsTrained, the count of recorded epochs,
    // which can be lower than the clock's epoch.
    std::string comment = crossValidation ? "// Saved During Cross Validation, Epoch "
                                          : "// Saved During Training, Epoch ";
    comment += std::to_string(epochsTrained);
    return saveWeightFile(bestWeightsPathName, comment.c_str());
  } catch (const std::bad_alloc&) {
    return VESK_CANNOT_OPEN;
  }
}

int32_t VeskLearningNetwork::train(int32_t epochs, int32_t rows, const double* inputs,
                                   const double* desired, int32_t crossValidationRows,
                                   const double* crossValidationInputs,
                                   const double* crossValidationDesired) {
  // 1-2. Normalization from the training block, then the rows must divide into exemplars.
  if (autoComputeInputNormCoeff) computeInputNormalization(inputs, rows);
  if (autoComputeOutputNormCoeff) computeOutputNormalization(desired, rows);
  // Rows are taken in whole exemplars. With 4 samples per exemplar, 12 rows give 3 exemplars,
  // while 10 rows leave a remainder of 2 and are refused.
  if (rows % samplesPerExemplar != 0) return VESK_BAD_NORMALIZATION;
  const int32_t exemplars = rows / samplesPerExemplar;
  const int32_t exemplarsPerUpdate = customExemplarsPerUpdate;

  // 3-6. The criterion's check interval, the rules' divisor and the cost histories. The histories
  // are allocated first, so that running out of memory changes nothing; their entries are written
  // as epochs are recorded and only those are read, so they are not filled beforehand: a huge
  // epoch count then takes memory only as its epochs are trained.
  const std::size_t room = epochs > 0 ? static_cast<std::size_t>(epochs) : 0;
  std::unique_ptr<double[]> costs(new double[room]);
  std::unique_ptr<double[]> crossValidationCosts;
  if (crossValidationEnabled) crossValidationCosts.reset(new double[room]);
  criterion->setCheckInterval(epochs);
  // The divisor is the number of backward firings that add to the accumulators between two
  // updates: 4 exemplars per update with 5 backward samples each give 20.
  for (int k = 0; k < kRuleCount; ++k)
    rule(k).setUpdateDivisor(exemplarsPerUpdate * samplesPerExemplarBackprop);
  costHistory = std::move(costs);
  crossValidationCostHistory = std::move(crossValidationCosts);
  // Set to zero together with the swap of the histories, because the new arrays are uninitialized
  // and the read-outs copy epochsTrained entries from them.
  epochsTrained = 0;

  // 7-9. Set-up with learning on, and the clock of the run.
  setUpControl();
  for (int k = 0; k < kRuleCount; ++k) rule(k).runStarted();
  criterion->checkWeightCount();
  // Declared outside the epoch loop, so an unfinished batch continues into the next pass or epoch.
  // With 5 exemplars and an update every 2, the fifth exemplar is completed by the first one of
  // the following epoch.
  int32_t updateCounter = 0;
  StaticControl& clock = *control;
  clock.learning = true;
  clock.exemplarCount = exemplars;
  clock.prepareRun();
  clock.epochs = epochs;
  clock.exemplarsPerEpoch = exemplars;
  clock.setEpoch(0);
  // By this point the histories have been replaced by empty ones and the control is set up; only
  // the training loop is skipped.
  if (epochs <= 0) return VESK_BAD_EPOCHS;

  int32_t saveResult = 0;
  const int32_t outputs = outputCount;
  while (clock.epoch < epochs) {
    // Read again every epoch, since clock.learning is state shared with the control. Without
    // learning one pass is enough to measure the cost.
    const int32_t passes = clock.learning ? clock.passesPerEpoch : 1;
    for (clock.pass = 0; clock.pass < passes;) {
      // Every pass goes through the training block from its first row, so the cursor is rewound
      // here.
      desiredCursor = desired;
      for (clock.exemplar = 0; clock.exemplar < exemplars; ++clock.exemplar) {
        const int32_t e = clock.exemplar;
        for (clock.sample = 0; clock.sample < samplesPerExemplar; ++clock.sample) {
          // Input row and desired cursor move together. For exemplar 2, sample 1 and 4 samples per
          // exemplar the row is 9, and with 3 outputs the cursor then stands at desired + 27. The
          // cursor advances only after firing, because the criterion fetches its desired values
          // during the firing.
          loadInputExemplar(e * samplesPerExemplar + clock.sample, inputs);
          clock.fireSources();
          desiredCursor += outputs;
        }
        if (clock.learning) {
          backwardSweep();
          clock.backwardStepDone();
          // Updates happen per batch of exemplars, and always between sweeps. The weights
          // therefore stay fixed while an error travels back through the duals.
          if (++updateCounter >= exemplarsPerUpdate) {
            clock.beforeUpdate();
            inputAxonBackpropGradient->applyUpdate(inputAxon.get());
            hidden1SynapseBackpropGradient->applyUpdate(hidden1Synapse.get());
            hidden1AxonBackpropGradient->applyUpdate(hidden1Axon.get());
            outputSynapseBackpropGradient->applyUpdate(outputSynapse.get());
            outputAxonBackpropGradient->applyUpdate(outputAxon.get());
            clock.afterUpdate();
            updateCounter = 0;
          }
        }
      }
      ++clock.pass;
      // Called between two passes and not after the last: with 2 passes it runs once, when
      // clock.pass has become 1.
      if (clock.pass < passes && clock.passesPerEpoch > 1) clock.betweenPasses(clock.pass);
    }
    ++clock.epoch;

    // The epoch's cost; an epoch whose cost is exactly 0 is not recorded.
    currentCost = criterion->epochCost(1);
    criterion->reportBestCosts = 0;
    const bool recorded = currentCost != 0.0;
    // At most one entry is written per turn of the epoch loop, so the index stays below epochs,
    // the size the array was allocated with.
    if (recorded) costHistory[epochsTrained++] = currentCost;

    // Chooses which cost competes for the best weights. Without cross validation it is the
    // training cost, whatever the flag says. With it, the flag picks the training cost here or
    // leaves the decision to the cross-validation cost below, so the two never compete in the same
    // epoch.
    if (saveBestWeightsForTraining || !crossValidationEnabled) {
      if (criterion->checkBestCost(currentCost, 0) == 1) {
        epochOfBestCost = epochsTrained;
        if (saveBestWeightsEnabled) saveResult = saveBestWeights(false);
      }
    }

    if (crossValidationEnabled && clock.learning) {
      desiredCursor = crossValidationDesired;
      // The criterion is in cross-validation mode only between this call and the matching one with
      // 0. The cost has to be read before the mode is switched back.
      criterion->setCrossValidation(1);
      // Cross validation goes row by row with forward firings only. No backward sweep runs, so
      // these rows add nothing to the gradient.
      for (int32_t j = 0; j < crossValidationRows; ++j) {
        loadInputExemplar(j, crossValidationInputs);
        clock.fireSources();
        desiredCursor += outputs;
      }
      currentCrossValidationCost = criterion->epochCost(1);
      // Only beside this epoch's own training cost, so the two histories stay aligned.
      if (recorded) crossValidationCostHistory[epochsTrained - 1] = currentCrossValidationCost;
      criterion->setCrossValidation(0);
      if (!saveBestWeightsForTraining) {
        if (criterion->checkBestCost(currentCrossValidationCost, 0) == 1) {
          epochOfBestCost = epochsTrained;
          if (saveBestWeightsEnabled) saveResult = saveBestWeights(true);
        }
      }
    }

    criterion->epochEnded();
    // clock.epoch has already been advanced, so the control's hook sees 1 after the first epoch.
    clock.endOfEpoch();
  }

  // The forced final test on a cost whose test was not due.
  if (criterion->checkBestCost(criterion->getPendingCost(), 1) == 1) {
    epochOfBestCost = epochsTrained;
    if (saveBestWeightsEnabled) saveResult = saveBestWeights(crossValidationEnabled != 0);
  }
  // Each save overwrites the result of the one before, so a failure followed by a successful save
  // is not reported. A failed last save returns VESK_NOT_SUPPORTED although the training itself
  // ran to its end.
  return saveResult != 0 ? VESK_NOT_SUPPORTED : VESK_OK;
}

// ---- The input search. ----

int32_t VeskLearningNetwork::getInput(const double* start, const double* desired, double tolerance,
                                      double* result) {
  // Searches for an input that yields the desired output while the weights stay fixed. Each round
  // fires the network forward, sweeps the error back to the input and adds a scaled share of it to
  // result. The cursor is never advanced, so desired is a single row that every round aims at.
  desiredCursor = desired;
  // The search works directly in the caller's buffer, which holds the adjusted input after every
  // round.
  std::copy(start, start + inputCount, result);
  // The backward sweeps must run on the forward geometry (a load since the last set-up may have
  // changed it), and they must leave training's accumulators as they were.
  alignDualChain();
  Soma* const duals[] = {inputAxonBackprop.get(), hidden1SynapseBackprop.get(),
                         hidden1AxonBackprop.get(), outputSynapseBackprop.get(),
                         outputAxonBackprop.get()};
  // Copied after alignDualChain, because that call may resize the duals' weights, and the copies
  // must match the sizes they are written back to.
  std::vector<std::vector<double>> accumulators;
  accumulators.reserve(5);
  for (Soma* dual : duals)
    accumulators.emplace_back(dual->weights, dual->weights + dual->weightCount);

  for (int32_t iteration = 0; iteration < design::kInputSearchIterations;) {
    loadInputExemplar(0, result);
    control->fireSources();
    backwardSweep();
    // The error that reached each input, read from the back axon's last computed frame.
    inputAxonBackprop->frameBack();
    double stepSize = 0.0;
    for (int32_t i = 0; i < activeInputCount(); ++i) {
      // The error is added with its sign, and the absolute changes are summed as the measure of
      // progress. Changes of 0.03 and -0.01 give a stepSize of 0.04, which ends the search at a
      // tolerance of 0.05.
      const double delta = design::kInputSearchGain * *inputAxonBackprop->itemAt(i);
      result[i] += delta;
      stepSize += std::fabs(delta);
    }
    // Undoes the frameBack above, so the axon's cursor is where the next sweep expects it. The two
    // calls must stay paired.
    inputAxonBackprop->frameForward();
    ++iteration;
    // Tested after the changes were applied, so result includes the last step. Meeting the
    // tolerance and using up the rounds both end in VESK_OK.
    if (stepSize <= tolerance) break;
  }

  // The sweeps wrote into the accumulators that training uses; without this copy the next weight
  // update would include the search's gradient.
  for (int k = 0; k < kRuleCount; ++k) {
    std::copy(accumulators[k].begin(), accumulators[k].end(), duals[k]->weights);
  }
  return VESK_OK;
}

// ---- Weight file: the learning sections after the recall ones. ----

void VeskLearningNetwork::keepForLoad(LoadRollback& rollback) {
  // Hands the rollback the learning state that alignDualChain and the section readers can change.
  // The input dual's tap store is listed separately from the dual itself. Any further part that
  // loading modifies needs its own entry here.
  VeskRecallNetwork::keepForLoad(rollback);
  for (int k = 0; k < kRuleCount; ++k) rollback.keep(dualOf(k));
  rollback.keep(*inputAxonBackprop->getTapStore());
  rollback.keep(*criterion);
  rollback.keep(*criterionBackprop);
  for (int k = 0; k < kRuleCount; ++k) rollback.keep(rule(k));
}

int32_t VeskLearningNetwork::readWeightSections(WeightReader& file) {
  // Any nonzero result from the recall sections ends the load before a learning section is
  // touched. Otherwise the result is 0 when every expected section was found, 1 when one was
  // missing, and VESK_BAD_SECTIONS when the content does not fit or reading fails.
  const int32_t recall = readRecallSections(file);
  if (recall != 0) return recall;
  // A file with another tap count resized the forward chain: size the duals and rules to it
  // first, so their sections are read whole.
  alignDualChain();
  int32_t result = 0;
  // The readers of the sections, in the order of kLearningSections.
  const struct {
    Gradient* rule;
    Soma* component;
  } readers[kLearningSectionCount] = {
      {inputAxonBackpropGradient.get(), nullptr},
      {nullptr, hidden1SynapseBackprop.get()},
      {hidden1SynapseBackpropGradient.get(), nullptr},
      {hidden1AxonBackpropGradient.get(), nullptr},
      {nullptr, outputSynapseBackprop.get()},
      {outputSynapseBackpropGradient.get(), nullptr},
      {outputAxonBackpropGradient.get(), nullptr},
      {nullptr, criterion.get()},
  };
  for (int k = 0; k < kLearningSectionCount; ++k) {
    const auto& section = readers[k];
    const char* const name = kLearningSections[k].instanceName;
    if (section.rule != nullptr) {
      // A rule without a section of its own is passed over and does not count as missing.
      if (!section.rule->hasSection()) continue;
      if (findSection(file, section.rule->className(), name)) {
        section.rule->readSection(file, weightFileVersion);
      } else {
        // A missing section is noted, but the loop goes on so that the remaining ones are still
        // loaded.
        result = 1;
      }
    } else if (findSection(file, section.component->className(), name)) {
      // The criterion compares as many values as the network has outputs.
      if (section.component == criterion.get() && !sectionKeepsLayerSize(*criterion, file, false)) {
        result = VESK_BAD_SECTIONS;
        continue;
      }
      section.component->readSection(file, weightFileVersion);
    } else {
      result = 1;
    }
    // Tested after each section, so nothing further is read once the file has failed.
    if (file.failed()) return VESK_BAD_SECTIONS;
  }
  return result;
}

// The instance names written here must equal those in kLearningSections, because loading finds
// each section by its class name and instance name.
int32_t VeskLearningNetwork::writeWeightSections(WeightWriter& file) {
  VeskRecallNetwork::writeWeightSections(file);
  const auto writeRule = [&](Gradient& rule, const char* name) {
    writeSectionHeader(file, rule.className(), name);
    rule.writeSection(file);
  };
  const auto writeComponent = [&](Soma& component, const char* name) {
    writeSectionHeader(file, component.className(), name);
    component.writeSection(file, 1);
  };
  writeRule(*inputAxonBackpropGradient, "inputAxonBackpropGradient");
  writeComponent(*hidden1SynapseBackprop, "hidden1SynapseBackprop");
  writeRule(*hidden1SynapseBackpropGradient, "hidden1SynapseBackpropGradient");
  writeRule(*hidden1AxonBackpropGradient, "hidden1AxonBackpropGradient");
  writeComponent(*outputSynapseBackprop, "outputSynapseBackprop");
  writeRule(*outputSynapseBackpropGradient, "outputSynapseBackpropGradient");
  writeRule(*outputAxonBackpropGradient, "outputAxonBackpropGradient");
  writeComponent(*criterion, "criterion");
  return VESK_OK;
}

// ---- Settings and read-outs. ----

int32_t VeskLearningNetwork::setBestCost(double cost) {
  // The criterion owns this value, the mark that later costs are compared with. resetNetwork puts
  // kNoCost back.
  criterion->setBestCost(cost);
  return VESK_OK;
}

int32_t VeskLearningNetwork::getBestCost(double* cost) {
  *cost = criterion->getBestCost();
  return VESK_OK;
}

// Counts recorded epochs, as epochsTrained does. train writes it when a cost becomes the best, and
// resetNetwork sets it to 0.
int32_t VeskLearningNetwork::getEpochOfBestCost(int32_t* epoch) {
  *epoch = epochOfBestCost;
  return VESK_OK;
}

// A null path is stored as an empty one. The limit excludes the terminator, which is copied along
// with the text, and a path that is too long leaves the stored one unchanged.
int32_t VeskLearningNetwork::setBestWeightsPathName(const char* path) {
  if (path == nullptr) path = "";
  const std::size_t length = std::strlen(path);
  if (length > VESK_MAX_PATH_LENGTH) return VESK_PATH_TOO_LONG;
  std::memcpy(bestWeightsPathName, path, length + 1);
  return VESK_OK;
}

// Can be called twice: first with a null buffer to learn the length, then with a buffer of at
// least length + 1 bytes. A 5-character path needs a size of 6. The length is also set when the
// buffer is too small.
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
// Matters only while cross validation is on; without it, train always judges by the training cost.
int32_t VeskLearningNetwork::setSaveBestWeightsForTraining(VeskBool forTraining) {
  saveBestWeightsForTraining = forTraining;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getSaveBestWeightsForTraining(VeskBool* forTraining) {
  *forTraining = saveBestWeightsForTraining;
  return VESK_OK;
}
// train allocates the cross-validation history according to this flag, so turning it on afterwards
// does not make one available for the finished run.
int32_t VeskLearningNetwork::setCrossValidationEnabled(VeskBool enabled) {
  crossValidationEnabled = enabled;
  return VESK_OK;
}
int32_t VeskLearningNetwork::getCrossValidationEnabled(VeskBool* enabled) {
  *enabled = crossValidationEnabled;
  return VESK_OK;
}

// When off, train keeps using the input coefficients already in place.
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
// Also turns the automatic computation off; otherwise the next train call would bring the
// normalization back. The coefficient arrays are kept but no longer flagged as in use.
int32_t VeskLearningNetwork::removeInputNormalization() {
  hasInputNormalization = false;
  autoComputeInputNormCoeff = 0;
  return VESK_OK;
}
// Besides stopping the recomputation, this makes supplyDesired pass the desired values through
// unscaled.
int32_t VeskLearningNetwork::removeOutputNormalization() {
  hasOutputNormalization = false;
  autoComputeOutputNormCoeff = 0;
  return VESK_OK;
}
// Takes effect the next time the coefficients are computed; existing ones are not rescaled. The
// same holds for the other normalization limits and the by-channel flags.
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

// The caller's array must hold epochsTrained values, the number getNumberOfEpochsTrained returns.
// The call is refused before the first recorded epoch and after resetNetwork.
int32_t VeskLearningNetwork::getCostData(double* costs) {
  if (!costHistory || epochsTrained <= 0) return VESK_NOT_SUPPORTED;
  std::copy(costHistory.get(), costHistory.get() + epochsTrained, costs);
  return VESK_OK;
}

// Uses the same count as getCostData, so entry i of both arrays belongs to the same epoch.
int32_t VeskLearningNetwork::getCrossValidationCostData(double* costs) {
  if (!crossValidationCostHistory || epochsTrained <= 0) return VESK_NOT_SUPPORTED;
  std::copy(crossValidationCostHistory.get(), crossValidationCostHistory.get() + epochsTrained,
            costs);
  return VESK_OK;
}

// Can be lower than the number of epochs asked for, since an epoch whose cost is exactly 0 is not
// counted.
int32_t VeskLearningNetwork::getNumberOfEpochsTrained(int32_t* epochs) {
  *epochs = epochsTrained;
  return VESK_OK;
}

int32_t VeskLearningNetwork::seedRandom(uint32_t seed) {
  // The qualifier is required: an unqualified call would find this member and recurse. The seeded
  // function takes no network, so the seed is not tied to this object.
  vesk::seedRandom(seed);
  return VESK_OK;
}

}  // namespace vesk
