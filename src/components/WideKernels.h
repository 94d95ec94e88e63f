// The block kernels written with explicit lanes, compiled for AVX2 with four lanes
// (WideKernels.cpp). They are called only where wideLanes() holds; their arithmetic is that of
// the two-lane kernels, lane by lane, so both give the same bits.
#pragma once

#include <cstdint>

namespace vesk {

// forwardTiles with the synapse's own matrix, w[j * inputs + i], broadcast over the lanes.
void forwardTilesWide(const double* w, int32_t outputs, int32_t inputs, const double* x,
                      int32_t inFrame, double* out, int32_t outFrame, int32_t count);

// gradientBlock with the errors broadcast over the lanes.
void gradientBlockWide(double* g, int32_t nOut, int32_t nIn, const double* errors,
                       int32_t errorFrame, const double* source, int32_t sourceFrame,
                       int32_t count);

// laguerreStepLanes and laguerreDualStepLanes.
bool laguerreStepWide(double* x, const double* p, const double* mu, const double* c, int32_t n,
                      int32_t taps, int32_t groups);
void laguerreDualStepWide(double* e, const double* t, const double* x, const double* mu,
                          const double* s, double* g, int32_t n, int32_t k, int32_t groups);

// elementary::tanhInPlace, four values at a time.
void tanhInPlaceWide(double* y, int64_t n);

}  // namespace vesk
