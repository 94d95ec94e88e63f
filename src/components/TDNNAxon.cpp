#include "components/TDNNAxon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "components/GeometryRollback.h"
#include "kernels/Kernels.h"
#include "network/WeightFileSchema.h"

namespace vesk {

TDNNAxon::TDNNAxon() : tapStore(std::make_unique<Soma>()) {}

const char* TDNNAxon::className() const { return "TDNNAxon"; }

void TDNNAxon::release() {
  // The view goes now; the object itself goes with the axon.
  tapStore->shareActivity(nullptr, 0);
  Axon::release();
}

void TDNNAxon::readSection(WeightReader& file, uint16_t version) {
  int32_t newTaps = taps;
  if (!file.requireInt(newTaps)) return;
  if (newTaps < 1 || newTaps > kMaxGeometry) {
    refuse(file, "Number of taps in TDNNAxon out of range. Read %lld, valid range is 1-1000000.",
           newTaps);
    return;
  }
  const int64_t values = int64_t{peCount} * newTaps;
  if (bufferValuesFor(peCount, values, historyLength) < 0) {
    refuse(file, "Number of values per frame in TDNNAxon out of range. Read %lld.", values);
    return;
  }
  if (!fileHoldsTaps(file, newTaps, version)) {
    refuse(file,
           "Number of taps in TDNNAxon out of range. Read %lld, more than the file has "
           "values for.",
           newTaps);
    return;
  }
  setTaps(newTaps);
  Axon::readSection(file, version);
}

bool TDNNAxon::fileHoldsTaps(const WeightReader& file, int32_t newTaps, uint16_t version) const {
  // Per tap: the memory block's values (from version 124 on) and, in every synapse fed, the
  // weights of each input value. Every value takes at least two characters of the text (a digit
  // and a separator), wherever in the file its section stands.
  int64_t perTap = version >= schema::kFirstVersionWithState ? peCount : 0;
  for (int32_t k = 0; k < allTargetCount; ++k) {
    const Soma* target = allTargets[k];
    if (target->isSynapse() && target->activityLength > 0) {
      perTap += int64_t{target->weightCount / target->activityLength} * peCount;
    }
  }
  return perTap * newTaps <= static_cast<int64_t>(file.size() / 2);
}

bool TDNNAxon::sectionGeometry(WeightReader file, int32_t& newRows, int32_t& newColumns) const {
  int32_t newTaps = taps;
  file.readInt(newTaps);
  const bool tapsInRange = newTaps >= 1 && newTaps <= kMaxGeometry;
  return Axon::sectionGeometry(file, newRows, newColumns) && tapsInRange;
}

void TDNNAxon::readState(WeightReader& file, uint16_t version) {
  if (version < schema::kFirstVersionWithState) return;  // older files carry no memory
  // One value per tap of every PE, as the frame holds them; without a frame no count fits.
  double* memory = tapStore->currentFrame;
  if (memory == nullptr) {
    file.markFailed();
    return;
  }
  file.requireValueBlock(memory, activityLength);
}

void TDNNAxon::writeSection(WeightWriter& file, int32_t blankLine) {
  file.putInt(taps);
  file.put("\n");
  Axon::writeSection(file, blankLine);
}

void TDNNAxon::writeState(WeightWriter& file) {
  const double* memory = tapStore->currentFrame;
  file.putValueBlock(memory, memory != nullptr ? activityLength : 0);
}

void TDNNAxon::markFrame() {
  tapStore->markFrame();
  Axon::markFrame();
}

void TDNNAxon::restoreFrame() {
  tapStore->restoreFrame();
  Axon::restoreFrame();
}

void TDNNAxon::stepBack() {
  tapStore->stepBack();
  Axon::stepBack();
}

void TDNNAxon::advance() {
  tapStore->frameForward();
  Axon::advance();
}

void TDNNAxon::activateBlock(int32_t count) {
  // Exemplar e's memory is computed in its own block frame (which holds its input at tap 0) from
  // the frame tapSpacing exemplars back: in the ring for the first exemplars, in the block after.
  // A previous frame's values that are not finite are forgotten as activate forgets them: in
  // place in the ring, and in a copy (the ring's current frame, unused until advanceBlock) for a
  // block frame, which the synapses read as it is.
  double* const ringFrame = currentFrame;
  double* const ringPrevious = tapStore->currentFrame;
  const int32_t values = std::min(activityLength, frameLength);
  prepareSteps();
  for (int32_t e = 0; e < count; ++e) {
    const double* previous;
    if (e < tapSpacing) {
      tapStore->framesForward(e);
      forgetNonFinitePrevious();
      previous = tapStore->currentFrame;
      tapStore->currentFrame = ringPrevious;
    } else {
      previous = blockFrame(e - tapSpacing);
      const size_t before = static_cast<size_t>(e - tapSpacing);
      const FrameFiniteness known =
          before < blockChecks.size() ? blockChecks[before] : FrameFiniteness::kUnknown;
      if (known == FrameFiniteness::kNotAllFinite ||
          (known == FrameFiniteness::kUnknown && !allFinite(previous, values))) {
        std::copy(previous, previous + values, ringFrame);
        forgetNonFinite(ringFrame, values);
        previous = ringFrame;
      }
    }
    const FrameFiniteness stored = stepFrame(blockFrame(e), previous);
    if (static_cast<size_t>(e) < blockChecks.size()) blockChecks[static_cast<size_t>(e)] = stored;
  }
}

void TDNNAxon::advanceBlock(int32_t count) {
  tapStore->framesForward(count);
  Axon::advanceBlock(count);
  // The ring now holds copies of the block's newest frames. Those a later exemplar of the block
  // read as its previous frame are left as that read leaves them in single firing: their
  // non-finite values forgotten, in the ring's copy only. The block frames stay as the memory
  // computed them, since the dual sweep still reads them as the synapses did.
  const int64_t ringValues = bufferEnd - bufferStart;
  const int32_t frames = static_cast<int32_t>(ringValues / frameLength);
  const int32_t values = std::min(activityLength, frameLength);
  for (int32_t e = std::max(count - frames + 1, 0); e + tapSpacing < count; ++e) {
    // Exemplar e's copy lies count - e frames behind the cursor.
    int64_t offset = (currentFrame - bufferStart) - int64_t{count - e} * frameLength;
    if (offset < 0) offset += ringValues;
    forgetNonFinite(bufferStart + offset, values);
  }
}

void TDNNAxon::reserveBlock(int32_t exemplars) {
  Axon::reserveBlock(exemplars);
  if (blockChecks.size() < static_cast<size_t>(exemplars)) {
    blockChecks.resize(static_cast<size_t>(exemplars), FrameFiniteness::kUnknown);
  }
}

bool TDNNAxon::allFinite(const double* frame, int32_t values) {
  return kernels().allFinite(frame, values);
}

void TDNNAxon::forgetNonFinite(double* frame, int32_t values) {
  if (allFinite(frame, values)) return;
  for (int32_t k = 0; k < values; ++k) {
    if (!std::isfinite(frame[k])) frame[k] = 0.0;
  }
}

void TDNNAxon::forgetNonFinitePrevious() {
  if (tapStore->currentFrame == nullptr) return;
  forgetNonFinite(tapStore->currentFrame, std::min(activityLength, frameLength));
}

void TDNNAxon::openBlock(int32_t count) {
  // activateBlock reads tap 0 of each block frame alone: exemplar 0's from the current frame,
  // the others' zeroed (as advance leaves them).
  const int32_t n = std::min(peCount, frameLength);
  std::copy(currentFrame, currentFrame + n, blockFrame(0));
  for (int32_t e = 1; e < count; ++e) std::fill(blockFrame(e), blockFrame(e) + n, 0.0);
}

void TDNNAxon::setPECount(int32_t count) {
  if (count < 0) return;
  if (bufferValuesFor(count, int64_t{count} * taps, historyLength) < 0) return;
  GeometryRollback rollback(*this);
  peCount = count;
  activityLength = count * taps;
  allocateActivity();
}

void TDNNAxon::setHistoryLength(int32_t count) {
  if (count == historyLength || (historyLength == tapSpacing + 1 && count < historyLength)) return;
  Axon::setHistoryLength(count);
}

void TDNNAxon::activate() {
  forgetNonFinitePrevious();
  prepareSteps();
  stepFrame(currentFrame, tapStore->currentFrame);
}

void TDNNAxon::prepareSteps() {}

FrameFiniteness TDNNAxon::stepFrame(double* x, const double* p) {
  // x[k * N + i] = p[(k - 1) * N + i] for every tap k >= 1: the delay line moves one tap on.
  const int32_t n = peCount;
  for (int32_t m = n; m < activityLength; ++m) x[m] = p[m - n];
  return FrameFiniteness::kUnknown;
}

void TDNNAxon::allocateActivity() { installTapBuffer(newActivityBuffer()); }

void TDNNAxon::setTapsRaw(int32_t count) { taps = count < 1 ? 1 : count; }

void TDNNAxon::setTapSpacing(int32_t spacing) {
  if (spacing < 1 || spacing == tapSpacing) return;
  const int64_t history = std::max<int64_t>(historyLength, int64_t{spacing} + 1);
  if (bufferValuesFor(peCount, activityLength, history) < 0) return;
  GeometryRollback rollback(*this);
  tapSpacing = spacing;
  allocateActivity();
}

void TDNNAxon::setTaps(int32_t count) {
  if (count == 0 || count == taps) return;
  const int32_t newTaps = count < 1 ? 1 : count;
  if (bufferValuesFor(peCount, int64_t{peCount} * newTaps, historyLength) < 0) return;
  GeometryRollback rollback(*this);
  setTapsRaw(count);
  setActivityLength(peCount * taps);
  allocateActivity();
}

int32_t TDNNAxon::tapCount() const { return taps; }

Geometry TDNNAxon::geometry() const {
  Geometry kept = Axon::geometry();
  kept.memory = *this;
  return kept;
}

void TDNNAxon::restoreGeometry(const Geometry& kept) {
  Axon::restoreGeometry(kept);
  static_cast<MemoryGeometry&>(*this) = kept.memory;
}

void TDNNAxon::installTapBuffer(std::unique_ptr<double[]> buffer) {
  // The tap view moves to the new buffer before the synapses relink: should that run out of
  // memory, no view is left pointing into the buffer just freed.
  placeActivityBuffer(std::move(buffer));
  tapStore->shareActivity(this, tapSpacing);
  relinkControlSynapses();
}

const char* GammaAxon::className() const { return "GammaAxon"; }

void GammaAxon::sanitizeWeights() {
  const int32_t n = std::min(peCount, weightCount);
  for (int32_t i = 0; i < n; ++i) {
    if (weights[i] > 1.9) weights[i] = 1.9;
    if (weights[i] < 0.1) weights[i] = 0.1;
  }
  Soma::sanitizeWeights();
}

void GammaAxon::randomizeWeights() {
  Soma::randomizeWeights();
  if (weights != nullptr) std::fill(weights, weights + weightCount, 1.0);
}

FrameFiniteness GammaAxon::stepFrame(double* x, const double* p) {
  // x_k[i] = mu[i] * p_(k-1)[i] + (1 - mu[i]) * p_k[i], k >= 1, at index k * N + i
  const int32_t n = peCount;
  const double* mu = weights;
  for (int32_t k = 1; k < taps; ++k) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t m = k * n + i;
      x[m] = mu[i] * p[m - n] + (1.0 - mu[i]) * p[m];
    }
  }
  return FrameFiniteness::kUnknown;
}

void GammaAxon::allocateActivity() {
  std::unique_ptr<double[]> buffer = newActivityBuffer();
  if (weightCount != peCount) {
    resizeWeights(peCount, false);
    std::fill(weights, weights + weightCount, 1.0);
  }
  installTapBuffer(std::move(buffer));
}

LaguarreRoots::LaguarreRoots() {
  // Any start will do as long as every root belongs to its mu.
  for (int32_t i = 0; i < kCapacity; ++i) {
    mu_[i] = 0.0;
    roots_[i] = std::sqrt(1.0 - mu_[i] * mu_[i]);
  }
}

const double* LaguarreRoots::of(const double* mu, int32_t count) {
  if (count > kCapacity) return nullptr;
  // A root is a function of its mu's bits alone, so equal bits need no new root. The bits are
  // compared as integers, all of them in one sweep the compiler can take two at a time.
  uint64_t differ = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint64_t now, then;
    std::memcpy(&now, &mu[i], sizeof now);
    std::memcpy(&then, &mu_[i], sizeof then);
    differ |= now ^ then;
  }
  if (differ != 0) {
    for (int32_t i = 0; i < count; ++i) {
      roots_[i] = std::sqrt(1.0 - mu[i] * mu[i]);
      mu_[i] = mu[i];
    }
  }
  return roots_;
}

const char* LaguarreAxon::className() const { return "LaguarreAxon"; }

void LaguarreAxon::sanitizeWeights() {
  for (int32_t i = 0; i < weightCount; ++i) {
    if (weights[i] > 0.99) weights[i] = 0.99;
    if (weights[i] < -0.99) weights[i] = -0.99;
  }
  Soma::sanitizeWeights();
}

void LaguarreAxon::readSection(WeightReader& file, uint16_t version) {
  TDNNAxon::readSection(file, version);
  // sqrt(1 - mu * mu) needs |mu| < 1; training never takes one past 0.99. A file that holds
  // one is refused, and what it put in place is brought back into that range.
  // The values read before a failure stay, so they are checked whatever stopped the reading.
  for (int32_t i = 0; i < weightCount; ++i) {
    if (std::fabs(weights[i]) < 1.0) continue;
    if (!file.failed()) {
      refuseReal(file,
                 "Memory parameter in LaguarreAxon out of range. Read %.17g, valid range is "
                 "above -1 and below 1.",
                 weights[i]);
    }
    sanitizeWeights();
    file.markFailed();
    return;
  }
}

void LaguarreAxon::randomizeWeights() {
  Soma::randomizeWeights();
  if (weights != nullptr) std::fill(weights, weights + weightCount, 0.0);
}

void LaguarreAxon::prepareSteps() { stepRoots = roots.of(weights, peCount); }

FrameFiniteness LaguarreAxon::stepFrame(double* x, const double* p) {
  return kernels().laguerreStep(x, p, weights, stepRoots, peCount, taps);
}

void LaguarreAxon::allocateActivity() {
  std::unique_ptr<double[]> buffer = newActivityBuffer();
  if (weightCount != peCount) {
    resizeWeights(peCount, false);
    std::fill(weights, weights + weightCount, 0.0);
  }
  installTapBuffer(std::move(buffer));
}

}  // namespace vesk
