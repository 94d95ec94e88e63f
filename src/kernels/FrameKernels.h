// Plain loops over frames that the kernel tables compile once per width (the compiler takes them
// two or four values at a time): the finiteness test, the widening of normalization ranges, the
// synapse's errors toward its inputs, and the memory's steps for the PEs past the last whole
// group of lanes. Internal linkage: each file that builds a table has its own copy, so none
// compiled for AVX2 can stand in for a baseline caller's.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/LaneWidth.h"

namespace vesk {
namespace {

VESK_KERNEL bool allFiniteLoop(const double* frame, int32_t values) {
  // A double is not finite exactly when its exponent bits are all ones; adding one to such an
  // exponent (the sign bit cleared) carries into the sign bit. Integer operations only, so the
  // sweep vectorizes.
  uint64_t carries = 0;
  for (int32_t k = 0; k < values; ++k) {
    uint64_t bits;
    std::memcpy(&bits, &frame[k], sizeof bits);
    carries |= (bits & 0x7FF0000000000000u) + 0x0010000000000000u;
  }
  return (carries & 0x8000000000000000u) == 0;
}

// min[c] and max[c] take row[c] as a strict widening would (the second test only when the first
// fails; values that are not finite left out; a range with no finite value yet NaN at both ends),
// in a form without branches (every comparison taken, the results selected), so that the channels
// go side by side in vector lanes. A range is never reversed (min <= max, or both NaN), so a value
// below min is never above max and the two selections need not exclude each other.
VESK_KERNEL void widenRowLoop(const double* row, int32_t width, double* min, double* max) {
  for (int32_t c = 0; c < width; ++c) {
    const double v = row[c];
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const bool finite = (bits & 0x7FF0000000000000u) != 0x7FF0000000000000u;
    const double low = min[c];
    const double high = max[c];
    const bool empty = low != low;
    const bool below = finite & (empty | (v < low));
    const bool above = finite & (empty | (v > high));
    min[c] = below ? v : low;
    max[c] = above ? v : high;
  }
}

// Errors toward the inputs, exemplar by exemplar, each sum over the rows in row order:
// out[i] = w[j * nIn + i] * e[j] + out[i], j increasing, five rows to a pass over the inputs.
//   w[j * nIn + i]: from twin input i to twin output j
//   errors[x * errorFrame + j], out[x * outFrame + i]: exemplar x's frames
VESK_KERNEL void errorsTowardInputs(const double* w, int32_t nOut, int32_t nIn,
                                    const double* errors, int32_t errorFrame, double* outFrames,
                                    int32_t outFrame, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const double* e = errors + static_cast<int64_t>(x) * errorFrame;
    double* out = outFrames + static_cast<int64_t>(x) * outFrame;
    int32_t j = 0;
    for (; j + 5 <= nOut; j += 5) {
      const double* w0 = w + static_cast<int64_t>(j) * nIn;
      const double* w1 = w0 + nIn;
      const double* w2 = w1 + nIn;
      const double* w3 = w2 + nIn;
      const double* w4 = w3 + nIn;
      const double e0 = e[j], e1 = e[j + 1], e2 = e[j + 2], e3 = e[j + 3], e4 = e[j + 4];
      for (int32_t i = 0; i < nIn; ++i) {
        double sum = out[i];
        sum = w0[i] * e0 + sum;
        sum = w1[i] * e1 + sum;
        sum = w2[i] * e2 + sum;
        sum = w3[i] * e3 + sum;
        sum = w4[i] * e4 + sum;
        out[i] = sum;
      }
    }
    for (; j < nOut; ++j) {
      const double* wj = w + static_cast<int64_t>(j) * nIn;
      const double ej = e[j];
      for (int32_t i = 0; i < nIn; ++i) out[i] = wj[i] * ej + out[i];
    }
  }
}

// One step of the Laguerre memory for the PEs [first, n), one tap of every PE at a time:
//   x[k * n + i]: tap k of PE i now (tap 0 holds the PE's input), p[k * n + i]: a step before
//   c[i] = sqrt(1 - mu[i] * mu[i]), or null where there are more PEs than the roots kept
VESK_KERNEL void laguerreStepLoops(double* x, const double* p, const double* mu, const double* c,
                                   int32_t n, int32_t taps, int32_t first) {
  // Tap 0 of every PE: x_0[i] = u[i] * c, then a * p_0[i] + x_0[i].
  for (int32_t i = first; i < n; ++i) {
    x[i] = x[i] * (c != nullptr ? c[i] : std::sqrt(1.0 - mu[i] * mu[i]));
    x[i] = mu[i] * p[i] + x[i];
  }
  // Then the taps. Each PE's recursion runs through its taps in increasing order; the PEs are
  // independent of one another, so taking them side by side leaves every value as it was.
  for (int32_t k = 1; k < taps; ++k) {
    double* xk = x + static_cast<int64_t>(k) * n;
    const double* xBefore = xk - n;
    const double* pk = p + static_cast<int64_t>(k) * n;
    const double* pBefore = pk - n;
    for (int32_t i = first; i < n; ++i) {
      xk[i] = mu[i] * pk[i] + pBefore[i] - mu[i] * xBefore[i];
    }
  }
}

// One step back through the Laguerre memory for the PEs [first, n), one tap of every PE at a time:
//   e[tap * n + i]: the error of tap tap of PE i, t[...]: the carried errors, x[...]: the twin's
//   taps, g[i]: the gradient of mu[i], s[i] = sqrt(1 - mu[i] * mu[i]) or null
VESK_KERNEL void laguerreDualStepLoops(double* e, const double* t, const double* x,
                                       const double* mu, const double* s, double* g, int32_t n,
                                       int32_t k, int32_t first) {
  // Every PE runs from its last tap down to tap 0.
  for (int32_t tap = k - 1; tap >= 1; --tap) {
    double* em = e + tap * n;
    double* eBefore = em - n;
    const double* tm = t + tap * n;
    const double* xm = x + tap * n;
    const double* xBefore = xm - n;
    // The three steps of a tap, each over every PE (each reads the first step's result).
    for (int32_t i = first; i < n; ++i) em[i] = mu[i] * tm[i] + em[i];
    for (int32_t i = first; i < n; ++i) eBefore[i] = tm[i] - mu[i] * em[i] + eBefore[i];
    for (int32_t i = first; i < n; ++i) g[i] = tm[i] * xm[i] - em[i] * xBefore[i] + g[i];
  }
  // Tap 0 stores s times its total error: the error of the PE's summed input.
  for (int32_t i = first; i < n; ++i) {
    const double root = s != nullptr ? s[i] : std::sqrt(1.0 - mu[i] * mu[i]);
    e[i] = e[i] + mu[i] * t[i] / root;
    e[i] = root * e[i];
    g[i] = g[i] + x[i] * t[i] / root;
  }
}

}  // namespace
}  // namespace vesk
