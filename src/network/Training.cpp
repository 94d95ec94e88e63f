// Training and the input search of the learning network. train reads as its steps: prepare the
// run, then for every epoch train on each exemplar and end the epoch (record its cost, judge the
// best cost, run the cross-validation pass), then the forced final judgement. Below them: the
// backward sweep, the update, the best-weights save and the alignment of the dual chain.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "backprop/BackAxon.h"
#include "backprop/BackSynapse.h"
#include "control/Control.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/DesignConstants.h"
#include "network/Roster.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {

using roster::kForwardChain;
using roster::kForwardCount;
using roster::Role;

// What one train call works on, besides the network's own state.
struct VeskLearningNetwork::Run {
  int32_t epochs;
  const double* inputs;
  const double* desired;
  int32_t crossValidationRows;
  const double* crossValidationInputs;
  const double* crossValidationDesired;
  int32_t exemplars = 0;
  int32_t exemplarsPerUpdate = 0;
  int32_t exemplarsSinceUpdate = 0;
  // The result of the last best-weights save: 0, or 1 when it failed.
  int32_t saveResult = 0;
};

int32_t VeskLearningNetwork::train(int32_t epochs, int32_t rows, const double* inputs,
                                   const double* desired, int32_t crossValidationRows,
                                   const double* crossValidationInputs,
                                   const double* crossValidationDesired) {
  Run run{
      epochs, inputs, desired, crossValidationRows, crossValidationInputs, crossValidationDesired};
  const int32_t prepared = prepareRun(run, rows);
  if (prepared != VESK_OK) return prepared;
  while (control_->epoch < epochs) {
    trainEpoch(run);
    endEpoch(run);
  }
  // The forced final test on a cost whose test was not due.
  judgeBestCost(run, criterion_->getPendingCost(), 1, crossValidationEnabled != 0);
  return run.saveResult != 0 ? VESK_SAVE_FAILED : VESK_OK;
}

// ---- The steps of train. ----

// Normalization from the training block, the exemplars, the cost histories, the set-up with
// learning on and the clock of the run. VESK_OK, or the code train answers without training.
int32_t VeskLearningNetwork::prepareRun(Run& run, int32_t rows) {
  const int32_t normalized = computeNormalization(run.inputs, run.desired, rows);
  if (normalized != VESK_OK) return normalized;
  if (rows % samplesPerExemplar != 0) return VESK_ROWS_NOT_MULTIPLE;
  run.exemplars = rows / samplesPerExemplar;
  run.exemplarsPerUpdate = customExemplarsPerUpdate;

  // The histories are allocated first, so that running out of memory changes nothing; their
  // entries are written as epochs are recorded and only those are read, so they are not filled
  // beforehand: a huge epoch count then takes memory only as its epochs are trained.
  const std::size_t room = run.epochs > 0 ? static_cast<std::size_t>(run.epochs) : 0;
  std::unique_ptr<double[]> costs(new double[room]);
  std::unique_ptr<double[]> crossValidationCosts;
  if (crossValidationEnabled) crossValidationCosts.reset(new double[room]);
  // Block frames too, while nothing has changed; the steps that fire blocks make sure of their
  // room again once the set-up has settled every geometry (then without allocating).
  reserveBlocks();
  criterion_->setCheckInterval(run.epochs);
  for (const auto& rule : rule_) {
    rule->setUpdateDivisor(run.exemplarsPerUpdate * samplesPerExemplarBackprop);
  }
  costHistory = std::move(costs);
  crossValidationCostHistory = std::move(crossValidationCosts);
  epochsTrained = 0;

  setUpControl();
  for (const auto& rule : rule_) rule->runStarted();
  criterion_->checkWeightCount();
  StaticControl& clock = *control_;
  clock.learning = true;
  clock.exemplarCount = run.exemplars;
  clock.prepareRun();
  clock.epochs = run.epochs;
  clock.exemplarsPerEpoch = run.exemplars;
  clock.setEpoch(0);
  return run.epochs > 0 ? VESK_OK : VESK_BAD_EPOCHS;
}

// Every pass of one epoch over the training exemplars.
void VeskLearningNetwork::trainEpoch(Run& run) {
  StaticControl& clock = *control_;
  const int32_t passes = clock.learning ? clock.passesPerEpoch : 1;
  const bool blocks = clock.learning && plan.trainingBlocks;
  for (clock.pass = 0; clock.pass < passes;) {
    desiredCursor = run.desired;
    clock.exemplar = 0;
    if (blocks) {
      // Blocks end at the epoch's end and where the next update is due.
      const int32_t room = plan.exemplars;
      while (clock.exemplar < run.exemplars) {
        const int32_t dueIn = std::max(run.exemplarsPerUpdate - run.exemplarsSinceUpdate, 1);
        const int32_t count = std::min({room, run.exemplars - clock.exemplar, dueIn});
        learnFromBlock(run, count);
      }
    }
    for (; clock.exemplar < run.exemplars; ++clock.exemplar) learnFromExemplar(run);
    ++clock.pass;
    if (clock.pass < passes && clock.passesPerEpoch > 1) clock.betweenPasses(clock.pass);
  }
  ++clock.epoch;
}

// The forward sweeps of the exemplar's samples, then (learning) its backward sweep and, when the
// update is due, the update.
void VeskLearningNetwork::learnFromExemplar(Run& run) {
  StaticControl& clock = *control_;
  const int32_t e = clock.exemplar;
  for (clock.sample = 0; clock.sample < samplesPerExemplar; ++clock.sample) {
    loadInputExemplar(e * samplesPerExemplar + clock.sample, run.inputs);
    clock.fireSources();
    desiredCursor += outputCount;
  }
  if (!clock.learning) return;
  backwardSweep();
  clock.backwardStepDone();
  if (++run.exemplarsSinceUpdate < run.exemplarsPerUpdate) return;
  clock.beforeUpdate();
  applyUpdates();
  clock.afterUpdate();
  run.exemplarsSinceUpdate = 0;
}

// The block form of learnFromExemplar.
void VeskLearningNetwork::learnFromBlock(Run& run, int32_t count) {
  StaticControl& clock = *control_;
  fireForwardBlock(count, run.inputs + static_cast<std::ptrdiff_t>(clock.exemplar) * inputCount);
  openDualBlocks(count);
  criterionBackprop_->fireBlock(count);
  clock.exemplar += count;
  run.exemplarsSinceUpdate += count;
  if (run.exemplarsSinceUpdate < run.exemplarsPerUpdate) return;
  clock.beforeUpdate();
  applyUpdates();
  clock.afterUpdate();
  run.exemplarsSinceUpdate = 0;
}

// The epoch's cost and the best-cost judgement on it, the cross-validation pass and its
// judgement, then the criterion's and the control's end of the epoch.
void VeskLearningNetwork::endEpoch(Run& run) {
  const bool recorded = recordEpochCost();
  if (saveBestWeightsForTraining || !crossValidationEnabled) {
    judgeBestCost(run, currentCost, 0, false);
  }
  if (crossValidationEnabled && control_->learning) {
    crossValidationPass(run, recorded);
    if (!saveBestWeightsForTraining) judgeBestCost(run, currentCrossValidationCost, 0, true);
  }
  criterion_->epochEnded();
  control_->endOfEpoch();
}

// The epoch's training cost; an epoch whose cost is exactly 0 is not recorded. Whether it was.
bool VeskLearningNetwork::recordEpochCost() {
  currentCost = criterion_->epochCost(1);
  criterion_->reportBestCosts = 0;
  const bool recorded = currentCost != 0.0;
  if (recorded) costHistory[epochsTrained++] = currentCost;
  return recorded;
}

// Forward sweeps over the cross-validation exemplars, whose cost the criterion keeps apart.
void VeskLearningNetwork::crossValidationPass(const Run& run, bool recorded) {
  desiredCursor = run.crossValidationDesired;
  criterion_->setCrossValidation(1);
  int32_t j = 0;
  if (plan.forwardBlocks) {
    const int32_t room = plan.exemplars;
    for (; j < run.crossValidationRows; j += room) {
      const int32_t count = std::min(room, run.crossValidationRows - j);
      fireForwardBlock(count,
                       run.crossValidationInputs + static_cast<std::ptrdiff_t>(j) * inputCount);
    }
  }
  for (; j < run.crossValidationRows; ++j) {
    loadInputExemplar(j, run.crossValidationInputs);
    control_->fireSources();
    desiredCursor += outputCount;
  }
  currentCrossValidationCost = criterion_->epochCost(1);
  // Only beside this epoch's own training cost, so the two histories stay aligned.
  if (recorded) crossValidationCostHistory[epochsTrained - 1] = currentCrossValidationCost;
  criterion_->setCrossValidation(0);
}

// A cost the criterion accepts as the new best is remembered, and its weights saved when asked.
void VeskLearningNetwork::judgeBestCost(Run& run, double cost, int32_t forced,
                                        bool crossValidation) {
  if (criterion_->checkBestCost(cost, forced) != 1) return;
  epochOfBestCost = epochsTrained;
  if (saveBestWeightsEnabled) run.saveResult = saveBestWeights(crossValidation);
}

// ---- Below the steps. ----

void VeskLearningNetwork::backwardSweep() {
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role == Role::kWeights) {
      backSynapse(k).beginBackward();
    } else {
      backAxon(k).beginBackward();
    }
  }
  criterionBackprop_->beginBackward();
  for (int32_t s = 0; s < samplesPerExemplarBackprop; ++s) criterionBackprop_->fire();
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role == Role::kWeights) {
      backSynapse(k).endBackward();
    } else {
      backAxon(k).restoreTwinFrame();
    }
  }
  criterionBackprop_->restoreTwinFrame();
}

bool VeskLearningNetwork::trainingBlocksApply() const {
  const StaticControl& clock = *control_;
  if (!blockFiringApplies() || clock.secondOrderState != nullptr ||
      clock.learningMethod != LearningMethod::kRules || samplesPerExemplar != 1 ||
      samplesPerExemplarBackprop != 1) {
    return false;
  }
  // Each dual serves its twin with one channel, active with one input, and fires the dual of
  // the position before it alone; the criterion's dual fires the output layer's.
  const auto firesAlone = [](const Axon& axon, const Soma* next) {
    return next != nullptr ? axon.fireTargetCount == 1 && axon.fireTargets[0] == next
                           : axon.fireTargetCount == 0;
  };
  const BackCriteriaControl& start = *criterionBackprop_;
  if (!start.active || start.getTwin() != criterion_.get() || start.channelCount > 1 ||
      !firesAlone(start, dual_[kForwardCount - 1].get())) {
    return false;
  }
  for (int k = 0; k < kForwardCount; ++k) {
    const Soma* before = k > 0 ? dual_[k - 1].get() : nullptr;
    if (kForwardChain[k].role == Role::kWeights) {
      const BackSynapse& dual = static_cast<const BackSynapse&>(*dual_[k]);
      if (dual.getTwin() != forward_[k].get() || dual.input != dual_[k + 1].get() ||
          dual.output != before || dual.historyLength != 0 || dual.channelCount > 1 ||
          dual.channelOffset != 0) {
        return false;
      }
      continue;
    }
    const BackAxon& dual = static_cast<const BackAxon&>(*dual_[k]);
    if (!dual.active || dual.fanIn != 1 || dual.arrivalCount != 0 ||
        dual.getTwin() != forward_[k].get() || dual.channelCount > 1 || !dual.followsTwin() ||
        !firesAlone(dual, before)) {
      return false;
    }
  }
  return true;
}

void VeskLearningNetwork::fireForwardBlock(int32_t count, const double* rows) {
  openBlocks(count);
  // rows[e * inputCount + i]; blockDesired_[e * outputCount + j], mapped as supplyDesired maps it
  for (int32_t e = 0; e < count; ++e) {
    loadBlockExemplar(e, rows + static_cast<std::ptrdiff_t>(e) * inputCount, -1, 0.0);
    double* desired = blockDesired_.get() + static_cast<std::ptrdiff_t>(e) * outputCount;
    const double* given = desiredCursor + static_cast<std::ptrdiff_t>(e) * outputCount;
    for (int32_t j = 0; j < outputCount; ++j) {
      desired[j] =
          hasOutputNormalization_ ? given[j] * outputScale_[j] + outputOffset_[j] : given[j];
    }
  }
  criterion_->setBlockDesired(blockDesired_.get());
  control_->fireSourcesBlock(count);
  criterion_->setBlockDesired(nullptr);
  desiredCursor += static_cast<std::ptrdiff_t>(count) * outputCount;
}

void VeskLearningNetwork::openDualBlocks(int32_t count) {
  for (const auto& dual : dual_) dual->openBlock(count);
  criterionBackprop_->openBlock(count);
}

void VeskLearningNetwork::applyUpdates() {
  for (int k = 0; k < kForwardCount; ++k) rule_[k]->applyUpdate(forward_[k].get());
}

int32_t VeskLearningNetwork::saveBestWeights(bool crossValidation) {
  // The file's text is built in memory; running out of it is one more way for a save to fail,
  // and a failed save does not stop training.
  try {
    std::string comment = crossValidation ? "// Saved During Cross Validation, Epoch "
                                          : "// Saved During Training, Epoch ";
    comment += std::to_string(epochsTrained);
    return saveWeightFile(bestWeightsPathName, comment.c_str());
  } catch (const std::bad_alloc&) {
    return VESK_CANNOT_OPEN;
  }
}

namespace {

// Whether a fully connected synapse's view, PE count and matrix (a forward synapse's weights, a
// back synapse's gradient) are those relinkInput would give it.
bool followsEnds(const Synapse& synapse) {
  const Axon* input = synapse.input;
  const Soma* output = synapse.output;
  if (input == nullptr || output == nullptr) return false;
  return synapse.bufferStart == input->bufferStart && synapse.bufferEnd == input->bufferEnd &&
         synapse.frameLength == input->frameLength &&
         synapse.activityLength == input->activityLength && synapse.peCount == output->peCount &&
         synapse.weights != nullptr &&
         int64_t{synapse.weightCount} == int64_t{synapse.peCount} * synapse.activityLength;
}

}  // namespace

void VeskLearningNetwork::alignDualChain() {
  // Only what no longer fits its neighbours is brought in line, the forward synapses first: every
  // other component keeps its buffer, its cursor and what its frames hold (the memory's dual its
  // carry), as the next backward step expects.
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role != Role::kWeights) continue;
    Synapse& synapse = static_cast<Synapse&>(*forward_[k]);
    if (!followsEnds(synapse)) synapse.relinkInput();
  }
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role == Role::kWeights) continue;
    if (!backAxon(k).followsTwin()) backAxon(k).followTwin();
  }
  if (!criterionBackprop_->followsTwin()) criterionBackprop_->followTwin();
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role != Role::kWeights) continue;
    if (!followsEnds(backSynapse(k))) backSynapse(k).relinkInput();
  }
  for (const auto& rule : rule_) rule->syncWithDual();
}

// ---- The input search. ----

int32_t VeskLearningNetwork::getInput(const double* start, const double* desired, double tolerance,
                                      double* result) {
  desiredCursor = desired;
  std::copy(start, start + inputCount, result);
  // The backward sweeps must run on the forward geometry (a load since the last set-up may have
  // changed it), and they must leave training's accumulators as they were.
  alignDualChain();
  std::vector<std::vector<double>> accumulators;
  accumulators.reserve(kForwardCount);
  for (const auto& dual : dual_) {
    accumulators.emplace_back(dual->weights, dual->weights + dual->weightCount);
  }

  BackLaguarreAxon& inputErrors = inputAxonBackprop();
  for (int32_t iteration = 0; iteration < design::kInputSearchIterations;) {
    loadInputExemplar(0, result);
    control_->fireSources();
    backwardSweep();
    // The error that reached each input, read from the back axon's last computed frame.
    inputErrors.frameBack();
    double stepSize = 0.0;
    for (int32_t i = 0; i < activeInputCount(); ++i) {
      const double delta = design::kInputSearchGain * *inputErrors.itemAt(i);
      result[i] += delta;
      stepSize += std::fabs(delta);
    }
    inputErrors.frameForward();
    ++iteration;
    if (stepSize <= tolerance) break;
  }

  for (int k = 0; k < kForwardCount; ++k) {
    std::copy(accumulators[k].begin(), accumulators[k].end(), dual_[k]->weights);
  }
  return VESK_OK;
}

}  // namespace vesk
