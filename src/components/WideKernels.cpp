// Compiled with -mavx2 on x86 (the build sets it for this file alone). Every inline function and
// template this file instantiates is compiled for AVX2, and one with external linkage could be
// the copy the linker keeps for the baseline callers too, which would then run AVX2 instructions
// on any processor. So everything here is instantiated with a lane type of this file's own
// (WideTag has internal linkage, and so has every instantiation it takes part in), and nothing
// else from the headers is used.
#include "components/WideKernels.h"

#include "backprop/BackSynapseKernels.h"
#include "components/LaguerreKernels.h"
#include "components/SynapseKernels.h"
#include "core/Lanes.h"
#include "numerics/Elementary.h"

namespace vesk {

namespace {

struct WideTag {};
#if defined(VESK_HAS_VECTOR_LANES)
using FourLanes = VectorLanes<kWideLaneCount, WideTag>;
#else
using FourLanes = PortableLanes<kWideLaneCount>;
#endif

}  // namespace

void forwardTilesWide(const double* w, int32_t outputs, int32_t inputs, const double* x,
                      int32_t inFrame, double* out, int32_t outFrame, int32_t count) {
  forwardTiles<FourLanes, false, 2>(w, outputs, inputs, x, inFrame, out, outFrame, count);
}

void gradientBlockWide(double* g, int32_t nOut, int32_t nIn, const double* errors,
                       int32_t errorFrame, const double* source, int32_t sourceFrame,
                       int32_t count) {
  gradientBlock<FourLanes, false>(g, nOut, nIn, errors, errorFrame, nullptr, source, sourceFrame,
                                  count);
}

bool laguerreStepWide(double* x, const double* p, const double* mu, const double* c, int32_t n,
                      int32_t taps, int32_t groups) {
  return laguerreStepLanes<FourLanes>(x, p, mu, c, n, taps, groups);
}

void laguerreDualStepWide(double* e, const double* t, const double* x, const double* mu,
                          const double* s, double* g, int32_t n, int32_t k, int32_t groups) {
  laguerreDualStepLanes<FourLanes>(e, t, x, mu, s, g, n, k, groups);
}

void tanhInPlaceWide(double* y, int64_t n) {
  // Two groups of four at a time (two independent chains, as in the baseline form); the last few
  // through the baseline code, since nothing compiled here may become a shared inline copy.
  int64_t i = 0;
  for (; i + 2 * kWideLaneCount <= n; i += 2 * kWideLaneCount) {
    const FourLanes a = elementary::tanhLanes(FourLanes::load(y + i));
    const FourLanes b = elementary::tanhLanes(FourLanes::load(y + i + kWideLaneCount));
    a.store(y + i);
    b.store(y + i + kWideLaneCount);
  }
  elementary::tanhInPlace(y + i, n - i);
}

}  // namespace vesk
