// Assembly of both kinds, walking the roster: building, configuring and wiring the components,
// setting up the control, tearing down, randomizing and resetting. A learning network runs each
// recall step first and then its own additions.
#include <cassert>
#include <ctime>
#include <memory>

#include "control/Control.h"
#include "core/NoCost.h"
#include "core/Random.h"
#include "core/SpatialAccess.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/DesignConstants.h"
#include "network/Roster.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"

namespace vesk {

using roster::kForwardChain;
using roster::kForwardCount;
using roster::Role;

namespace {

// Releases and deletes one component; nothing when it was never built.
template <typename Component>
void releaseAndDelete(std::unique_ptr<Component>& component) {
  // The null test lets teardown meet a half-built network, and the reset leaves the pointer empty,
  // so a second teardown finds nothing to release. The destructors count on that, since they may
  // run after the components have already been torn down.
  if (component) component->release();
  component.reset();
}

}  // namespace

// ---- The duals by role. ----

BackAxon& VeskLearningNetwork::backAxon(int position) const {
  // The cast is unchecked, so the role has to be tested first: a weight position holds a
  // BackSynapse, and other positions hold a BackAxon. With NDEBUG defined the assert vanishes and
  // the caller alone keeps this rule.
  assert(kForwardChain[position].role != Role::kWeights);
  return static_cast<BackAxon&>(*dual_[position]);
}

BackSynapse& VeskLearningNetwork::backSynapse(int position) const {
  assert(kForwardChain[position].role == Role::kWeights);
  return static_cast<BackSynapse&>(*dual_[position]);
}

// ---- Life cycle. ----

VeskRecallNetwork::VeskRecallNetwork() = default;

// destroyNetwork tears the components down in the design's order; this only frees what a
// half-built network (one whose initialization ran out of memory) still holds.
VeskRecallNetwork::~VeskRecallNetwork() { VeskRecallNetwork::destroyComponents(); }

VeskLearningNetwork::VeskLearningNetwork() = default;

// The base destructor runs after this one and calls the recall teardown again. By then the forward
// chain and the control are already empty, so that second pass does nothing.
VeskLearningNetwork::~VeskLearningNetwork() { VeskLearningNetwork::destroyComponents(); }

// Each step uses what the one before it left: configuring dereferences the built components, and
// the control is set up over a wired chain. Seeding comes first so that it precedes any draw the
// steps make. The steps' return codes are not examined.
int32_t VeskRecallNetwork::initialize() {
  vesk::seedRandom(static_cast<uint32_t>(std::time(nullptr)));
  buildComponents();
  configureComponents();
  connectComponents();
  setUpControl();
  return VESK_OK;
}

// ---- Building. ----

int32_t VeskRecallNetwork::buildComponents() {
  for (int k = 0; k < kForwardCount; ++k) forward_[k] = kForwardChain[k].make();
  control_ = std::make_unique<DynamicControl>();
  return VESK_OK;
}

// The dual and the rule at index k belong to the forward component at index k. Configuring,
// wiring, resetting and the weight file all rely on this shared index, so the three arrays must
// stay in roster order.
int32_t VeskLearningNetwork::buildComponents() {
  VeskRecallNetwork::buildComponents();
  for (int k = 0; k < kForwardCount; ++k) {
    dual_[k] = kForwardChain[k].makeDual();
    rule_[k] = std::make_unique<Momentum>();
  }
  criterion_ = std::make_unique<L2Criterion>();
  criterionBackprop_ = std::make_unique<BackCriteriaControl>();
  backpropControl_ = std::make_unique<BackDynamicControl>();
  desiredIO = std::make_unique<FunctionIO>();
  return VESK_OK;
}

// ---- Configuring. ----

int32_t VeskRecallNetwork::configureComponents() {
  for (int k = 0; k < kForwardCount; ++k) {
    const roster::Position& position = kForwardChain[k];
    Soma& component = *forward_[k];
    switch (position.role) {
      case Role::kInputMemory:
        component.setHistoryLength(design::kInputHistoryLength);
        static_cast<Axon&>(component).setRows(position.rows);
        break;
      case Role::kWeights:
        component.setWeightRange(position.weightRange);
        break;
      case Role::kHiddenLayer:
      case Role::kOutputLayer:
        static_cast<Axon&>(component).setRows(position.rows);
        break;
    }
  }
  control_->passesPerEpoch = design::kPassesPerEpoch;
  control_->earlyStopBestCost = design::kEarlyStopBestCost;
  control_->earlyStopBestEpoch = design::kEarlyStopBestEpoch;
  control_->setLearningMethod(design::kLearningMethod);
  control_->lsInitPending = false;
  control_->lsInitEnabled = false;
  control_->setInitialDamping(design::kInitialDamping);
  // Both counts are read only after the loop has given the layers their rows. A later weight-file
  // load is refused when the output layer's activityLength differs from outputCount.
  inputCount = inputAxon().peCount;
  outputCount = outputAxon().activityLength;
  return VESK_OK;
}

int32_t VeskLearningNetwork::configureComponents() {
  VeskRecallNetwork::configureComponents();
  for (int k = 0; k < kForwardCount; ++k) {
    const roster::Position& position = kForwardChain[k];
    Soma& dual = *dual_[k];
    switch (position.role) {
      case Role::kInputMemory:
        dual.setHistoryLength(design::kInputHistoryLength);
        backAxon(k).setRows(position.rows);
        break;
      case Role::kWeights:
        break;
      case Role::kHiddenLayer:
        // Only the hidden layer gets an offset. Where an element is saturated and the true tanh
        // derivative is close to 0, the offset of 0.001 is about all that remains to carry the
        // error back.
        backAxon(k).setDerivativeOffset(design::kHiddenDerivativeOffset);
        backAxon(k).setRows(position.rows);
        break;
      case Role::kOutputLayer:
        backAxon(k).setRows(position.rows);
        break;
    }
    // Momentum and step size differ by position and come from the roster, while the divisor of 200
    // is the same for every rule.
    rule_[k]->setMomentum(position.momentum);
    rule_[k]->setStepSize(position.stepSize);
    rule_[k]->setUpdateDivisor(design::kExemplarsPerUpdate);
  }
  criterion_->setCostTracking(design::kCostTracking);
  criterion_->setCheckInterval(design::kCheckInterval);
  criterion_->setCheckOnNoImprovement(design::kCheckOnNoImprovement);
  criterion_->setBestCost(kNoCost);
  criterion_->setNetworkWeightCount(design::kNetworkWeightCount);
  criterion_->setRows(design::kOutputRows);
  criterionBackprop_->setRows(design::kOutputRows);
  backpropControl_->setLearningMethodName(design::kLearningMethodName);
  // The callback is registered with this network's address, so the network must stay in place
  // while desiredIO exists. Teardown drops desiredIO along with the other additions.
  desiredIO->setCallback(&VeskLearningNetwork::supplyDesired, this);
  return VESK_OK;
}

// ---- Wiring. ----

int32_t VeskRecallNetwork::connectComponents() {
  // Each component feeds the next one of the chain.
  for (int k = 1; k < kForwardCount; ++k) {
    // Both ends of a link are set, one call on each neighbour. Starting at 1 gives one link fewer
    // than there are components, and the first component is left without an input here.
    forward_[k - 1]->connectOutput(forward_[k].get());
    forward_[k]->connectInput(forward_[k - 1].get());
  }
  return VESK_OK;
}

int32_t VeskLearningNetwork::connectComponents() {
  VeskRecallNetwork::connectComponents();
  // Every dual with its forward twin.
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role == Role::kWeights) {
      backSynapse(k).attachTwin(static_cast<Synapse*>(forward_[k].get()));
    } else {
      backAxon(k).attachTwin(static_cast<Axon*>(forward_[k].get()));
    }
  }
  criterionBackprop_->attachTwin(criterion_.get());
  // The dual chain runs from the criterion's dual back to the input: each dual takes its input
  // from the dual of the next position and feeds the dual of the one before.
  for (int k = 0; k < kForwardCount; ++k) {
    // In a chain of three, dual 2 reads the criterion's dual, dual 1 reads dual 2 and dual 0 reads
    // dual 1. Dual 0 has no predecessor, so it gets no output.
    Soma* next = k + 1 < kForwardCount ? dual_[k + 1].get() : criterionBackprop_.get();
    dual_[k]->connectInput(next);
    if (k > 0) dual_[k]->connectOutput(dual_[k - 1].get());
  }
  // The criterion reads the output layer and feeds its dual back into the output layer's dual.
  criterion_->connectInput(&outputAxon());
  criterionBackprop_->connectOutput(dual_[kForwardCount - 1].get());
  outputAxon().connectOutput(criterion_.get());
  // Each rule changes its forward component's weights from its dual's accumulators.
  for (int k = 0; k < kForwardCount; ++k) {
    rule_[k]->attachDual(dual_[k].get());
    rule_[k]->attachForward(forward_[k].get());
    rule_[k]->setPerWeightStepSizes(0);
  }
  criterion_->attachDesiredSource(desiredIO.get());
  return VESK_OK;
}

// ---- Setting up the control. ----

int32_t VeskRecallNetwork::setUpControl() { return setUpControlWith(nullptr, false); }

int32_t VeskLearningNetwork::setUpControl() {
  return setUpControlWith(backpropControl_.get(), true);
}

// The back control, null for the recall kind, is set before any component registers. Registration
// precedes prepareLearning, and the source is named and the chains numbered before the firing is
// planned. Keep this order when adding a step.
int32_t VeskRecallNetwork::setUpControlWith(BackStaticControl* backControl, bool learning) {
  control_->setBackControl(backControl);
  registerComponents();
  control_->prepareLearning(learning);
  primeControl();
  planFiring();
  return VESK_OK;
}

int32_t VeskRecallNetwork::registerComponents() {
  for (const auto& component : forward_) {
    // attachToControl takes no argument, so the component must already hold its control when it is
    // called.
    component->setControl(control_.get());
    component->attachToControl();
  }
  return VESK_OK;
}

// Lists the additions as non-owning pointers: dual and rule for each position, then the criterion,
// its dual and the back control. That fills 2 * kForwardCount + 3 entries, which
// kRegisteredAdditionCount has to cover because n is not checked. Entries are null for whatever
// has not been built.
std::array<Engine*, roster::kRegisteredAdditionCount> VeskLearningNetwork::registeredAdditions()
    const {
  std::array<Engine*, roster::kRegisteredAdditionCount> added{};
  int n = 0;
  for (int k = 0; k < kForwardCount; ++k) {
    added[n++] = dual_[k].get();
    added[n++] = rule_[k].get();
  }
  added[n++] = criterion_.get();
  added[n++] = criterionBackprop_.get();
  added[n++] = backpropControl_.get();
  return added;
}

int32_t VeskLearningNetwork::registerComponents() {
  VeskRecallNetwork::registerComponents();
  for (Engine* component : registeredAdditions()) {
    component->setControl(control_.get());
    component->attachToControl();
  }
  return VESK_OK;
}

void VeskRecallNetwork::primeControl() {
  // Clearing first keeps a repeated call from listing the input layer twice.
  control_->clearSources();
  control_->addSource(&inputAxon(), false);
  control_->numberChains();
  control_->runLeastSquaresInitialization();
}

// ---- Tearing down. ----

int32_t VeskRecallNetwork::destroyComponents() {
  // Every component lets go of the control, and the control empties its lists, before the first
  // deletion. Otherwise one side could still hold a pointer to an object already freed.
  for (const auto& component : forward_) {
    if (component) component->setControl(nullptr);
  }
  if (control_) {
    control_->clearLists();
    control_->setControl(nullptr);
  }
  // Release and delete in roster order, the control last.
  for (auto& component : forward_) releaseAndDelete(component);
  releaseAndDelete(control_);
  inputScale_.reset();
  inputOffset_.reset();
  outputScale_.reset();
  outputOffset_.reset();
  return VESK_OK;
}

int32_t VeskLearningNetwork::destroyComponents() {
  // The recall teardown deletes the forward chain and the control before the additions detach.
  // From there on, an addition's setControl(nullptr) and release must not reach through its old
  // control or forward twin. The pointers collected here stay valid until the resets below, and
  // all additions are released before any is deleted, so they can still refer to one another
  // meanwhile.
  const std::array<Engine*, roster::kRegisteredAdditionCount> added = registeredAdditions();
  VeskRecallNetwork::destroyComponents();
  for (Engine* component : added) {
    if (component) component->setControl(nullptr);
  }
  for (Engine* component : added) {
    if (component) component->release();
  }
  for (int k = 0; k < kForwardCount; ++k) {
    dual_[k].reset();
    rule_[k].reset();
  }
  criterion_.reset();
  criterionBackprop_.reset();
  backpropControl_.reset();
  desiredIO.reset();
  costHistory.reset();
  crossValidationCostHistory.reset();
  return VESK_OK;
}

// ---- Weights and state. ----

int32_t VeskRecallNetwork::randomizeWeights() {
  for (const auto& component : forward_) component->randomizeWeights();
  return VESK_OK;
}

int32_t VeskRecallNetwork::resetNetwork() {
  for (const auto& component : forward_) component->reset();
  // The qualified call confines this draw to the forward chain, even when a learning network's
  // reset leads here. That reset redraws its additions itself, after clearing them, so they are
  // not drawn twice.
  VeskRecallNetwork::randomizeWeights();
  return VESK_OK;
}

void VeskLearningNetwork::randomizeAdditions() {
  for (int k = 0; k < kForwardCount; ++k) {
    dual_[k]->randomizeWeights();
    rule_[k]->restart();
  }
  criterion_->randomizeWeights();
  criterionBackprop_->randomizeWeights();
}

int32_t VeskLearningNetwork::randomizeWeights() {
  VeskRecallNetwork::randomizeWeights();
  randomizeAdditions();
  return VESK_OK;
}

int32_t VeskLearningNetwork::resetNetwork() {
  VeskRecallNetwork::resetNetwork();
  // The best cost returns to the same kNoCost that configuring gave it, so costs from before the
  // reset cannot count as the record. The cost histories are not touched here.
  criterion_->setBestCost(kNoCost);
  epochOfBestCost = 0;
  epochsTrained = 0;
  currentCost = 0.0;
  currentCrossValidationCost = 0.0;
  for (int k = 0; k < kForwardCount; ++k) {
    dual_[k]->reset();
    // clearRule comes before the restart that randomizeAdditions gives each rule, so a full reset
    // does both while randomizeWeights only restarts.
    rule_[k]->clearRule();
  }
  criterion_->reset();
  criterionBackprop_->reset();
  // Learning is switched on whatever its state was before the reset, so a caller that had turned
  // it off must do so again.
  control_->learning = true;
  // The same additions as randomizeWeights: duals and criterion redrawn, rules restarted.
  randomizeAdditions();
  return VESK_OK;
}

}  // namespace vesk
