// The block kernel of FullSynapse, one tile of kLaneCount exemplars at a time, for either form of
// Lanes: the synapse runs it with Lanes, the tests with both forms, which must agree bit for bit.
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

// out = W x + out for the kLaneCount exemplars of a tile. Each output's sum runs over the inputs
// in increasing order from what the output frame holds, exactly as FullSynapse::forward takes it
// for one exemplar; the lanes' sums are independent and advance together, five outputs at a time.
//   x[lane * inFrame + i]: input i of the tile's exemplar lane
//   out[lane * outFrame + j]: output j of that exemplar
//   w[(j * inputs + i) * kLaneCount + lane]: weight from input i to output j (spreadWeights)
template <typename L>
void forwardTile(const double* w, int32_t outputs, int32_t inputs, const double* x, int32_t inFrame,
                 double* out, int32_t outFrame) {
  constexpr int32_t K = kLaneCount;
  const double* x0 = x;
  const double* x1 = x0 + inFrame;
  double* o0 = out;
  double* o1 = o0 + outFrame;
  static_assert(kLaneCount == 2, "the tile takes two exemplars");
  int32_t j = 0;
  for (; j + 5 <= outputs; j += 5) {
    const double* w0 = w + static_cast<int64_t>(j) * inputs * K;
    const double* w1 = w0 + static_cast<int64_t>(inputs) * K;
    const double* w2 = w1 + static_cast<int64_t>(inputs) * K;
    const double* w3 = w2 + static_cast<int64_t>(inputs) * K;
    const double* w4 = w3 + static_cast<int64_t>(inputs) * K;
    L s0 = L::of(o0[j], o1[j]);
    L s1 = L::of(o0[j + 1], o1[j + 1]);
    L s2 = L::of(o0[j + 2], o1[j + 2]);
    L s3 = L::of(o0[j + 3], o1[j + 3]);
    L s4 = L::of(o0[j + 4], o1[j + 4]);
    for (int32_t i = 0; i < inputs; ++i) {
      const L xi = L::of(x0[i], x1[i]);
      s0 = L::load(w0 + i * K) * xi + s0;
      s1 = L::load(w1 + i * K) * xi + s1;
      s2 = L::load(w2 + i * K) * xi + s2;
      s3 = L::load(w3 + i * K) * xi + s3;
      s4 = L::load(w4 + i * K) * xi + s4;
    }
    const L* sums[5] = {&s0, &s1, &s2, &s3, &s4};
    for (int32_t r = 0; r < 5; ++r) {
      o0[j + r] = sums[r]->at(0);
      o1[j + r] = sums[r]->at(1);
    }
  }
  for (; j < outputs; ++j) {
    const double* wj = w + static_cast<int64_t>(j) * inputs * K;
    L s = L::of(o0[j], o1[j]);
    for (int32_t i = 0; i < inputs; ++i) s = L::load(wj + i * K) * L::of(x0[i], x1[i]) + s;
    o0[j] = s.at(0);
    o1[j] = s.at(1);
  }
}

}  // namespace vesk
