#include "backprop/BackAxon.h"

#include <algorithm>

#include "components/GeometryRollback.h"
#include "core/Random.h"

namespace vesk {

// ---- BackAxon ----

void BackAxon::fire() {
  if (twin == nullptr) return;
  Axon::fire();
}

void BackAxon::advance() {
  if (twin != nullptr) twin->stepBack();
  Axon::advance();
}

void BackAxon::activate() {
  if (twin != nullptr) stepFrame(currentFrame, twin->currentFrame);
}

void BackAxon::activateBlock(int32_t count) {
  for (int32_t e = 0; e < count; ++e) stepFrame(blockFrame(e), twin->blockFrame(e));
}

void BackAxon::stepFrame(double*, const double*) {}

int32_t BackAxon::gradientCapacity() const {
  return weights != nullptr ? std::max(weightCount, 1) : 0;
}

void BackAxon::randomizeWeights() {
  Axon::randomizeWeights();
  const int32_t capacity = gradientCapacity();
  for (int32_t k = 0; k < capacity; ++k) weights[k] = 0.0;
}

void BackAxon::setChannelCount(int32_t count) {
  Axon::setChannelCount(count);
  if (twin != nullptr) attachTwin(twin);
}

void BackAxon::twinGeometry(int32_t& pes, int32_t& length) const {
  // One error per value the twin delivers and per value it receives; with error channels (and
  // not fed by a criteria control) one such block per channel.
  const int32_t blocks = channelCount > 0 && !criteriaControlFed ? channelCount : 1;
  pes = std::max(twin->activityLength, 1) * blocks;
  length = std::max(twin->peCount, 1) * blocks;
}

bool BackAxon::followsTwin() const {
  if (twin == nullptr) return true;
  int32_t pes = 0, length = 0;
  twinGeometry(pes, length);
  return peCount == pes && activityLength == length && rows == twin->rows &&
         columns == twin->columns;
}

void BackAxon::followTwin() {
  if (twin == nullptr) return;
  int32_t pes = 0, length = 0;
  twinGeometry(pes, length);
  // One reallocation for the whole geometry; a failed one puts the old geometry back.
  GeometryRollback rollback(*this);
  peCount = pes;
  activityLength = length;
  rows = twin->rows;
  columns = twin->columns;
  allocateActivity();
}

int32_t BackAxon::gradientCountFor(int32_t, int32_t) const { return -1; }

void BackAxon::dimensionsChanged() {
  if (twin == nullptr) return;
  if (channelCount > 0) {
    if (!followsTwin()) followTwin();
    return;
  }
  // Without error channels the geometry is taken in two re-sizes: the PE count, which sizes the
  // activity to it as well, then the activity length. Each re-size that changes the gradient's
  // count replaces it by a fresh one, drawn (one number per value) and cleared. One reallocation
  // serves both; it draws only when the count changes on the whole, so the draws of the other
  // re-size, and the clearing, follow here once it has succeeded.
  int32_t pes = 0, length = 0;
  twinGeometry(pes, length);
  const int32_t held = weightCount;
  const int32_t first = gradientCountFor(pes, pes);
  const int32_t last = gradientCountFor(pes, length);
  followTwin();
  if (last < 0) return;
  int32_t draws = (first != held ? first : 0) + (last != first ? last : 0);
  if (last != held) {
    draws -= last;  // the reallocation drew this gradient
  } else if (draws > 0) {
    const int32_t capacity = gradientCapacity();
    for (int32_t k = 0; k < capacity; ++k) weights[k] = 0.0;
  }
  for (int32_t k = 0; k < draws; ++k) drawRandom();
}

void BackAxon::restoreTwinFrame() {
  if (twin != nullptr) twin->restoreFrame();
}

void BackAxon::attachTwin(Axon* forwardTwin) {
  twin = forwardTwin;
  dimensionsChanged();
}

void BackAxon::setDerivativeOffset(double) {}

void BackAxon::beginBackward() {
  if (twin == nullptr) return;
  twin->markFrame();
  twin->stepBack();
}

// ---- BackBiasAxon ----

int32_t BackBiasAxon::blockCount() const {
  const int32_t n = twin->peCount;
  if (n <= 0) return 0;
  // Never past the error frame, the gradient or the twin's outputs.
  if (n > twin->frameLength) return 0;
  const int32_t covered = std::min({peCount, frameLength, weightCount});
  return covered == n ? 1 : covered / n;  // one block, the usual case, needs no division
}

void BackBiasAxon::stepFrame(double* e, const double*) {
  const int32_t n = twin->peCount;
  const int32_t blocks = blockCount();
  double* g = weights;
  // e[b * n + i], g[b * n + i]: error and bias gradient of PE i in channel block b
  for (int32_t k = 0; k < blocks * n; ++k) g[k] += e[k];
}

int32_t BackBiasAxon::gradientCountFor(int32_t pes, int32_t) const { return pes; }

void BackBiasAxon::allocateActivity() {
  // Everything that can fail first: the buffer, then the gradient.
  std::unique_ptr<double[]> buffer = newActivityBuffer();
  resizeWeights(gradientCountFor(peCount, activityLength), false);
  installActivityBuffer(std::move(buffer));
}

// ---- BackLinearAxon ----

void BackLinearAxon::stepFrame(double* e, const double*) {
  const int32_t n = twin->peCount;
  const int32_t blocks = blockCount();
  const double s = twin->slope();
  double* g = weights;
  for (int32_t k = 0; k < blocks * n; ++k) {
    e[k] = s * e[k];
    g[k] += e[k];
  }
}

void BackLinearAxon::setDerivativeOffset(double offset) { derivativeOffset = offset; }

// ---- BackTanhAxon ----

void BackTanhAxon::stepFrame(double* e, const double* y) {
  // y: the twin's output for the sample back-propagated
  const int32_t n = twin->peCount;
  const int32_t blocks = blockCount();
  const double s = twin->slope();
  double* g = weights;
  for (int32_t b = 0; b < blocks; ++b) {
    double* eb = e + b * n;
    double* gb = g + b * n;
    for (int32_t i = 0; i < n; ++i) {
      eb[i] = ((1.0 - y[i] * y[i]) + derivativeOffset) * s * eb[i];
      gb[i] += eb[i];
    }
  }
}

}  // namespace vesk
