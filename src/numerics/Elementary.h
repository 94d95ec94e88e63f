// The library's own elementary functions: the hyperbolic tangent of the hidden layer, and the
// exponential and logarithm of the least-squares initializer's activations. They use only IEEE
// addition, subtraction, multiplication and division in a fixed order (the build never contracts
// a * b + c) and integer operations on bit patterns, never the platform's maths library, so every
// build on every processor computes the same bits.
//
// tanhLanes is written once over a lane type (kernels/Lanes.h); the per-value call is the same
// template with one lane, the block kernels run it with two or four. The algorithm, its constants
// and the order of its operations are given in docs/platforms.md.
#pragma once

#include <cstdint>
#include <cstring>

#include "kernels/Lanes.h"

namespace vesk {
namespace elementary {

// 2^(j/32), j = 0..31, as hi + lo: hi the nearest double, lo the nearest double to the rest.
inline constexpr double kExp2Hi[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};
// clang-format off
inline constexpr double kExp2Lo[32] = {
    0x0.0p+0, 0x1.d73e2a475b465p-55, 0x1.8a62e4adc610bp-54, -0x1.6c51039449b3ap-54,
    -0x1.19041b9d78a76p-55, 0x1.e016e00a2643cp-54, 0x1.9b07eb6c70573p-54, 0x1.612e8afad1255p-55,
    0x1.6f46ad23182e4p-55, -0x1.63aeabf42eae2p-54, 0x1.ada0911f09ebcp-55, 0x1.89b7a04ef80d0p-59,
    0x1.d4397afec42e2p-56, -0x1.07abe1db13cadp-55, 0x1.6324c054647adp-54, -0x1.383c17e40b497p-54,
    -0x1.bdd3413b26456p-54, -0x1.16e4786887a99p-55, -0x1.41577ee04992fp-55, -0x1.d4c1dd41532d8p-54,
    0x1.6e9f156864b27p-54, -0x1.75fc781b57ebcp-57, 0x1.c7c46b071f2bep-56, -0x1.d2f6edb8d41e1p-54,
    0x1.7a1cd345dcc81p-54, -0x1.5584f7e54ac3bp-56, 0x1.11065895048ddp-55, 0x1.503cbd1e949dbp-56,
    0x1.2ed02d75b3707p-55, -0x1.1a5cd4f184b5cp-54, -0x1.e9c23179c2893p-54, 0x1.9d3e12dd8a18bp-54,
};
// clang-format on

// tanh(x) = x, correctly rounded, below this magnitude (x^2 / 3 < 2^-54 there).
inline constexpr double kTanhTiny = 0x1p-27;
// The smallest double whose tangent rounds to 1: 55 ln 2 / 2 rounded up.
inline constexpr double kTanhSaturation = 0x1.30fc1931f09cap+4;  // 19.061547465398498
// 64 / ln 2: a * kInverseStep is 2a in steps of ln 2 / 32.
inline constexpr double kInverseStep = 0x1.71547652b82fep+6;
// ln 2 / 32 = kStep1 + kStep2 + kStep3; the first two have 42 significant bits, so their
// products with a step count below 2^11 are exact.
inline constexpr double kStep1 = 0x1.62e42fefa3800p-6;
inline constexpr double kStep2 = 0x1.ef35793c76000p-50;
inline constexpr double kStep3 = 0x1.cc01f97b57a08p-92;
// Adding it rounds a value below 2^51 to an integer, which lands in the low bits of the sum.
inline constexpr double kRoundingShifter = 0x1.8p52;
inline constexpr uint64_t kRoundingShifterBits = 0x4338000000000000u;
// 2^27 + 1: Veltkamp's splitter for a product without fused multiply-add.
inline constexpr double kSplitter = 0x1.0000002p+27;

static VESK_KERNEL uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
static VESK_KERNEL double fromBits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// s + e = a + b exactly (Knuth's two-sum).
template <typename L>
VESK_KERNEL void twoSum(const L& a, const L& b, L& s, L& e) {
  s = a + b;
  const L bVirtual = s - a;
  e = (a - (s - bVirtual)) + (b - bVirtual);
}

// s + e = a + b exactly, where |a| >= |b| or a = 0 (Dekker's fast two-sum).
template <typename L>
VESK_KERNEL void fastTwoSum(const L& a, const L& b, L& s, L& e) {
  s = a + b;
  e = b - (s - a);
}

// p + e = a * b exactly (Dekker's product over Veltkamp's split), for operands whose product
// neither overflows nor underflows.
template <typename L>
VESK_KERNEL void twoProduct(const L& a, const L& b, L& p, L& e) {
  const L splitter = L::all(kSplitter);
  const L ca = splitter * a;
  const L aHi = ca - (ca - a);
  const L aLo = a - aHi;
  const L cb = splitter * b;
  const L bHi = cb - (cb - b);
  const L bLo = b - bHi;
  p = a * b;
  e = (((aHi * bHi - p) + aHi * bLo) + aLo * bHi) + aLo * bLo;
}

// tanh of every lane, within 0.51 ulp of the exact value: ±0 and subnormals give themselves,
// ±inf give ±1, NaN stays NaN.
//
// For tiny < |x| < saturation, with a = |x|: exp(2a) = 2^m 2^(j/32) exp(r) with
// 32 m + j = round(2a · 32 / ln 2) and |r| <= ln 2 / 64; r and expm1(r) as double-double values;
// then N = exp(2a) - 1 and D = exp(2a) + 1 as double-double values, and tanh a = N / D by one
// division corrected with its exact remainder.
template <typename L>
VESK_KERNEL L tanhLanes(const L& x) {
  constexpr int32_t N = L::kCount;
  constexpr uint64_t kSign = 0x8000000000000000u;
  constexpr uint64_t kInfinity = 0x7ff0000000000000u;
  const uint64_t tinyBits = bitsOf(kTanhTiny);
  const uint64_t saturationBits = bitsOf(kTanhSaturation);

  // |x| kept inside [tiny, saturation], so that the main path meets no NaN, infinity or
  // subnormal; the lanes outside are replaced at the end.
  double xs[N];
  x.store(xs);
  const L a = L::generate([&](int32_t l) {
    uint64_t b = bitsOf(xs[l]) & ~kSign;
    b = b < tinyBits ? tinyBits : b;
    return fromBits(b > saturationBits ? saturationBits : b);
  });

  // k = 32 m + j: the nearest integer to 2a / (ln 2 / 32), at most 1761.
  const L shifter = L::all(kRoundingShifter);
  const L shifted = a * L::all(kInverseStep) + shifter;
  const L k = shifted - shifter;
  double ks[N];
  shifted.store(ks);
  uint64_t counts[N];
  for (int32_t l = 0; l < N; ++l) counts[l] = bitsOf(ks[l]) - kRoundingShifterBits;

  // r = rHi + rLo = 2a - k ln 2 / 32. 2a - k kStep1 is exact (the two are within a factor of 2,
  // or k is 0), and so is k kStep2.
  const L r0 = (a + a) - k * L::all(kStep1);
  L rHi, rError;
  twoSum(r0, L::all(0.0) - k * L::all(kStep2), rHi, rError);
  const L rLo = rError - k * L::all(kStep3);

  // expm1(r) = rHi + mLo: r + r^2/2 + ... + r^8/8!, the powers of r from rHi alone, plus the
  // cross term rHi rLo of r^2/2.
  L p = L::all(0x1.a01a01a01a01ap-16);          // 1/8!
  p = p * rHi + L::all(0x1.a01a01a01a01ap-13);  // 1/7!
  p = p * rHi + L::all(0x1.6c16c16c16c17p-10);  // 1/6!
  p = p * rHi + L::all(0x1.1111111111111p-7);   // 1/5!
  p = p * rHi + L::all(0x1.5555555555555p-5);   // 1/4!
  p = p * rHi + L::all(0x1.5555555555555p-3);   // 1/3!
  p = p * rHi + L::all(0.5);
  p = p * (rHi * rHi);
  const L mLo = rLo + (rHi * rLo + p);

  // exp(2a) / 2^m = (tHi + tLo)(1 + rHi + mLo) = sHi + sLo.
  const L tHi = L::generate([&](int32_t l) { return kExp2Hi[counts[l] & 31]; });
  const L tLo = L::generate([&](int32_t l) { return kExp2Lo[counts[l] & 31]; });
  L product, productError;
  twoProduct(tHi, rHi, product, productError);
  L sSum, sError;
  fastTwoSum(tHi, product, sSum, sError);
  L sHi, sLo;
  fastTwoSum(sSum, sError + (productError + (tLo + (tHi * mLo + tLo * rHi))), sHi, sLo);

  // N = exp(2a) - 1 and D = exp(2a) + 1, each as hi + lo; D normalized, since the quotient's
  // correction below divides by its high part alone.
  const L scale = L::generate([&](int32_t l) { return fromBits(((counts[l] >> 5) + 1023) << 52); });
  const L eHi = sHi * scale;
  const L eLo = sLo * scale;
  L nHi, nError, dSum, dError;
  twoSum(eHi, L::all(-1.0), nHi, nError);
  twoSum(eHi, L::all(1.0), dSum, dError);
  const L nLo = nError + eLo;
  L dHi, dLo;
  fastTwoSum(dSum, dError + eLo, dHi, dLo);

  // q = nHi / dHi, then q + (N - q D) / dHi: nHi - pHi is exact, as pHi is within an ulp of it.
  const L q = nHi / dHi;
  L pHi, pLo;
  twoProduct(q, dHi, pHi, pLo);
  const L remainder = ((nHi - pHi) - pLo) + (nLo - q * dLo);
  const L t = q + remainder / dHi;

  double ts[N];
  t.store(ts);
  return L::generate([&](int32_t l) {
    const uint64_t bits = bitsOf(xs[l]);
    const uint64_t magnitude = bits & ~kSign;
    if (magnitude < tinyBits || magnitude > kInfinity) return xs[l];
    const double value = magnitude >= saturationBits ? 1.0 : ts[l];
    return fromBits((bits & kSign) | bitsOf(value));
  });
}

// The scalar form: the same template with one lane.
inline double tanh(double x) { return tanhLanes(PortableLanes<1>::all(x)).v[0]; }

// tanh in place over n values; the two-lane template over pairs, the scalar form on the last.
void tanhInPlace(double* y, int64_t n);

// exp(x), within about an ulp; overflows to inf above 709.78, underflows to 0 below -745.13.
double exponential(double x);
// ln(x), within about an ulp; -inf at ±0, NaN below 0, inf at inf.
double logarithm(double x);

}  // namespace elementary
}  // namespace vesk
