// The block kernel of FullSynapse, one tile of L::kCount exemplars at a time, for either form and
// width of lanes: the synapse runs it with Lanes (weights spread over the lanes) and, compiled for
// AVX2, with WideLanes (weights broadcast as they are loaded); the tests run every form, which
// must agree bit for bit.
#pragma once

#include <cstdint>

#include "core/Lanes.h"

namespace vesk {

// Every weight repeated once per lane, so that the kernel loads a weight for all its lanes at once:
//   laneWeights[(j * inputs + i) * kLaneCount + lane] = w[j * inputs + i]
inline void spreadWeights(const double* w, int64_t count, double* laneWeights) {
  for (int64_t k = 0; k < count; ++k) {
    for (int32_t lane = 0; lane < kLaneCount; ++lane) laneWeights[k * kLaneCount + lane] = w[k];
  }
}

// The weight of input i in a row of the kernel's matrix, in every lane.
template <typename L, bool Spread>
VESK_KERNEL L tileWeight(const double* row, int32_t i) {
  if constexpr (Spread) {
    return L::load(row + static_cast<int64_t>(i) * L::kCount);
  } else {
    return L::all(row[i]);
  }
}

// out = W x + out for the L::kCount exemplars of a tile. Each output's sum runs over the inputs
// in increasing order from what the output frame holds, exactly as FullSynapse::forward takes it
// for one exemplar; the lanes' sums are independent and advance together, five outputs at a time.
//   x[lane * inFrame + i]: input i of the tile's exemplar lane
//   out[lane * outFrame + j]: output j of that exemplar
//   Spread:  w[(j * inputs + i) * L::kCount + lane]: weight from input i to output j
//   !Spread: w[j * inputs + i], the synapse's own matrix
template <typename L, bool Spread>
VESK_KERNEL void forwardTile(const double* w, int32_t outputs, int32_t inputs, const double* x,
                             int32_t inFrame, double* out, int32_t outFrame) {
  constexpr int32_t K = Spread ? L::kCount : 1;
  int32_t j = 0;
  for (; j + 5 <= outputs; j += 5) {
    const double* w0 = w + static_cast<int64_t>(j) * inputs * K;
    const double* w1 = w0 + static_cast<int64_t>(inputs) * K;
    const double* w2 = w1 + static_cast<int64_t>(inputs) * K;
    const double* w3 = w2 + static_cast<int64_t>(inputs) * K;
    const double* w4 = w3 + static_cast<int64_t>(inputs) * K;
    L s0 = L::gather(out + j, outFrame);
    L s1 = L::gather(out + j + 1, outFrame);
    L s2 = L::gather(out + j + 2, outFrame);
    L s3 = L::gather(out + j + 3, outFrame);
    L s4 = L::gather(out + j + 4, outFrame);
    for (int32_t i = 0; i < inputs; ++i) {
      const L xi = L::gather(x + i, inFrame);
      s0 = tileWeight<L, Spread>(w0, i) * xi + s0;
      s1 = tileWeight<L, Spread>(w1, i) * xi + s1;
      s2 = tileWeight<L, Spread>(w2, i) * xi + s2;
      s3 = tileWeight<L, Spread>(w3, i) * xi + s3;
      s4 = tileWeight<L, Spread>(w4, i) * xi + s4;
    }
    s0.scatter(out + j, outFrame);
    s1.scatter(out + j + 1, outFrame);
    s2.scatter(out + j + 2, outFrame);
    s3.scatter(out + j + 3, outFrame);
    s4.scatter(out + j + 4, outFrame);
  }
  for (; j < outputs; ++j) {
    const double* wj = w + static_cast<int64_t>(j) * inputs * K;
    L s = L::gather(out + j, outFrame);
    for (int32_t i = 0; i < inputs; ++i) s = tileWeight<L, Spread>(wj, i) * L::gather(x + i, inFrame) + s;
    s.scatter(out + j, outFrame);
  }
}

// The tiles of a block of count exemplars (the block frames hold whole tiles; the lanes past count
// compute on frames nobody reads).
//   x[e * inFrame + i], out[e * outFrame + j]: exemplar e's frames
template <typename L, bool Spread>
VESK_KERNEL void forwardTiles(const double* w, int32_t outputs, int32_t inputs, const double* x,
                              int32_t inFrame, double* out, int32_t outFrame, int32_t count) {
  for (int32_t e = 0; e < count; e += L::kCount) {
    forwardTile<L, Spread>(w, outputs, inputs, x + static_cast<int64_t>(e) * inFrame, inFrame,
                           out + static_cast<int64_t>(e) * outFrame, outFrame);
  }
}

}  // namespace vesk
