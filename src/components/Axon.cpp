/*
 * Collects input in the current frame of a ring buffer, transforms it in place once the inputs
 * have reported, hands it to the outputs and moves on to a zeroed frame. fire and skip share the
 * arrival count, so one fire notice among skips is enough to run an active layer; fireBlock takes
 * the same path for many exemplars without counting. Changes of size go through setRows,
 * setColumns, setPECount and setHistoryLength to allocateActivity, which builds new storage before
 * it replaces the old. The bias, linear and tanh layers supply their arithmetic through
 * activateFrames and keep their biases in the weight vector.
 */
#include "components/Axon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "components/GeometryRollback.h"
#include "components/Synapse.h"
#include "control/Control.h"
#include "core/Message.h"
#include "kernels/Kernels.h"
#include "network/WeightFileSchema.h"

namespace vesk {

namespace {

// Held in 64 bits so that sizes are compared with it before they are narrowed to 32.
constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

}  // namespace

Axon::Axon() = default;

const char* Axon::className() const { return "Axon"; }

void Axon::release() {
  if (controlLink != nullptr) controlLink->removeAxon(this);
  Soma::release();
}

bool Axon::isKindOf(const char* name) const {
  return Engine::isKindOf(name) || sameName(name, "Axon");
}

void Axon::attachToControl() {
  Soma::attachToControl();
  if (controlLink != nullptr) controlLink->axons.push_back(this);
  dimensionsChanged();
}

void Axon::readSection(WeightReader& file, uint16_t version) {
  int32_t newRows = rows;
  int32_t newColumns = columns;
  if (!file.requireInt(newRows) || !file.requireInt(newColumns)) return;
  if (newRows < 1 || newRows > kMaxGeometry) {
    refuse(file, "Number of rows in axon out of range. Read %lld, valid range is 1-1000000.",
           newRows);
    return;
  }
  if (newColumns < 1 || newColumns > kMaxGeometry) {
    refuse(file, "Number of columns in axon out of range. Read %lld, valid range is 1-1000000.",
           newColumns);
    return;
  }
  // Each count can be in range while the product is not: 1000000 rows and 1000000 columns pass
  // both tests above but exceed a 32-bit count.
  if (!applyGeometry(newRows, newColumns)) {
    refuse(file, "Number of processing elements in axon out of range. Read %lld.",
           int64_t{newRows} * newColumns);
    return;
  }
  if (version >= schema::kFirstVersionWithActiveFlag && !file.requireInt(active)) return;
  Soma::readSection(file, version);
}

bool Axon::sectionGeometry(WeightReader file, int32_t& newRows, int32_t& newColumns) const {
  newRows = rows;
  newColumns = columns;
  file.readInt(newRows);
  file.readInt(newColumns);
  return newRows >= 1 && newRows <= kMaxGeometry && newColumns >= 1 && newColumns <= kMaxGeometry;
}

void Axon::writeSection(WeightWriter& file, int32_t blankLine) {
  file.putInt(rows);
  file.put(" ");
  file.putInt(columns);
  file.put("\n");
  file.putInt(active);
  file.put("\n");
  Soma::writeSection(file, blankLine);
}

void Axon::reset() {
  Soma::reset();
  active = activeAtReset;
}

int32_t Axon::isAxon() const { return 1; }

void Axon::fire() {
  // An early notice only marks firePending, so that a later skip can still start the firing. With
  // fanIn 2, a fire and then a skip bring arrivalCount to 2; skip calls fire, which counts to 3,
  // passes this test and runs the layer.
  if (++arrivalCount < fanIn) {
    firePending = active;  // other inputs are still outstanding
    return;
  }
  arrivalCount = 0;
  if (active) {
    firePending = 0;
    skipCount = 0;
    activate();
    for (int32_t k = fireTargetCount - 1; k >= 0; --k) {
      currentTarget = fireTargets[k];
      // An axon target takes the values before its notice, since that notice may be the one that
      // makes it activate.
      if (currentTarget->isAxon()) addIntoTarget();
      currentTarget->fire();
    }
    // The frame may move on only now, because the targets are served from currentFrame.
    advance();
  } else {
    for (int32_t k = fireTargetCount - 1; k >= 0; --k) {
      currentTarget = fireTargets[k];
      currentTarget->skip();
    }
    // Inputs may already have added into this frame, and the cursor does not move here; clearing
    // it keeps their sums out of the next sweep.
    std::fill(currentFrame, currentFrame + frameLength, 0.0);
  }
}

void Axon::skip() {
  if (++arrivalCount >= fanIn && firePending) {
    fire();
    return;
  }
  // The skip is passed on once fanIn skips have been counted; with fewer, the targets hear nothing
  // from here.
  if (++skipCount < fanIn) return;
  skipCount = 0;
  for (int32_t k = fireTargetCount - 1; k >= 0; --k) {
    currentTarget = fireTargets[k];
    currentTarget->skip();
  }
}

void Axon::advance() {
  frameForward();
  // addIntoTarget adds to what a frame already holds, so a new frame must start at zero.
  std::fill(currentFrame, currentFrame + frameLength, 0.0);
}

void Axon::fireBlock(int32_t count) {
  // No notices are counted in a block firing; leftover counts are cleared for the next single one.
  arrivalCount = 0;
  firePending = 0;
  skipCount = 0;
  activateBlock(count);
  for (int32_t k = fireTargetCount - 1; k >= 0; --k) {
    currentTarget = fireTargets[k];
    if (currentTarget->isAxon()) addIntoTargetBlock(count);
    currentTarget->fireBlock(count);
  }
  advanceBlock(count);
}

void Axon::advanceBlock(int32_t count) {
  // Of the ring's frames one is the zeroed current frame; the others keep the newest exemplars.
  const int32_t frames = static_cast<int32_t>((bufferEnd - bufferStart) / frameLength);
  // With a history of 2 the ring has 3 frames: a block of 5 moves the cursor past 3 exemplars,
  // copies exemplars 3 and 4, and ends 5 frames on, at the frame zeroed below. The exemplars
  // passed over would have been overwritten anyway.
  const int32_t kept = std::min(count, frames - 1);
  framesForward(count - kept);
  for (int32_t e = count - kept; e < count; ++e) {
    copyFromBlock(e, currentFrame);
    frameForward();
  }
  std::fill(currentFrame, currentFrame + frameLength, 0.0);
}

void Axon::setPECount(int32_t count) {
  if (count <= 0) return;
  // Taken before the counts change, so that an allocation that throws finds the old values to go
  // back to.
  GeometryRollback rollback(*this);
  peCount = count;
  activityLength = count;
  allocateActivity();
}

void Axon::disconnectInput(Soma*) { --fanIn; }

void Axon::disconnectOutput(Soma* target, int32_t alsoFromAll) {
  // Removes one entry per list and closes the gap, which keeps the firing order of the rest: A, B,
  // A without A becomes B, A. A second connection to the same target therefore stays.
  auto removeFirst = [&](Soma** list, int32_t& count) {
    for (int32_t k = 0; k < count; ++k) {
      if (list[k] != target) continue;
      std::copy(list + k + 1, list + count, list + k);
      list[--count] = nullptr;
      break;
    }
    if (count == 0) currentTarget = nullptr;
  };
  removeFirst(fireTargets, fireTargetCount);
  if (alsoFromAll) removeFirst(allTargets, allTargetCount);
}

void Axon::connectInput(Soma*) { ++fanIn; }

void Axon::connectOutput(Soma* target) {
  if (target == nullptr) return;
  if (allTargetCount >= kMaxTargets) return;  // both lists are full: the connection is refused
  // A synapse with a delay is kept out of the fire list and recorded only in allTargets. Each fire
  // entry is recorded there too, so the one limit tested above covers both arrays.
  if (!target->isSynapse() || target->historyLength == 0) fireTargets[fireTargetCount++] = target;
  allTargets[allTargetCount++] = target;
}

void Axon::setHistoryLength(int32_t count) {
  if (count == historyLength || count < 0) return;
  // Tested before anything is stored: a history whose buffer would exceed a 32-bit count is
  // ignored and the old one stays.
  if (bufferValuesFor(peCount, activityLength, count) < 0) return;
  GeometryRollback rollback(*this);
  historyLength = count;
  allocateActivity();
}

int32_t Axon::activationKind() const { return kIdentityActivation; }

double Axon::slope() const { return 1.0; }

void Axon::addIntoTarget() {
  double* out = currentTarget->currentFrame;
  // The shorter length bounds the sum: surplus values are dropped, and a longer target keeps its
  // remaining values as they are.
  const int32_t n = std::min(activityLength, currentTarget->frameLength);
  for (int32_t i = 0; i < n; ++i) out[i] += currentFrame[i];
}

void Axon::activate() {}

void Axon::activateBlock(int32_t count) {
  // Each frame in turn through the current frame, which advanceBlock rewrites afterwards.
  for (int32_t e = 0; e < count; ++e) {
    copyFromBlock(e, currentFrame);
    activate();
    copyIntoBlock(e, currentFrame);
  }
}

void Axon::addIntoTargetBlock(int32_t count) {
  const int32_t n = std::min(activityLength, currentTarget->frameLength);
  for (int32_t e = 0; e < count; ++e) {
    const double* y = blockFrame(e);
    double* out = currentTarget->blockFrame(e);
    for (int32_t i = 0; i < n; ++i) out[i] += y[i];
  }
}

void Axon::allocateActivity() { installActivityBuffer(newActivityBuffer()); }

void Axon::setSlope(double) {}

Geometry Axon::geometry() const {
  Geometry kept = Soma::geometry();
  // Copies only the AxonGeometry base, not the target lists or the notice counters;
  // restoreGeometry writes the same part back.
  kept.axon = *this;
  return kept;
}

void Axon::restoreGeometry(const Geometry& kept) {
  Soma::restoreGeometry(kept);
  static_cast<AxonGeometry&>(*this) = kept.axon;
}

void Axon::setTapsRaw(int32_t) {}

void Axon::setTapSpacing(int32_t) {}

void Axon::setTaps(int32_t) {}

int32_t Axon::tapCount() const { return 0; }

void Axon::dimensionsChanged() {}

void Axon::setRows(int32_t n) {
  // An unchanged count still goes through until the first allocation, because the axon may hold
  // its row count but no buffer yet.
  if (n == rows && allocated) return;
  const int32_t stored = std::max(n, 1);
  if (!representable(int64_t{stored} * columns)) return;
  // setPECount makes its own rollback after rows has changed, so this outer one is needed to bring
  // the old rows back.
  GeometryRollback rollback(*this);
  rows = stored;
  setPECount(rows * columns);
  dimensionsChanged();
}

void Axon::setColumns(int32_t n) {
  if (n == columns && allocated) return;
  const int32_t stored = std::max(n, 1);
  if (!representable(int64_t{rows} * stored)) return;
  GeometryRollback rollback(*this);
  columns = stored;
  setPECount(rows * columns);
  dimensionsChanged();
}

std::unique_ptr<double[]> Axon::newActivityBuffer() const {
  const int64_t values = bufferValuesFor(peCount, activityLength, historyLength);
  // Unrepresentable sizes are refused before they are stored; this only keeps the arithmetic safe.
  if (values < 0) throw std::bad_array_new_length();
  // make_unique value-initializes the array, so the frames start at zero.
  return std::make_unique<double[]>(static_cast<size_t>(values));
}

void Axon::installActivityBuffer(std::unique_ptr<double[]> buffer) {
  placeActivityBuffer(std::move(buffer));
  relinkControlSynapses();
}

void Axon::placeActivityBuffer(std::unique_ptr<double[]> buffer) {
  allocated = 1;
  const double* oldEnd = bufferEnd;
  const int32_t oldFrameLength = frameLength;
  const bool hadBuffer = bufferStart != nullptr;
  // At least 1, so that advanceBlock can divide by it even when both counts are 0.
  frameLength = std::max({activityLength, peCount, int32_t{1}});
  activitySource = nullptr;
  // Keep the newest frame's values when the frame layout is unchanged.
  double* newEnd = buffer.get() + static_cast<int64_t>(historyLength + 1) * frameLength;
  if (hadBuffer && oldFrameLength == frameLength) {
    // The copy must come before the move below, which frees any old buffer this axon owned.
    std::copy(oldEnd - frameLength, oldEnd, newEnd - frameLength);
  }
  activityBuffer = std::move(buffer);
  ownsActivityBuffer = true;
  bufferStart = activityBuffer.get();
  bufferEnd = newEnd;
  currentFrame = bufferStart;
  markedFrame = nullptr;
}

void Axon::relinkControlSynapses() {
  if (controlLink != nullptr) {
    for (Synapse* s : controlLink->synapses) s->relinkInput();
  }
}

int64_t Axon::bufferValuesFor(int64_t pes, int64_t activity, int64_t history) {
  if (pes > kMaxCount || activity > kMaxCount || history < 0 || history >= kMaxCount) return -1;
  const int64_t frame = std::max({activity, pes, int64_t{1}});
  // Both factors are at most 2147483647 here, so the product fits 64 bits. For example, 6 PEs
  // delivering 18 values with a history of 4 need 5 * 18 = 90 values.
  const int64_t values = (history + 1) * frame;
  return values > kMaxCount ? -1 : values;
}

bool Axon::representable(int64_t pes) const {
  // A layer without taps reports 0 and is counted as having one.
  const int64_t taps = std::max(tapCount(), 1);
  return bufferValuesFor(pes, pes * taps, historyLength) >= 0;
}

bool Axon::applyGeometry(int32_t newRows, int32_t newColumns) {
  if (!representable(int64_t{newRows} * newColumns)) return false;
  // The two setters reallocate one after the other; take the order whose intermediate size fits.
  if (representable(int64_t{newRows} * columns)) {
    setRows(newRows);
    setColumns(newColumns);
  } else {
    // Going from 1 x 1000000 to 1000000 x 1, rows first would pass through 1000000000000 PEs.
    // Columns first fits: the final size fits and rows first does not, so newColumns is below
    // columns and this step shrinks the current layer.
    setColumns(newColumns);
    setRows(newRows);
  }
  return true;
}

void Axon::refuse(WeightReader& file, const char* format, int64_t value) {
  // The format's %lld expects long long, which int64_t need not be on every platform.
  writeMessage(format, static_cast<long long>(value));
  file.markFailed();
}

void Axon::refuseReal(WeightReader& file, const char* format, double value) {
  writeMessage(format, value);
  file.markFailed();
}

BiasAxon::BiasAxon() = default;

const char* BiasAxon::className() const { return "BiasAxon"; }

int32_t BiasAxon::activationKind() const { return kBiasActivation; }

// Each layer's arithmetic once, over count frames of frameLength values from y: the current frame
// alone for a single firing, the block frames for a block.
void BiasAxon::activateFrames(double* y, int32_t count) {
  // y moves on by frameLength while only activityLength values change, so any padding at the end
  // of a frame is left alone.
  for (int32_t e = 0; e < count; ++e, y += frameLength) {
    for (int32_t i = 0; i < activityLength; ++i) y[i] = y[i] + weights[i];
  }
}

void BiasAxon::activate() { activateFrames(currentFrame, 1); }

// Relies on the block's frames lying one after another, frameLength values apart.
void BiasAxon::activateBlock(int32_t count) { activateFrames(blockFrame(0), count); }

void BiasAxon::allocateActivity() {
  std::unique_ptr<double[]> buffer = newActivityBuffer();
  // Comes before the installation: if it throws, the new buffer is discarded and bufferStart is
  // unchanged, which is the condition GeometryRollback tests before it restores the counts.
  resizeWeights(peCount, false);
  installActivityBuffer(std::move(buffer));
}

const char* LinearAxon::className() const { return "LinearAxon"; }

int32_t LinearAxon::activationKind() const { return kLinearActivation; }

double LinearAxon::slope() const { return beta; }

void LinearAxon::activateFrames(double* y, int32_t count) {
  for (int32_t e = 0; e < count; ++e, y += frameLength) {
    for (int32_t i = 0; i < activityLength; ++i) {
      // beta scales the summed input but not the bias: an input of 1.5 with beta 2 and bias 0.5
      // gives 3.5.
      const double v = y[i] * beta;
      y[i] = v + weights[i];
    }
  }
}

void LinearAxon::setSlope(double b) { beta = b; }

const char* TanhAxon::className() const { return "TanhAxon"; }

int32_t TanhAxon::activationKind() const { return kTanhActivation; }

void TanhAxon::activateFrames(double* y, int32_t count) {
  // The products and sums of every frame first, then tanh across their values: one run where the
  // frames hold nothing but the activity.
  LinearAxon::activateFrames(y, count);
  if (frameLength == activityLength) {
    // Four frames of 10 values become one call over 40. The product is formed in 64 bits because
    // count times length may exceed 32.
    kernels().tanh(y, static_cast<int64_t>(count) * activityLength);
    return;
  }
  // Longer frames take one call each, so that tanh does not touch the values past activityLength.
  for (int32_t e = 0; e < count; ++e) kernels().tanh(y + int64_t{e} * frameLength, activityLength);
}

}  // namespace vesk
