// The kernel of FullSynapse, one tile of L::kCount exemplars at a time, for either form and width
// of lanes: the two-lane table runs it with the weights spread over the lanes, the four-lane one
// (AVX2) with the weights broadcast as they are loaded, and single firing with one lane on the
// current frames; every form gives the same bits.
#pragma once

#include <cstdint>

#include "kernels/Lanes.h"

namespace vesk {

// Every weight repeated once per lane, so that the kernel loads a weight for all its lanes at once:
//   laneWeights[(j * inputs + i) * L::kCount + lane] = w[j * inputs + i]
template <typename L>
VESK_KERNEL void spreadWeights(const double* w, int64_t count, double* laneWeights) {
  for (int64_t k = 0; k < count; ++k) {
    for (int32_t lane = 0; lane < L::kCount; ++lane) laneWeights[k * L::kCount + lane] = w[k];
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

// out = W x + out for T tiles of L::kCount exemplars each. Each output's sum runs over the inputs
// in increasing order from what the output frame holds, exactly as FullSynapse::forward takes it
// for one exemplar; the lanes' sums are independent and advance together, five outputs of every
// tile at a time (5 T sums in flight, so that no addition waits on the one before it).
//   x[e * inFrame + i]: input i of exemplar e = t * L::kCount + lane
//   out[e * outFrame + j]: output j of that exemplar
//   Spread:  w[(j * inputs + i) * L::kCount + lane]: weight from input i to output j
//   !Spread: w[j * inputs + i], the synapse's own matrix
template <typename L, bool Spread, int32_t T = 1>
VESK_KERNEL void forwardTile(const double* w, int32_t outputs, int32_t inputs, const double* x,
                             int32_t inFrame, double* out, int32_t outFrame) {
  constexpr int32_t K = Spread ? L::kCount : 1;
  const int64_t tileIn = int64_t{L::kCount} * inFrame;
  const int64_t tileOut = int64_t{L::kCount} * outFrame;
  int32_t j = 0;
  for (; j + 5 <= outputs; j += 5) {
    const double* w0 = w + static_cast<int64_t>(j) * inputs * K;
    const double* w1 = w0 + static_cast<int64_t>(inputs) * K;
    const double* w2 = w1 + static_cast<int64_t>(inputs) * K;
    const double* w3 = w2 + static_cast<int64_t>(inputs) * K;
    const double* w4 = w3 + static_cast<int64_t>(inputs) * K;
    L s[T][5];
    for (int32_t t = 0; t < T; ++t) {
      for (int32_t r = 0; r < 5; ++r) s[t][r] = L::gather(out + t * tileOut + j + r, outFrame);
    }
    for (int32_t i = 0; i < inputs; ++i) {
      const L w0i = tileWeight<L, Spread>(w0, i);
      const L w1i = tileWeight<L, Spread>(w1, i);
      const L w2i = tileWeight<L, Spread>(w2, i);
      const L w3i = tileWeight<L, Spread>(w3, i);
      const L w4i = tileWeight<L, Spread>(w4, i);
      for (int32_t t = 0; t < T; ++t) {
        const L xi = L::gather(x + t * tileIn + i, inFrame);
        s[t][0] = w0i * xi + s[t][0];
        s[t][1] = w1i * xi + s[t][1];
        s[t][2] = w2i * xi + s[t][2];
        s[t][3] = w3i * xi + s[t][3];
        s[t][4] = w4i * xi + s[t][4];
      }
    }
    for (int32_t t = 0; t < T; ++t) {
      for (int32_t r = 0; r < 5; ++r) s[t][r].scatter(out + t * tileOut + j + r, outFrame);
    }
  }
  for (; j < outputs; ++j) {
    const double* wj = w + static_cast<int64_t>(j) * inputs * K;
    for (int32_t t = 0; t < T; ++t) {
      L sum = L::gather(out + t * tileOut + j, outFrame);
      for (int32_t i = 0; i < inputs; ++i) {
        sum = tileWeight<L, Spread>(wj, i) * L::gather(x + t * tileIn + i, inFrame) + sum;
      }
      sum.scatter(out + t * tileOut + j, outFrame);
    }
  }
}

// The tiles of a block of count exemplars, T at a time and then one at a time (the block frames
// hold whole tiles; the lanes past count compute on frames nobody reads).
//   x[e * inFrame + i], out[e * outFrame + j]: exemplar e's frames
template <typename L, bool Spread, int32_t T = 1>
VESK_KERNEL void forwardTiles(const double* w, int32_t outputs, int32_t inputs, const double* x,
                              int32_t inFrame, double* out, int32_t outFrame, int32_t count) {
  int32_t e = 0;
  for (; e + (T - 1) * L::kCount < count; e += T * L::kCount) {
    forwardTile<L, Spread, T>(w, outputs, inputs, x + static_cast<int64_t>(e) * inFrame, inFrame,
                              out + static_cast<int64_t>(e) * outFrame, outFrame);
  }
  for (; e < count; e += L::kCount) {
    forwardTile<L, Spread>(w, outputs, inputs, x + static_cast<int64_t>(e) * inFrame, inFrame,
                           out + static_cast<int64_t>(e) * outFrame, outFrame);
  }
}

}  // namespace vesk
