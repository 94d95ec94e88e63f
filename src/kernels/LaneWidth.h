// Which width of lanes the block kernels run. Every build has the two-lane kernel table; on x86
// the same kernels are compiled a second time for AVX2 (kernels/WideKernels.cpp, the only file
// built with -mavx2) and run four lanes where the processor and the system support AVX2. Both
// widths take every sum in the same order and neither contracts a * b + c (AVX2 without FMA), so
// they give the same bits; the tests run the pinned results through each.
#pragma once

namespace vesk {

// Not on Windows, where GCC cannot align the stack for spilled AVX registers.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(_WIN32)
#define VESK_HAS_WIDE_LANES 1
#else
#define VESK_HAS_WIDE_LANES 0
#endif

// A kernel body: inlined into each of its callers, so that the AVX2 caller compiles it for AVX2.
#if defined(__GNUC__)
#define VESK_KERNEL inline __attribute__((always_inline))
#else
#define VESK_KERNEL inline
#endif

// Whether the processor and the system can run the AVX2 kernels.
bool wideLanesAvailable();
// Whether the kernels run four lanes: where available, unless the environment variable
// VESK_KERNELS is "baseline" when the first kernel runs.
bool wideLanes();
// For tests and measurements: choose the width. Four lanes are taken only where available;
// answers whether the choice holds.
bool chooseWideLanes(bool wide);

}  // namespace vesk
