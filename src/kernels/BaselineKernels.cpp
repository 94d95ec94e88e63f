// The two-lane kernel table, for every processor: SSE2 on x86, NEON on 64-bit ARM, plain doubles
// where the compiler has no vector types.
#include "kernels/KernelEntries.h"
#include "kernels/Kernels.h"
#include "kernels/Lanes.h"
#include "numerics/Elementary.h"

namespace vesk {

namespace {

constexpr KernelTable kBaselineTable =
    KernelEntries<Lanes, true, 1>::table(&elementary::tanhInPlace);

}  // namespace

const KernelTable& baselineKernelTable() { return kBaselineTable; }

const KernelTable* wideKernelTable() {
  return wideLanesAvailable() ? wideKernelTableBuilt() : nullptr;
}

const KernelTable& kernels() {
  // wideLanes() holds only where the four-lane table is built and the processor runs it.
  return wideLanes() ? *wideKernelTableBuilt() : kBaselineTable;
}

}  // namespace vesk
