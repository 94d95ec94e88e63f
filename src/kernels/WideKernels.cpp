// The four-lane kernel table. Compiled with -mavx2 on x86 (the build sets it for this file alone);
// run only where the processor and the system have AVX2 (kernels/LaneWidth.h). Every inline
// function and template this file instantiates is compiled for AVX2, and one with external linkage
// could be the copy the linker keeps for the baseline callers too, which would then run AVX2
// instructions on any processor. So the templates are instantiated with a lane type of this file's
// own (WideTag has internal linkage, and so has every instantiation it takes part in), the plain
// loops have internal linkage (kernels/FrameKernels.h), and nothing else from the headers is used.
#include "kernels/KernelEntries.h"
#include "kernels/Kernels.h"
#include "kernels/Lanes.h"
#include "numerics/Elementary.h"

namespace vesk {

namespace {

struct WideTag {};
#if defined(VESK_HAS_VECTOR_LANES)
using FourLanes = VectorLanes<kWideLaneCount, WideTag>;
#else
using FourLanes = PortableLanes<kWideLaneCount>;
#endif

#if VESK_HAS_WIDE_LANES
// tanh four values at a time, two groups in flight (the tangent is one long chain of dependent
// operations); the last few through the baseline form.
void tanhFourLanes(double* y, int64_t n) {
  int64_t i = 0;
  for (; i + 2 * kWideLaneCount <= n; i += 2 * kWideLaneCount) {
    const FourLanes a = elementary::tanhLanes(FourLanes::load(y + i));
    const FourLanes b = elementary::tanhLanes(FourLanes::load(y + i + kWideLaneCount));
    a.store(y + i);
    b.store(y + i + kWideLaneCount);
  }
  elementary::tanhInPlace(y + i, n - i);
}
#endif

}  // namespace

#if VESK_HAS_WIDE_LANES
// A constant: no code of this file runs to make it, so asking for it is safe on any processor.
constexpr KernelTable kWideTable = KernelEntries<FourLanes, false, 2>::table(&tanhFourLanes);
#endif

const KernelTable* wideKernelTableBuilt() {
#if VESK_HAS_WIDE_LANES
  return &kWideTable;
#else
  return nullptr;
#endif
}

}  // namespace vesk
