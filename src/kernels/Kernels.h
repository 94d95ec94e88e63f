// The block kernels' entry points: one table per lane width, both built from the same templates
// (kernels/KernelEntries.h), the two-lane one for every processor (BaselineKernels.cpp), the
// four-lane one with AVX2 (WideKernels.cpp, the only file built for it). kernels() is the table
// of the width chosen once for the process (kernels/LaneWidth.h); callers take their kernels from
// it and never branch on the width. Both tables give the same bits.
#pragma once

#include <cstdint>

namespace vesk {

// The arrays of FullSynapse's backward block, exemplar x of count:
//   w[j * nIn + i], g[j * nIn + i]: the twin's weights from input i to output j, their gradient
//   errors[x * errorFrame + j]: the error of twin output j
//   out[x * outFrame + i]: the error toward twin input i, added to what the frame holds
//   source[x * sourceFrame + i]: twin input i as the forward sweep saw it
struct SynapseBackBlock {
  const double* w = nullptr;
  double* g = nullptr;
  int32_t nOut = 0, nIn = 0, count = 0;
  const double* errors = nullptr;
  int32_t errorFrame = 0;
  double* out = nullptr;
  int32_t outFrame = 0;
  const double* source = nullptr;
  int32_t sourceFrame = 0;
};

// What a memory step learned of the frame it stored.
enum class FrameFiniteness : int8_t { kUnknown, kAllFinite, kNotAllFinite };

struct KernelTable {
  int32_t lanes;  // doubles to a register
  // out = W x + out for count exemplars (x[e * inFrame + i], out[e * outFrame + j]); spread has
  // room for outputs * inputs * kLaneCount doubles, the two-lane form's copy of w with every
  // weight once per lane (the four-lane form broadcasts and leaves it alone).
  void (*synapseForward)(const double* w, double* spread, int32_t outputs, int32_t inputs,
                         const double* x, int32_t inFrame, double* out, int32_t outFrame,
                         int32_t count);
  // The errors toward the inputs, then the gradient; spread has room for
  // count * nOut * kLaneCount doubles (the two-lane form's errors once per lane).
  void (*synapseBackward)(const SynapseBackBlock& block, double* spread);
  // One step of the Laguerre memory over n PEs and taps taps (kernels/LaguerreKernels.h); c the
  // roots sqrt(1 - mu^2), or null for a memory of more PEs than are kept.
  FrameFiniteness (*laguerreStep)(double* x, const double* p, const double* mu, const double* c,
                                  int32_t n, int32_t taps);
  // One step back through it; s the roots, or null.
  void (*laguerreDualStep)(double* e, const double* t, const double* x, const double* mu,
                           const double* s, double* g, int32_t n, int32_t k);
  // Whether every one of count values is finite.
  bool (*allFinite)(const double* values, int32_t count);
  // min[c] and max[c] widened by row[c], c < width, leaving out values that are not finite.
  void (*widenRanges)(const double* row, int32_t width, double* min, double* max);
  // tanh in place over n values (numerics/Elementary.h).
  void (*tanh)(double* y, int64_t n);
};

// The table of the width chosen for this process.
const KernelTable& kernels();
// Each width's own table, for the tests that compare them; wideKernelTable() is null where the
// four-lane kernels are not built or the processor cannot run them.
const KernelTable& baselineKernelTable();
const KernelTable* wideKernelTable();
// The four-lane table whether or not the processor can run it (null where it is not built).
const KernelTable* wideKernelTableBuilt();

}  // namespace vesk
