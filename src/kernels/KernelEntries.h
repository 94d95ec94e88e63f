// The entry points of a kernel table, written once over a lane type: BaselineKernels.cpp
// instantiates them with two lanes, WideKernels.cpp with four (a lane type of its own file, so
// that nothing it compiles for AVX2 is shared). Spread says whether the form copies weights and
// errors once per lane (two lanes: one load serves both) or broadcasts them as it loads them
// (AVX2); Tiles how many tiles of exemplars the synapse's sums take at a time.
#pragma once

#include <cstdint>

#include "kernels/BackSynapseKernels.h"
#include "kernels/FrameKernels.h"
#include "kernels/Kernels.h"
#include "kernels/LaguerreKernels.h"
#include "kernels/SynapseKernels.h"

namespace vesk {
namespace {

template <typename L, bool Spread, int32_t Tiles>
struct KernelEntries {
  static void synapseForward(const double* w, double* spread, int32_t outputs, int32_t inputs,
                             const double* x, int32_t inFrame, double* out, int32_t outFrame,
                             int32_t count) {
    if constexpr (Spread) {
      spreadWeights<L>(w, int64_t{outputs} * inputs, spread);
      forwardTiles<L, true, Tiles>(spread, outputs, inputs, x, inFrame, out, outFrame, count);
    } else {
      forwardTiles<L, false, Tiles>(w, outputs, inputs, x, inFrame, out, outFrame, count);
    }
  }

  static void synapseBackward(const SynapseBackBlock& b, double* spread) {
    errorsTowardInputs(b.w, b.nOut, b.nIn, b.errors, b.errorFrame, b.out, b.outFrame, b.count);
    if constexpr (Spread) {
      // spread[(x * nOut + j) * lanes + lane] = e_x[j]
      for (int32_t x = 0; x < b.count; ++x) {
        const double* e = b.errors + static_cast<int64_t>(x) * b.errorFrame;
        for (int32_t j = 0; j < b.nOut; ++j) {
          for (int32_t lane = 0; lane < L::kCount; ++lane) {
            spread[(int64_t{x} * b.nOut + j) * L::kCount + lane] = e[j];
          }
        }
      }
    }
    gradientBlock<L, Spread>(b.g, b.nOut, b.nIn, b.errors, b.errorFrame, spread, b.source,
                             b.sourceFrame, b.count);
  }

  static FrameFiniteness laguerreStep(double* x, const double* p, const double* mu, const double* c,
                                      int32_t n, int32_t taps) {
    int32_t done = 0;  // PEs stepped in groups of lanes
    bool finite = false;
    if (c != nullptr) {
      const int32_t groups = n / L::kCount;
      finite = laguerreStepLanes<L>(x, p, mu, c, n, taps, groups);
      done = groups * L::kCount;
    }
    if (done < n) {
      laguerreStepLoops(x, p, mu, c, n, taps, done);
      return FrameFiniteness::kUnknown;
    }
    return finite ? FrameFiniteness::kAllFinite : FrameFiniteness::kNotAllFinite;
  }

  static void laguerreDualStep(double* e, const double* t, const double* x, const double* mu,
                               const double* s, double* g, int32_t n, int32_t k) {
    const int32_t groups = s != nullptr ? n / L::kCount : 0;
    if (groups > 0) laguerreDualStepLanes<L>(e, t, x, mu, s, g, n, k, groups);
    if (groups * L::kCount < n) laguerreDualStepLoops(e, t, x, mu, s, g, n, k, groups * L::kCount);
  }

  static bool allFinite(const double* values, int32_t count) {
    return allFiniteLoop(values, count);
  }

  static void widenRanges(const double* row, int32_t width, double* min, double* max) {
    widenRowLoop(row, width, min, max);
  }

  static constexpr KernelTable table(void (*tanh)(double*, int64_t)) {
    return {L::kCount,         &synapseForward, &synapseBackward, &laguerreStep,
            &laguerreDualStep, &allFinite,      &widenRanges,     tanh};
  }
};

}  // namespace
}  // namespace vesk
