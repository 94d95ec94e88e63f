#include "backprop/BackSynapse.h"

#include <algorithm>
#include <memory>

#include "components/Axon.h"
#include "kernels/BackSynapseKernels.h"
#include "kernels/FrameKernels.h"
#include "kernels/Kernels.h"
#include "kernels/Lanes.h"

namespace vesk {

// ---- BackSynapse ----

void BackSynapse::advance() {
  if (twin != nullptr) twin->stepBack();
  Soma::advance();
}

void BackSynapse::forward() {
  backwardFrame(currentFrame, output->currentFrame, twin != nullptr ? twin->currentFrame : nullptr);
}

void BackSynapse::forwardBlock(int32_t count) {
  for (int32_t e = 0; e < count; ++e) {
    backwardFrame(input->blockFrame(e), output->blockFrame(e), twin->input->blockFrame(e));
  }
}

void BackSynapse::backwardFrame(const double* e, double* out, const double*) {
  const int32_t n = std::min(activityLength, peCount);
  for (int32_t i = 0; i < n; ++i) out[i] += e[i];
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

}  // namespace

void BackFullSynapse::sizeWeights() { resizeWeights(peCount * activityLength, false); }

void BackFullSynapse::backwardFrame(const double* e, double* out, const double* x) {
  if (twin == nullptr || out == nullptr || e == nullptr) return;
  const int32_t nOut = twin->peCount;        // the twin's outputs: errors e come in here
  const int32_t nIn = twin->activityLength;  // the twin's inputs: errors go out here
  if (nOut <= 0 || nIn <= 0) return;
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
      // The block's kernels with one exemplar: the errors toward the inputs, then the gradient.
      errorsTowardInputs(w, nOut, nIn, eb, 0, ob, 0, 1);
      gradientBlock<PortableLanes<1>, false>(gb, nOut, nIn, eb, 0, nullptr, x, 0, 1);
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
