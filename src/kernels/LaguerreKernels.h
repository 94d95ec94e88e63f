// The Laguerre memory's step and its dual's step with explicit lanes, for either width: L::kCount
// neighbouring PEs side by side, each PE's recursion through its taps carried in a register
// rather than through the frame (which would make every tap wait for the store of the one
// before). Every value is the same expression of the same operands as in the loops of
// LaguarreAxon::activate and BackLaguarreAxon::activate, so the bits are theirs. The PEs past the
// last whole group of lanes, and a memory of more PEs than LaguarreRoots keeps, take those loops.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernels/Lanes.h"

namespace vesk {

// One step of the memory for the PEs [0, groups * L::kCount):
//   x[k * n + i]: tap k of PE i now (tap 0 holds the PE's input), p[k * n + i]: a step before
//   c[i] = sqrt(1 - mu[i] * mu[i])
// x_0 = mu p_0 + c u, then x_k = (mu p_k + p_(k-1)) - mu x_(k-1), k = 1 .. taps - 1.
// Answers whether every value it stored is finite, which the next step would otherwise have to
// test again: v - v is +0 (no bit set) for a finite v and NaN for the others, so the or of their
// bits stays 0 only while every value is finite.
template <typename L>
VESK_KERNEL bool laguerreStepLanes(double* x, const double* p, const double* mu, const double* c,
                                   int32_t n, int32_t taps, int32_t groups) {
  L check = L::all(0.0);
  for (int32_t group = 0; group < groups; ++group) {
    const int32_t i = group * L::kCount;
    const L a = L::load(mu + i);
    L xBefore = L::load(x + i) * L::load(c + i);
    xBefore = a * L::load(p + i) + xBefore;
    xBefore.store(x + i);
    L groupCheck = xBefore - xBefore;
    for (int32_t k = 1; k < taps; ++k) {
      const int64_t m = static_cast<int64_t>(k) * n + i;
      const L xk = a * L::load(p + m) + L::load(p + m - n) - a * xBefore;
      xk.store(x + m);
      groupCheck = orBits(groupCheck, xk - xk);
      xBefore = xk;
    }
    check = orBits(check, groupCheck);
  }
  double lanes[L::kCount];
  check.store(lanes);
  uint64_t bits = 0;
  for (int32_t l = 0; l < L::kCount; ++l) {
    uint64_t laneBits;
    std::memcpy(&laneBits, &lanes[l], sizeof laneBits);
    bits |= laneBits;
  }
  return bits == 0;
}

// One step back through the memory for the PEs [0, groups * L::kCount):
//   e[tap * n + i]: the error of tap tap of PE i, t[...]: the carried errors, x[...]: the twin's
//   taps, g[i]: the gradient of mu[i], s[i] = sqrt(1 - mu[i] * mu[i])
// From the last tap down to tap 1: e_tap += mu t_tap; e_(tap-1) += t_tap - mu e_tap;
// g += t_tap x_tap - e_tap x_(tap-1); then tap 0: e_0 = s (e_0 + mu t_0 / s), g += x_0 t_0 / s.
template <typename L>
VESK_KERNEL void laguerreDualStepLanes(double* e, const double* t, const double* x,
                                       const double* mu, const double* s, double* g, int32_t n,
                                       int32_t k, int32_t groups) {
  for (int32_t group = 0; group < groups; ++group) {
    const int32_t i = group * L::kCount;
    const L a = L::load(mu + i);
    L gradient = L::load(g + i);
    L em = L::load(e + static_cast<int64_t>(k - 1) * n + i);
    for (int32_t tap = k - 1; tap >= 1; --tap) {
      const int64_t m = static_cast<int64_t>(tap) * n + i;
      const L tm = L::load(t + m);
      em = a * tm + em;
      em.store(e + m);
      const L eBefore = tm - a * em + L::load(e + m - n);
      gradient = tm * L::load(x + m) - em * L::load(x + m - n) + gradient;
      em = eBefore;
    }
    const L root = L::load(s + i);
    const L t0 = L::load(t + i);
    em = em + a * t0 / root;
    em = root * em;
    em.store(e + i);
    gradient = gradient + L::load(x + i) * t0 / root;
    gradient.store(g + i);
  }
}

}  // namespace vesk
