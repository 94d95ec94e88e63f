/*
 * Moves a frame cursor around a ring of activity values, passes forward notices down a chain of
 * components, and manages the weight array beside it. A notice handled by fire or fireBlock moves
 * this component's cursor before it reaches currentTarget, so the chain runs in source-to-output
 * order. The raw pointers bufferStart and weights are what the code works through, while
 * activityBuffer and weightStorage hold ownership; a component viewing another's ring has the
 * first without the second. Code that replaces an array must therefore update both sides.
 */
#include "core/Soma.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/Axon.h"
#include "core/Random.h"

namespace vesk {

Soma::Soma() = default;

const char* Soma::className() const { return "Soma"; }

void Soma::release() {
  freeWeights();
  if (ownsActivityBuffer && activityBuffer) {
    // The cursors point into this array, so they are cleared with it.
    activityBuffer.reset();
    bufferStart = currentFrame = bufferEnd = markedFrame = nullptr;
    frameLength = 0;
    activitySource = nullptr;
  }
  Engine::release();
}

void Soma::attachToControl() {
  channelCount = 0;
  channelOffset = 0;
  // Clearing this list with the counts lets the same control register again; otherwise the
  // duplicate check would return early and leave the channels at 0.
  criteriaControls.clear();
}

void Soma::epochEnded() {}

void Soma::readSection(WeightReader& file, uint16_t version) {
  // A block of another size than the component's is refused before any value is taken; values
  // read before one that is missing or unreadable stay.
  if (!file.requireValueBlock(weights, weightCount)) return;
  readState(file, version);
}

void Soma::readState(WeightReader&, uint16_t) {}

void Soma::relinkInput() {}

void Soma::writeSection(WeightWriter& file, int32_t blankLine) {
  file.putValueBlock(weights, weightCount);
  writeState(file);
  if (blankLine) file.put("\n");
}

void Soma::writeState(WeightWriter&) {}

void Soma::sanitizeWeights() {
  for (int32_t i = 0; i < weightCount; ++i) {
    if (!std::isfinite(weights[i])) weights[i] = 0.0;
  }
}

void Soma::reset() {
  // Different end pointers mean that the source has replaced its buffer since the view was taken,
  // so relinking must precede the fill, which writes through these pointers.
  if (activitySource != nullptr &&
      (activitySource->bufferStart != bufferStart || activitySource->bufferEnd != bufferEnd)) {
    relinkInput();
  }
  std::fill(bufferStart, bufferEnd, 0.0);
}

int32_t Soma::isAxon() const { return 0; }

int32_t Soma::isSynapse() const { return 0; }

void Soma::markFrame() { markedFrame = currentFrame; }

void Soma::restoreFrame() {
  // Needs an earlier markFrame, since a null mark would become the cursor.
  currentFrame = markedFrame;
  markedFrame = nullptr;
}

void Soma::resizeWeights(int32_t count, bool force) {
  if (!force && count == weightCount) return;
  // At least one value is allocated, so weights is non-null even for a count of 0.
  auto fresh = std::make_unique<double[]>(static_cast<size_t>(std::max(1, count)));
  weightCount = count;
  weightStorage = std::move(fresh);
  weights = weightStorage.get();
  randomizeWeights();
}

void Soma::stepBack() { frameBack(); }

void Soma::fire() {
  advance();
  if (currentTarget != nullptr) currentTarget->fire();
}

void Soma::skip() {
  if (currentTarget != nullptr) currentTarget->skip();
}

void Soma::advance() { frameForward(); }

void Soma::fireBlock(int32_t count) {
  advanceBlock(count);
  if (currentTarget != nullptr) currentTarget->fireBlock(count);
}

void Soma::advanceBlock(int32_t count) { framesForward(count); }

void Soma::framesForward(int32_t count) {
  if (frameLength <= 0 || bufferStart == nullptr) return;
  const int64_t frames = (bufferEnd - bufferStart) / frameLength;
  const int64_t at = (currentFrame - bufferStart) / frameLength;
  // With 3 frames, a cursor on frame 2 and a count of 2, (2 + 2) % 3 puts it on frame 1.
  currentFrame = bufferStart + (at + count) % frames * frameLength;
}

void Soma::reserveBlock(int32_t exemplars) {
  const int64_t values = int64_t{blockTiles(exemplars)} * kBlockLanes * std::max(frameLength, 1);
  if (values > blockValues) {
    blockStorage = std::make_unique<double[]>(static_cast<size_t>(values));
    blockValues = values;
  }
  blockFrames = blockStorage.get();
}

void Soma::openBlock(int32_t count) {
  const int64_t values = int64_t{blockTiles(count)} * kBlockLanes * frameLength;
  // Clears whole tiles, including the lanes beyond count. The storage must already have room from
  // reserveBlock for this count and frame length.
  std::fill(blockFrames, blockFrames + values, 0.0);
  copyIntoBlock(0, currentFrame);
}

void Soma::copyFromBlock(int32_t e, double* frame) {
  const double* from = blockFrame(e);
  std::copy(from, from + frameLength, frame);
}

void Soma::copyIntoBlock(int32_t e, const double* frame) {
  std::copy(frame, frame + frameLength, blockFrame(e));
}

void Soma::randomizeWeights() {
  if (weights == nullptr) return;
  // w = r * (2 range / 32767) - range + center: a draw of 0 gives center - range, 32767 gives
  // center + range.
  const double scale = (2.0 * randomRange) / 32767.0;
  for (int32_t i = 0; i < weightCount; ++i) {
    const double r = static_cast<double>(drawRandom());
    weights[i] = r * scale - randomRange + randomCenter;
  }
}

void Soma::setPECount(int32_t count) { peCount = count; }

void Soma::disconnectInput(Soma*) {}

void Soma::disconnectOutput(Soma*, int32_t) {}

void Soma::connectInput(Soma*) {}

void Soma::setChannelCount(int32_t count) { channelCount = count; }

void Soma::connectOutput(Soma*) {}

void Soma::setActivityLength(int32_t count) { activityLength = count; }

void Soma::setHistoryLength(int32_t count) { historyLength = count; }

void Soma::setWeightRange(double range) {
  // Redraws at once, which replaces the present weights and advances the thread's generator by one
  // draw per weight.
  randomRange = range;
  randomizeWeights();
}

void Soma::shareActivity(Soma* axon, int32_t delay) {
  // A component that views another's buffer keeps none of its own.
  activityBuffer.reset();
  markedFrame = nullptr;
  if (axon == nullptr) {
    frameLength = 0;
    bufferStart = currentFrame = bufferEnd = nullptr;
    activitySource = nullptr;
    return;
  }
  // Must come before the pointers are copied, because a setHistoryLength that reallocates would
  // leave them on the old buffer.
  if (axon->historyLength < delay + 1) axon->setHistoryLength(delay + 1);
  setActivityLength(axon->activityLength);
  frameLength = axon->frameLength;
  bufferStart = axon->bufferStart;
  currentFrame = axon->currentFrame;
  bufferEnd = axon->bufferEnd;
  ownsActivityBuffer = false;
  // In a ring of 4 frames, a delay of 2 from frame 1 steps to 0 and then wraps to 3.
  for (int32_t k = 0; k < delay; ++k) frameBack();
  activitySource = axon;
}

void Soma::setLevel(int32_t n) {
  level = n;
  if (currentTarget != nullptr) {
    currentTarget->setLevel(n + 1);
  } else if (isAxon()) {
    const Axon* axon = static_cast<const Axon*>(this);
    // The bound stops the numbering at the output axon even when a criterion follows it.
    if (axon->fireTargetCount > 0 && n <= 3) axon->fireTargets[0]->setLevel(n + 1);
  }
}

void Soma::registerCriteriaControl(int32_t offset, Soma* criteriaControl, Soma* previous) {
  // A component reached again by another path returns here, so its channels are counted once per
  // control.
  if (std::find(criteriaControls.begin(), criteriaControls.end(), criteriaControl) !=
      criteriaControls.end()) {
    return;
  }
  criteriaControls.push_back(criteriaControl);
  // Taken before the count grows: with 2 channels present and an offset of 3, the previous
  // component's channels start at 2 and the count becomes 5.
  if (previous != nullptr) previous->channelOffset = channelCount;
  setChannelCount(channelCount + offset);
  if (isAxon()) {
    const Axon* axon = static_cast<const Axon*>(this);
    for (int32_t k = 0; k < axon->allTargetCount; ++k) {
      Soma* output = axon->allTargets[k];
      // An axon hands on its whole channel count, whereas the branch below passes the offset
      // unchanged.
      output->registerCriteriaControl(channelCount, criteriaControl, this);
      if (output->isAxon()) output->criteriaControlFed = false;
    }
  } else if (currentTarget != nullptr) {
    currentTarget->registerCriteriaControl(offset, criteriaControl, this);
    if (currentTarget->isAxon()) currentTarget->criteriaControlFed = false;
  }
}

Geometry Soma::geometry() const {
  Geometry kept;
  // Copies only the SomaGeometry part: the pointers and sizes, not the arrays behind them.
  kept.soma = *this;
  return kept;
}

void Soma::restoreGeometry(const Geometry& kept) { static_cast<SomaGeometry&>(*this) = kept.soma; }

Soma::OwnedArrays Soma::lendArrays() {
  OwnedArrays lent;
  lent.activity = std::move(activityBuffer);
  lent.weights = std::move(weightStorage);
  return lent;
}

void Soma::takeBackArraysInUse(OwnedArrays& lent) {
  // An equal address shows that the array was not replaced after lendArrays.
  if (lent.activity && lent.activity.get() == bufferStart)
    activityBuffer = std::move(lent.activity);
  if (lent.weights && lent.weights.get() == weights) weightStorage = std::move(lent.weights);
}

void Soma::takeBackArrays(OwnedArrays& lent) {
  // Moves ownership only; bufferStart and weights stay as they are until restoreGeometry sets
  // them.
  activityBuffer = std::move(lent.activity);
  weightStorage = std::move(lent.weights);
}

void Soma::freeWeights() {
  if (weights == nullptr) return;
  weightStorage.reset();  // holds the array only when it is owned
  weights = nullptr;
  weightCount = 0;
}

}  // namespace vesk
