// Recall for both kinds: exemplars in and out through the normalization, responses and
// sensitivities, and the learning network's supply of desired values and its computing of new
// normalization coefficients.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "components/Axon.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "network/Normalization.h"
#include "network/Roster.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"

namespace vesk {

using roster::kForwardChain;
using roster::kForwardCount;
using roster::Role;

// ---- Exemplars in and out. ----

void VeskRecallNetwork::normalizeInputRow(const double* values, double* frame) const {
  // frame[i]: value i, or value i * scale[i] + offset[i]
  const int32_t count = activeInputCount();
  if (hasInputNormalization_) {
    const double* scale = inputScale_.get();
    const double* offset = inputOffset_.get();
    for (int32_t i = 0; i < count; ++i) frame[i] = values[i] * scale[i] + offset[i];
  } else {
    for (int32_t i = 0; i < count; ++i) frame[i] = values[i];
  }
}

int32_t VeskRecallNetwork::loadInputExemplar(int32_t row, const double* block) {
  // block[row * inputCount + i]: input i of the exemplar
  const double* values = block + static_cast<std::ptrdiff_t>(row) * inputCount;
  normalizeInputRow(values, inputAxon().itemAt(0));
  return VESK_OK;
}

int32_t VeskRecallNetwork::storeOutputExemplar(int32_t row, double* block) {
  denormalizeOutputRow(outputAxon().itemAt(0),
                       block + static_cast<std::ptrdiff_t>(row) * outputCount);
  return VESK_OK;
}

void VeskRecallNetwork::denormalizeOutputRow(const double* frame, double* values) const {
  // values[j]: output j, or (output j - offset[j]) / scale[j]
  for (int32_t j = 0; j < outputCount; ++j) {
    const double v = frame[j];
    values[j] = hasOutputNormalization_ ? (v - outputOffset_[j]) / outputScale_[j] : v;
  }
}

void VeskRecallNetwork::readRawOutputs(double* values) const {
  for (int32_t j = 0; j < outputCount; ++j) values[j] = *outputAxon().itemAt(j);
}

StaticControl& VeskRecallNetwork::startRecallClock(int32_t n) {
  StaticControl& clock = *control_;
  clock.epochs = 1;
  clock.exemplarsPerEpoch = n;
  clock.exemplarCount = n;
  clock.setEpoch(0);
  clock.learning = false;
  return clock;
}

int32_t VeskRecallNetwork::getResponse(int32_t n, const double* inputs, double* outputs) {
  setUpControlWith(nullptr, false);
  StaticControl& clock = startRecallClock(n);
  if (plan.forwardBlocks) {
    const int32_t room = plan.exemplars;
    for (int32_t first = 0; first < n; first += room) {
      const int32_t count = std::min(room, n - first);
      openBlocks(count);
      // rows[e * inputCount + i], outputRows[e * outputCount + j]: exemplar first + e
      const double* rows = inputs + static_cast<std::ptrdiff_t>(first) * inputCount;
      double* outputRows = outputs + static_cast<std::ptrdiff_t>(first) * outputCount;
      for (int32_t e = 0; e < count; ++e) {
        loadBlockExemplar(e, rows + static_cast<std::ptrdiff_t>(e) * inputCount, -1, 0.0);
      }
      clock.fireSourcesBlock(count);
      for (int32_t e = 0; e < count; ++e) {
        storeBlockOutput(e, outputRows + static_cast<std::ptrdiff_t>(e) * outputCount);
      }
    }
    clock.exemplar = n;
    ++clock.epoch;
    return VESK_OK;
  }
  while (clock.epoch < clock.epochs) {
    for (clock.exemplar = 0; clock.exemplar < n; ++clock.exemplar) {
      loadInputExemplar(clock.exemplar, inputs);
      clock.fireSources();
      // Firing leaves the output axon one frame past the values just computed; these are the
      // plain frame steps, which move the cursor without zeroing.
      outputAxon().frameBack();
      storeOutputExemplar(clock.exemplar, outputs);
      outputAxon().frameForward();
    }
    ++clock.epoch;
  }
  return VESK_OK;
}

int32_t VeskRecallNetwork::getSensitivity(int32_t n, const double* inputs, double** matrix,
                                          double dither) {
  setUpControlWith(nullptr, false);
  std::vector<double> base(static_cast<std::size_t>(outputCount));
  std::vector<double> probe(static_cast<std::size_t>(outputCount));
  // sensitivity[i * outputCount + j]: how strongly input i moves output j
  double* sensitivity = *matrix;
  std::fill(sensitivity, sensitivity + static_cast<std::ptrdiff_t>(inputCount) * outputCount, 0.0);

  StaticControl& clock = startRecallClock(n);
  if (plan.forwardBlocks) {
    sensitivityByBlocks(n, inputs, sensitivity, dither, base.data(), probe.data());
    clock.exemplar = n;
    ++clock.epoch;
    return VESK_OK;
  }
  for (clock.exemplar = 0; clock.exemplar < n; ++clock.exemplar) {
    const int32_t e = clock.exemplar;
    loadInputExemplar(e, inputs);
    clock.fireSources();
    outputAxon().frameBack();
    readRawOutputs(base.data());
    outputAxon().frameForward();
    for (int32_t i = 0; i < activeInputCount(); ++i) {
      loadInputExemplar(e, inputs);
      *inputAxon().itemAt(i) += dither;
      clock.fireSources();
      outputAxon().frameBack();
      readRawOutputs(probe.data());
      double* row = sensitivity + static_cast<std::ptrdiff_t>(i) * outputCount;
      for (int32_t j = 0; j < outputCount; ++j) row[j] += std::fabs(probe[j] - base[j]);
      outputAxon().frameForward();
    }
  }
  ++clock.epoch;
  return VESK_OK;
}

// ---- Block firing. ----

void VeskRecallNetwork::planFiring() {
  plan.exemplars = exemplarsPerBlock();
  plan.forwardBlocks = blockFiringApplies();
  plan.trainingBlocks = false;
  if (plan.forwardBlocks) reserveBlocks();
}

bool VeskRecallNetwork::blockFiringApplies() const {
  return chainFiresPlainly() && outputAxon().fireTargetCount == 0;
}

bool VeskRecallNetwork::chainFiresPlainly() const {
  if (exemplarsPerBlock() <= 1) return false;
  const StaticControl& clock = *control_;
  if (clock.sources.size() != 1 || clock.sources[0] != forward_[0].get()) return false;
  for (int k = 0; k < kForwardCount; ++k) {
    const Soma& component = *forward_[k];
    const Soma* next = k + 1 < kForwardCount ? forward_[k + 1].get() : nullptr;
    if (kForwardChain[k].role == Role::kWeights) {
      const Synapse& synapse = static_cast<const Synapse&>(component);
      if (synapse.historyLength != 0 || synapse.input != forward_[k - 1].get() ||
          synapse.output != next) {
        return false;
      }
      continue;
    }
    const Axon& layer = static_cast<const Axon&>(component);
    if (!layer.active || layer.fanIn != (k == 0 ? 0 : 1) || layer.arrivalCount != 0) return false;
    // The output layer's fire list is the kind's to judge.
    if (next != nullptr && (layer.fireTargetCount != 1 || layer.fireTargets[0] != next)) {
      return false;
    }
  }
  return true;
}

int32_t VeskRecallNetwork::exemplarsPerBlock() const {
  const int64_t frame = std::max<int64_t>(forward_[0]->frameLength, 1);
  // As many as keep the memory's block frames within the cache's share, in whole tiles, but
  // never fewer than kFewestCachedExemplars for that; within the budget in any case.
  const int64_t cached = kCachedBlockValues / frame / Soma::kBlockLanes * Soma::kBlockLanes;
  const int64_t wanted =
      std::min<int64_t>(blockExemplars, std::max<int64_t>(cached, kFewestCachedExemplars));
  return static_cast<int32_t>(std::max<int64_t>(1, std::min(wanted, kBlockValueBudget / frame)));
}

void VeskRecallNetwork::reserveBlocks() {
  for (const auto& component : forward_) component->reserveBlock(exemplarsPerBlock());
}

void VeskRecallNetwork::openBlocks(int32_t count) {
  // The memory's step reads tap 0 of each block frame alone, and loadBlockExemplar writes all of
  // it when every PE has an input; only then is there nothing to ready.
  const bool memoryLoadedWhole = activeInputCount() >= inputAxon().peCount;
  for (int k = 0; k < kForwardCount; ++k) {
    if (kForwardChain[k].role == Role::kWeights || (k == 0 && memoryLoadedWhole)) continue;
    forward_[k]->openBlock(count);
  }
}

void VeskRecallNetwork::loadBlockExemplar(int32_t e, const double* values, int32_t probe,
                                          double dither) {
  // frame[i]: tap 0 of input i in exemplar e's block frame
  double* frame = inputAxon().blockFrame(e);
  normalizeInputRow(values, frame);
  if (probe >= 0) frame[probe] += dither;
}

void VeskRecallNetwork::storeBlockOutput(int32_t e, double* values) {
  denormalizeOutputRow(outputAxon().blockFrame(e), values);
}

void VeskRecallNetwork::readRawBlockOutput(int32_t e, double* values) {
  for (int32_t j = 0; j < outputCount; ++j) values[j] = outputAxon().blockFrame(e)[j];
}

void VeskRecallNetwork::sensitivityByBlocks(int32_t n, const double* inputs, double* sensitivity,
                                            double dither, double* base, double* probe) {
  // Each exemplar is swept once as it is and once with each input dithered, the memory advancing
  // every time: a stream of sweeps, sweep s of exemplar s / sweeps probing input s % sweeps - 1
  // (-1: the exemplar as it is). Blocks take the stream in order, so each sum of the matrix gets
  // its terms in the order the single sweeps give them.
  const int32_t sweeps = activeInputCount() + 1;
  const int64_t total = int64_t{n} * sweeps;
  const int32_t room = plan.exemplars;
  for (int64_t first = 0; first < total; first += room) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(room, total - first));
    openBlocks(count);
    for (int32_t k = 0; k < count; ++k) {
      const int64_t s = first + k;
      const double* row = inputs + s / sweeps * inputCount;
      loadBlockExemplar(k, row, static_cast<int32_t>(s % sweeps) - 1, dither);
    }
    control_->fireSourcesBlock(count);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t i = static_cast<int32_t>((first + k) % sweeps) - 1;
      if (i < 0) {
        readRawBlockOutput(k, base);
        continue;
      }
      readRawBlockOutput(k, probe);
      // sensitivity[i * outputCount + j]: how strongly input i moves output j
      double* row = sensitivity + static_cast<std::ptrdiff_t>(i) * outputCount;
      for (int32_t j = 0; j < outputCount; ++j) row[j] += std::fabs(probe[j] - base[j]);
    }
  }
}

int32_t VeskRecallNetwork::getInputOutputInfo(int32_t* inputs, int32_t* outputs) const {
  *inputs = inputCount;
  *outputs = outputCount;
  return VESK_OK;
}

// ---- A learning network's recall: the criterion receives no desired values. ----

int32_t VeskLearningNetwork::getResponse(int32_t n, const double* inputs, double* outputs) {
  desiredCursor = nullptr;
  return VeskRecallNetwork::getResponse(n, inputs, outputs);
}

int32_t VeskLearningNetwork::getSensitivity(int32_t n, const double* inputs, double** matrix,
                                            double dither) {
  desiredCursor = nullptr;
  return VeskRecallNetwork::getSensitivity(n, inputs, matrix, dither);
}

bool VeskLearningNetwork::blockFiringApplies() const {
  // The output layer feeds the criterion alone, which feeds nothing.
  const Axon& output = outputAxon();
  return chainFiresPlainly() && output.fireTargetCount == 1 &&
         output.fireTargets[0] == criterion_.get() && criterion_->active &&
         criterion_->fanIn == 1 && criterion_->arrivalCount == 0 &&
         criterion_->fireTargetCount == 0;
}

void VeskLearningNetwork::planFiring() {
  VeskRecallNetwork::planFiring();
  plan.trainingBlocks = plan.forwardBlocks && trainingBlocksApply();
}

void VeskLearningNetwork::reserveBlocks() {
  VeskRecallNetwork::reserveBlocks();
  const int32_t room = exemplarsPerBlock();
  criterion_->reserveBlock(room);
  for (const auto& dual : dual_) dual->reserveBlock(room);
  criterionBackprop_->reserveBlock(room);
  if (blockDesiredRows < room) {
    blockDesired_ = std::make_unique<double[]>(static_cast<std::size_t>(room) *
                                               static_cast<std::size_t>(outputCount));
    blockDesiredRows = room;
  }
}

void VeskLearningNetwork::openBlocks(int32_t count) {
  VeskRecallNetwork::openBlocks(count);
  criterion_->openBlock(count);
}

void VeskLearningNetwork::supplyDesired(double* window, int32_t, int32_t, void* context) {
  if (context == nullptr) return;
  const VeskLearningNetwork& network = *static_cast<const VeskLearningNetwork*>(context);
  if (network.desiredCursor == nullptr) return;
  for (int32_t j = 0; j < network.outputCount; ++j) {
    const double d = network.desiredCursor[j];
    window[j] = network.hasOutputNormalization_
                    ? d * network.outputScale_[j] + network.outputOffset_[j]
                    : d;
  }
}

// ---- Normalization. ----

namespace {

// Coefficients mapping each of width channels of a block of rows onto [lo, hi], into fresh arrays.
// False when one is not finite, or, where the outputs are divided by the scale, a scale is 0:
// a network could not apply them, nor a weight file hold them.
bool computeCoefficients(const double* block, int32_t rows, int32_t width, double lo, double hi,
                         bool byChannel, bool divides, std::unique_ptr<double[]>& scale,
                         std::unique_ptr<double[]>& offset) {
  scale = std::make_unique<double[]>(static_cast<std::size_t>(width));
  offset = std::make_unique<double[]>(static_cast<std::size_t>(width));
  computeNormalization(block, rows, width, lo, hi, byChannel, scale.get(), offset.get());
  for (int32_t c = 0; c < width; ++c) {
    if (!std::isfinite(scale[c]) || !std::isfinite(offset[c])) return false;
    if (divides && scale[c] == 0.0) return false;
  }
  return true;
}

}  // namespace

int32_t VeskLearningNetwork::computeNormalization(const double* inputs, const double* desired,
                                                  int32_t rows) {
  if (rows < 1) return VESK_OK;
  // Both directions are computed before either replaces the coefficients in force.
  std::unique_ptr<double[]> newInputScale, newInputOffset, newOutputScale, newOutputOffset;
  if (autoComputeInputNormCoeff &&
      !computeCoefficients(inputs, rows, inputCount, inputNormMin, inputNormMax,
                           normalizeInputByChannel != 0, false, newInputScale, newInputOffset)) {
    return VESK_COEFFICIENTS_NOT_FINITE;
  }
  if (autoComputeOutputNormCoeff &&
      !computeCoefficients(desired, rows, outputCount, outputNormMin, outputNormMax,
                           normalizeOutputByChannel != 0, true, newOutputScale, newOutputOffset)) {
    return VESK_COEFFICIENTS_NOT_FINITE;
  }
  if (autoComputeInputNormCoeff) {
    inputScale_ = std::move(newInputScale);
    inputOffset_ = std::move(newInputOffset);
    hasInputNormalization_ = true;
  }
  if (autoComputeOutputNormCoeff) {
    outputScale_ = std::move(newOutputScale);
    outputOffset_ = std::move(newOutputOffset);
    hasOutputNormalization_ = true;
  }
  return VESK_OK;
}

}  // namespace vesk
