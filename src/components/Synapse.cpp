#include "components/Synapse.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "components/Axon.h"
#include "control/Control.h"
#include "kernels/Kernels.h"
#include "kernels/SynapseKernels.h"

namespace vesk {

Synapse::Synapse() { historyLength = 0; }

const char* Synapse::className() const { return "Synapse"; }

void Synapse::release() {
  output = nullptr;
  currentTarget = nullptr;
  input = nullptr;
  clearView();
  if (controlLink != nullptr) controlLink->removeSynapse(this);
  Soma::release();
}

bool Synapse::isKindOf(const char* name) const {
  return Engine::isKindOf(name) || sameName(name, "Synapse");
}

void Synapse::attachToControl() {
  Soma::attachToControl();
  if (controlLink != nullptr) controlLink->synapses.push_back(this);
}

void Synapse::readState(WeightReader&, uint16_t) {}

void Synapse::relinkInput() {
  peCount = output != nullptr ? output->peCount : 0;
  if (input != nullptr) {
    shareActivity(input, historyLength);
    if (historyLength != 0) input->disconnectOutput(this, 0);
  } else {
    clearView();
  }
  if (input != nullptr && output != nullptr) sizeWeights();
}

void Synapse::writeState(WeightWriter&) {}

int32_t Synapse::isSynapse() const { return 1; }

void Synapse::fire() {
  forward();
  advance();
  if (output != nullptr) output->fire();
}

void Synapse::fireBlock(int32_t count) {
  forwardBlock(count);
  advanceBlock(count);
  if (output != nullptr) output->fireBlock(count);
}

void Synapse::reserveBlock(int32_t) {}

void Synapse::openBlock(int32_t) {}

void Synapse::disconnectInput(Soma*) {
  input = nullptr;
  clearView();
  freeWeights();
}

void Synapse::disconnectOutput(Soma*, int32_t) {
  currentTarget = nullptr;
  output = nullptr;
  peCount = 0;
  freeWeights();
}

void Synapse::connectInput(Soma* axon) {
  if (axon == nullptr || !axon->isAxon()) return;
  input = static_cast<Axon*>(axon);
  shareActivity(input, historyLength);
  if (historyLength != 0) input->disconnectOutput(this, 0);  // a delayed view is not fired
  if (output != nullptr) sizeWeights();
}

void Synapse::connectOutput(Soma* axon) {
  if (axon == nullptr) return;
  currentTarget = output = axon;
  peCount = axon->peCount;
  if (input != nullptr) sizeWeights();
}

void Synapse::setHistoryLength(int32_t delay) {
  historyLength = delay;
  if (input != nullptr) connectInput(input);
}

void Synapse::sizeWeights() {}

void Synapse::forward() {
  const double* x = currentFrame;
  double* out = output->currentFrame;
  const int32_t n = std::min(activityLength, peCount);
  for (int32_t i = 0; i < n; ++i) out[i] += x[i];
}

void Synapse::forwardBlock(int32_t count) {
  const int32_t n = std::min(activityLength, peCount);
  for (int32_t e = 0; e < count; ++e) {
    const double* x = input->blockFrame(e);
    double* out = output->blockFrame(e);
    for (int32_t i = 0; i < n; ++i) out[i] += x[i];
  }
}

void Synapse::clearView() {
  shareActivity(nullptr, 0);
  setActivityLength(0);
}

const char* FullSynapse::className() const { return "FullSynapse"; }

void FullSynapse::sizeWeights() {
  const int64_t count = int64_t{peCount} * activityLength;
  if (count > std::numeric_limits<int32_t>::max()) {
    // No matrix of this size can be held; forward() then adds nothing.
    freeWeights();
    return;
  }
  resizeWeights(static_cast<int32_t>(count), false);
}

void FullSynapse::forward() {
  // w[j * inputs + i]: weight from input i to output j
  const int32_t inputs = activityLength;
  if (weightCount != int64_t{peCount} * inputs) return;  // geometry without a matching matrix
  const double* x = currentFrame;
  double* out = output->currentFrame;
  // Each sum runs over the inputs in increasing order, starting from what the output frame holds:
  // out[j] = w[j * inputs + i] * x[i] + out[j]. The sums live in locals, not in the output frame
  // (which the compiler must assume may alias x), and five independent sums advance together so
  // that the additions of one do not wait on those of another. Five is the hidden layer's width.
  int32_t j = 0;
  for (; j + 5 <= peCount; j += 5) {
    const double* w0 = weights + static_cast<int64_t>(j) * inputs;
    const double* w1 = w0 + inputs;
    const double* w2 = w1 + inputs;
    const double* w3 = w2 + inputs;
    const double* w4 = w3 + inputs;
    double s0 = out[j], s1 = out[j + 1], s2 = out[j + 2], s3 = out[j + 3], s4 = out[j + 4];
    for (int32_t i = 0; i < inputs; ++i) {
      const double xi = x[i];
      s0 = w0[i] * xi + s0;
      s1 = w1[i] * xi + s1;
      s2 = w2[i] * xi + s2;
      s3 = w3[i] * xi + s3;
      s4 = w4[i] * xi + s4;
    }
    out[j] = s0;
    out[j + 1] = s1;
    out[j + 2] = s2;
    out[j + 3] = s3;
    out[j + 4] = s4;
  }
  for (; j < peCount; ++j) {
    const double* w = weights + static_cast<int64_t>(j) * inputs;
    double s = out[j];
    for (int32_t i = 0; i < inputs; ++i) s = w[i] * x[i] + s;
    out[j] = s;
  }
}

void FullSynapse::forwardBlock(int32_t count) {
  const int32_t inputs = activityLength;
  if (weightCount != int64_t{peCount} * inputs) return;  // geometry without a matching matrix
  assert(laneWeightRoom >= int64_t{weightCount} * kLaneCount);  // reserveBlock sized it
  kernels().synapseForward(weights, laneWeights.get(), peCount, inputs, input->blockFrame(0),
                           input->frameLength, output->blockFrame(0), output->frameLength, count);
}

void FullSynapse::reserveBlock(int32_t) {
  const int64_t room = int64_t{weightCount} * kLaneCount;
  if (room <= laneWeightRoom) return;
  laneWeights = std::make_unique<double[]>(static_cast<size_t>(room));
  laneWeightRoom = room;
}

}  // namespace vesk
