#include "components/Synapse.h"

#include <algorithm>
#include <limits>

#include "components/Axon.h"
#include "control/Control.h"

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
  for (int32_t j = 0; j < peCount; ++j) {
    const double* w = weights + static_cast<int64_t>(j) * inputs;
    for (int32_t i = 0; i < inputs; ++i) out[j] = w[i] * x[i] + out[j];
  }
}

}  // namespace vesk
