// The gradient kernel of BackFullSynapse's block firing, for either width of lanes: two lanes with
// the errors spread over them (BackSynapse.cpp) and four, compiled for AVX2, with the errors
// broadcast (kernels/WideKernels.cpp).
#pragma once

#include <cstdint>

#include "kernels/Lanes.h"

namespace vesk {

// Exemplar x's error of output j in every lane: from the spread copy (two lanes) or broadcast.
template <typename L, bool Spread>
VESK_KERNEL L laneError(const double* errors, int32_t errorFrame, const double* spread,
                        int32_t nOut, int32_t x, int32_t j) {
  if constexpr (Spread) {
    return L::load(spread + (int64_t{x} * nOut + j) * L::kCount);
  } else {
    return L::all(errors[int64_t{x} * errorFrame + j]);
  }
}

// The gradient: g[j * nIn + i] = e_x[j] * x_x[i] + g[j * nIn + i] for x = 0, 1, ... in order, so
// that every entry receives the block's terms in exemplar order; L::kCount neighbouring inputs
// side by side, five rows at a time, each entry in a register for the whole block.
//   source[x * sourceFrame + i]: the twin's input i of exemplar x
//   spread[(x * nOut + j) * L::kCount + lane] = errors[x * errorFrame + j] when Spread
template <typename L, bool Spread>
VESK_KERNEL void gradientBlock(double* g, int32_t nOut, int32_t nIn, const double* errors,
                               int32_t errorFrame, const double* spread, const double* source,
                               int32_t sourceFrame, int32_t count) {
  constexpr int32_t K = L::kCount;
  auto entry = [&](double* gji, int32_t j, int32_t i) {
    double sum = *gji;
    for (int32_t x = 0; x < count; ++x) {
      sum = errors[int64_t{x} * errorFrame + j] * source[int64_t{x} * sourceFrame + i] + sum;
    }
    *gji = sum;
  };
  int32_t j = 0;
  for (; j + 5 <= nOut; j += 5) {
    double* g0 = g + static_cast<int64_t>(j) * nIn;
    int32_t i = 0;
    for (; i + K <= nIn; i += K) {
      L s0 = L::load(g0 + i);
      L s1 = L::load(g0 + nIn + i);
      L s2 = L::load(g0 + 2 * nIn + i);
      L s3 = L::load(g0 + 3 * nIn + i);
      L s4 = L::load(g0 + 4 * nIn + i);
      for (int32_t x = 0; x < count; ++x) {
        const L xi = L::load(source + int64_t{x} * sourceFrame + i);
        s0 = laneError<L, Spread>(errors, errorFrame, spread, nOut, x, j) * xi + s0;
        s1 = laneError<L, Spread>(errors, errorFrame, spread, nOut, x, j + 1) * xi + s1;
        s2 = laneError<L, Spread>(errors, errorFrame, spread, nOut, x, j + 2) * xi + s2;
        s3 = laneError<L, Spread>(errors, errorFrame, spread, nOut, x, j + 3) * xi + s3;
        s4 = laneError<L, Spread>(errors, errorFrame, spread, nOut, x, j + 4) * xi + s4;
      }
      s0.store(g0 + i);
      s1.store(g0 + nIn + i);
      s2.store(g0 + 2 * nIn + i);
      s3.store(g0 + 3 * nIn + i);
      s4.store(g0 + 4 * nIn + i);
    }
    for (; i < nIn; ++i) {
      for (int32_t r = 0; r < 5; ++r) entry(g0 + r * nIn + i, j + r, i);
    }
  }
  for (; j < nOut; ++j) {
    for (int32_t i = 0; i < nIn; ++i) entry(g + static_cast<int64_t>(j) * nIn + i, j, i);
  }
}

}  // namespace vesk
