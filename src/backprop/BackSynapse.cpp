#include "backprop/BackSynapse.h"

#include <algorithm>
#include <memory>

#include "components/Axon.h"
#include "kernels/Kernels.h"
#include "kernels/Lanes.h"

namespace vesk {

// ---- BackSynapse ----

void BackSynapse::advance() {
  if (twin != nullptr) twin->stepBack();
  Soma::advance();
}

void BackSynapse::forwardBlock(int32_t count) {
  double* const ownFrame = currentFrame;
  double* const outputFrame = output->currentFrame;
  double* const twinFrame = twin->currentFrame;
  for (int32_t e = 0; e < count; ++e) {
    currentFrame = input->blockFrame(e);
    output->currentFrame = output->blockFrame(e);
    twin->currentFrame = twin->input->blockFrame(e);
    forward();
  }
  currentFrame = ownFrame;
  output->currentFrame = outputFrame;
  twin->currentFrame = twinFrame;
}

void BackSynapse::randomizeWeights() {
  Synapse::randomizeWeights();
  if (weights == nullptr) return;
  const int32_t capacity = std::max(weightCount, 1);
  for (int32_t k = 0; k < capacity; ++k) weights[k] = 0.0;
}

void BackSynapse::attachTwin(Synapse* forwardTwin) {
  twin = forwardTwin;
  if (twin != nullptr) setHistoryLength(twin->historyLength);
}

void BackSynapse::beginBackward() {
  if (twin == nullptr) return;
  twin->markFrame();
  twin->stepBack();
}

void BackSynapse::endBackward() {
  if (twin != nullptr) twin->restoreFrame();
}

// ---- BackFullSynapse ----

namespace {

// One row j of the backward product: out[i] = w[i] * e + out[i] and g[i] = e * x[i] + g[i] for
// every input i. The error is a local, so the loop need not reload it after every store.
void backwardRow(double e, const double* w, const double* x, int32_t n, double* out, double* g) {
  for (int32_t i = 0; i < n; ++i) {
    out[i] = w[i] * e + out[i];
    g[i] = e * x[i] + g[i];
  }
}

// Five rows j .. j + 4 of the backward product in one pass over the inputs: out[i] takes the five
// rows' products in row order, as five passes of backwardRow would give it, but stays in a
// register meanwhile. The four arrays are distinct (the twin's weights and frame, the output back
// axon's frame and this synapse's gradient), which the restrict qualifiers tell the compiler, so
// that it can take two inputs at a time.
void backwardFiveRows(const double* e, const double* __restrict w, const double* __restrict x,
                      int32_t n, double* __restrict out, double* __restrict g) {
  const double e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3], e4 = e[4];
  const double* w0 = w;
  const double* w1 = w0 + n;
  const double* w2 = w1 + n;
  const double* w3 = w2 + n;
  const double* w4 = w3 + n;
  double* g0 = g;
  double* g1 = g0 + n;
  double* g2 = g1 + n;
  double* g3 = g2 + n;
  double* g4 = g3 + n;
  for (int32_t i = 0; i < n; ++i) {
    const double xi = x[i];
    double sum = out[i];
    sum = w0[i] * e0 + sum;
    g0[i] = e0 * xi + g0[i];
    sum = w1[i] * e1 + sum;
    g1[i] = e1 * xi + g1[i];
    sum = w2[i] * e2 + sum;
    g2[i] = e2 * xi + g2[i];
    sum = w3[i] * e3 + sum;
    g3[i] = e3 * xi + g3[i];
    sum = w4[i] * e4 + sum;
    g4[i] = e4 * xi + g4[i];
    out[i] = sum;
  }
}

}  // namespace

void BackFullSynapse::sizeWeights() { resizeWeights(peCount * activityLength, false); }

void BackFullSynapse::forward() {
  if (twin == nullptr || output == nullptr || currentFrame == nullptr) return;
  const int32_t nOut = twin->peCount;        // the twin's outputs: errors e come in here
  const int32_t nIn = twin->activityLength;  // the twin's inputs: errors go out here
  if (nOut <= 0 || nIn <= 0) return;
  const double* e = currentFrame;
  double* out = output->currentFrame;
  const double* x = twin->currentFrame;
  const double* w = twin->weights;
  double* g = weights;
  if (out == nullptr || x == nullptr || w == nullptr || g == nullptr) return;
  const int64_t matrix = int64_t{nOut} * nIn;
  const int32_t c0 = channelOffset;
  // One block, the usual case, needs no division.
  const int32_t blocks = activityLength == nOut ? 1 : activityLength / nOut;
  const bool channelPerOutput = blocks == 1 && channelCount > 1;
  // Refuse a step whose geometry no longer matches the twin's.
  const int64_t outputBlocks = channelPerOutput ? nOut : blocks;
  const int64_t gradientSize = channelPerOutput ? int64_t{nOut} * matrix : blocks * matrix;
  if (blocks <= 0 || twin->weightCount < matrix || twin->frameLength < nIn ||
      frameLength < int64_t{blocks} * nOut || weightCount < gradientSize ||
      output->frameLength < (c0 + outputBlocks) * nIn) {
    return;
  }
  if (!channelPerOutput) {
    for (int32_t b = 0; b < blocks; ++b) {
      const double* eb = e + b * nOut;
      double* ob = out + (c0 + b) * nIn;
      double* gb = g + b * matrix;
      // w[j * nIn + i], g[j * nIn + i]: from twin input i to twin output j
      int32_t j = 0;
      for (; j + 5 <= nOut; j += 5) backwardFiveRows(eb + j, w + j * nIn, x, nIn, ob, gb + j * nIn);
      for (; j < nOut; ++j) backwardRow(eb[j], w + j * nIn, x, nIn, ob, gb + j * nIn);
    }
    return;
  }
  // Each twin output j is its own channel: its W^T row goes to output block c0 + j and its
  // gradient row to g[j * (nOut * nIn) + j * nIn + i].
  for (int32_t j = 0; j < nOut; ++j) {
    backwardRow(e[j], w + j * nIn, x, nIn, out + (c0 + j) * nIn, g + j * matrix + j * nIn);
  }
}

bool BackFullSynapse::usualGeometry() const {
  if (twin == nullptr || input == nullptr || output == nullptr || twin->input == nullptr) {
    return false;
  }
  const int32_t nOut = twin->peCount;
  const int32_t nIn = twin->activityLength;
  return nOut > 0 && nIn > 0 && activityLength == nOut && channelCount <= 1 && channelOffset == 0 &&
         twin->weights != nullptr && weights != nullptr &&
         twin->weightCount >= int64_t{nOut} * nIn && weightCount >= int64_t{nOut} * nIn &&
         frameLength >= nOut && frameLength == input->frameLength && twin->frameLength >= nIn &&
         twin->frameLength == twin->input->frameLength && output->frameLength >= nIn &&
         laneErrorRoom >= int64_t{nOut} * kLaneCount;
}

void BackFullSynapse::reserveBlock(int32_t exemplars) {
  if (twin == nullptr) return;
  const int64_t room =
      int64_t{Soma::blockTiles(exemplars)} * kBlockLanes * std::max(twin->peCount, 1) * kLaneCount;
  if (room <= laneErrorRoom) return;
  laneErrors = std::make_unique<double[]>(static_cast<size_t>(room));
  laneErrorRoom = room;
}

void BackFullSynapse::forwardBlock(int32_t count) {
  const int32_t nOut = twin != nullptr ? twin->peCount : 0;
  if (!usualGeometry() || laneErrorRoom < int64_t{count} * nOut * kLaneCount) {
    BackSynapse::forwardBlock(count);
    return;
  }
  const Axon& source = *twin->input;
  SynapseBackBlock block;
  block.w = twin->weights;
  block.g = weights;
  block.nOut = nOut;
  block.nIn = twin->activityLength;
  block.count = count;
  block.errors = input->blockFrame(0);
  block.errorFrame = input->frameLength;
  block.out = output->blockFrame(0);
  block.outFrame = output->frameLength;
  block.source = source.blockFrames;
  block.sourceFrame = source.frameLength;
  kernels().synapseBackward(block, laneErrors.get());
}

}  // namespace vesk
