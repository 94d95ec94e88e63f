/*
 * Carries activity from an input axon to an output soma by adding into the output's frame, either
 * value for value or through a full weight matrix. Connecting an end takes over its geometry, and
 * the weights are sized once both ends are present. Firing then runs contribution, advance and
 * notice to the output, for one frame or a block. In block use, reserveBlock has to follow the
 * sizing of the matrix and precede forwardBlock, which relies on that room.
 */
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
  // The count is read again because the output may have been resized since it was connected;
  // without an output it is 0.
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
  // The contribution comes first: advancing would move the view off the frame to be read, and the
  // output must hold the sum before it fires.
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
  // The view points into the axon's buffer, so it has to go together with the pointer to the axon.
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
  // The cast below is valid only for an axon, so any other soma leaves the present connection
  // unchanged.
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
  // Whichever end is connected second sizes the weights, so the two calls may come in either
  // order.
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
  // The ends may differ in size: with 3 inputs and 5 outputs, only outputs 0 to 2 receive
  // anything.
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
  // Multiplied in 64 bits so the limit test sees the true product: 50000 by 50000 gives
  // 2500000000, above the 32-bit maximum of 2147483647.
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
  // For 3 inputs and 2 outputs this demands 6 weights, the last being w[1 * 3 + 2] = w[5].
  if (weightCount != int64_t{peCount} * inputs) return;  // geometry without a matching matrix
  // The block kernel with one lane, on the current frames: each sum over the inputs in increasing
  // order from what the output frame holds, five outputs at a time.
  forwardTile<PortableLanes<1>, false>(weights, peCount, inputs, currentFrame, 0,
                                       output->currentFrame, 0);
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
  // Room only grows, so a smaller matrix reuses the array. Old contents are not copied on growth,
  // since the weights are spread anew for each block.
  if (room <= laneWeightRoom) return;
  laneWeights = std::make_unique<double[]>(static_cast<size_t>(room));
  laneWeightRoom = room;
}

}  // namespace vesk
