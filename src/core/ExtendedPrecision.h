// Extended precision for the one sum that is formed in long double, the momentum step's
// m × v + c × g: each product and the sum are rounded to a 64-bit significand, the x87 unit's,
// and the result to a double. On x86 a long double is the x87 unit's 80-bit format, but its
// significand is only as wide as the x87 precision control says, and that belongs to the host
// process: 32-bit Windows programs commonly run with it at 53 bits, which would round every long
// double result like a double. ExtendedPrecisionScope sets the precision control to the full 64
// bits for its lifetime and restores the caller's control word afterwards; learning rules open one
// around their update loop. Elsewhere long double is another format (a 113-bit significand on
// 64-bit ARM, a plain double on 32-bit ARM), so extendedProductSum forms the x87 unit's roundings
// from doubles instead and every platform gets the bits of x86.
//
// The emulation needs double arithmetic as IEEE 754 defines it, every operation rounded to
// nearest: the build keeps the compiler from contracting a × b + c (-ffp-contract=off), and
// nothing here may be built with reassociating options.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numerics/Elementary.h"

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
#define VESK_HAS_X87 1
#else
#define VESK_HAS_X87 0
#endif

namespace vesk {

class ExtendedPrecisionScope {
 public:
#if VESK_HAS_X87
  ExtendedPrecisionScope() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_) : : "memory");
    // Bits 8 and 9 of the control word: 11 selects the 64-bit significand.
    const uint16_t extended = static_cast<uint16_t>(saved_ | 0x0300u);
    if (extended != saved_) __asm__ volatile("fldcw %0" : : "m"(extended) : "memory");
  }
  ~ExtendedPrecisionScope() {
    uint16_t current;
    __asm__ volatile("fnstcw %0" : "=m"(current) : : "memory");
    if (current != saved_) __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory");
  }

 private:
  uint16_t saved_;
#else
  // Provided rather than defaulted: a scope that holds nothing is still no unused variable.
  ExtendedPrecisionScope() {}
#endif

 public:
  ExtendedPrecisionScope(const ExtendedPrecisionScope&) = delete;
  ExtendedPrecisionScope& operator=(const ExtendedPrecisionScope&) = delete;
};

// ---- Exact products and sums of doubles ----

// a × b = hi + lo exactly, by Veltkamp's split of each factor into two 26-bit halves and Dekker's
// product of the halves: the library's tanh's product, on one lane. Exact for factors from 2^-1022
// to 2^970 in magnitude, or 0, whose product is 0 or at least 2^-900.
inline void exactProductBySplitting(double a, double b, double& hi, double& lo) {
  using One = PortableLanes<1>;
  One high, low;
  elementary::twoProduct(One::all(a), One::all(b), high, low);
  high.store(&hi);
  low.store(&lo);
}

// The same with one fused multiply-add: exact for every product from 2^-900 to the largest double.
inline void exactProductByFma(double a, double b, double& hi, double& lo) {
  hi = a * b;
  lo = std::fma(a, b, -hi);
}

// Where the compiler has a fused multiply-add instruction (64-bit ARM, x86 built for one) it is the
// cheaper; elsewhere (32-bit ARM's baseline, x86's) std::fma is a call into the C library, on
// 32-bit ARM a slow software routine.
#if defined(__FP_FAST_FMA)
#define VESK_EXACT_PRODUCT_BY_FMA 1
#else
#define VESK_EXACT_PRODUCT_BY_FMA 0
#endif

inline void exactProduct(double a, double b, double& hi, double& lo) {
#if VESK_EXACT_PRODUCT_BY_FMA
  exactProductByFma(a, b, hi, lo);
#else
  exactProductBySplitting(a, b, hi, lo);
#endif
}

// a + b = s + e exactly, s the rounded sum (Knuth's two-sum; any finite a, b whose sum does not
// overflow).
inline void exactSum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// h + l, given exactly with |l| at most half an ulp of h, rounded to a 64-bit significand with
// ties to even: returns r such that h + r is the rounded value. In the binade [2^k, 2^(k+1)) of
// h + l the 64-bit significands lie 2^(k - 63) apart and h lies on that grid with an even last
// bit, so only l is rounded: adding and taking away 1.5 × 2^52 grid steps rounds it to a whole
// number of them, ties to even. h + l lies in the binade below h's when h is a power of two and l
// pulls it down. h must be 0 or at least 2^-1010 in magnitude, so that the shifter is normal.
inline double roundedTail64(double h, double l) {
  uint64_t hBits, lBits;
  std::memcpy(&hBits, &h, sizeof h);
  std::memcpy(&lBits, &l, sizeof l);
  const uint64_t binadeBits = hBits & 0x7ff0000000000000u;  // 2^k for h's binade; 0 for h = 0
  double binade;
  std::memcpy(&binade, &binadeBits, sizeof binade);
  const bool below = (hBits & 0x000fffffffffffffu) == 0 && ((hBits ^ lBits) >> 63) != 0 && l != 0;
  const double shifter = binade * (below ? 0x1.8p-12 : 0x1.8p-11);  // 1.5 × 2^52 × 2^(k - 63)
  return (l + shifter) - shifter;
}

// ---- a × b + c × d with the x87 unit's roundings ----

// Every case: infinities, NaNs, zeros, subnormals and products far apart, in integer arithmetic
// (ExtendedPrecision.cpp). A NaN result is a quiet NaN, whatever NaN the operands carried.
double emulatedProductSumInIntegers(double a, double b, double c, double d);

// Whether a × b + c × d, with hi1 and hi2 the rounded products, suits the arithmetic of
// emulatedProductSum: each product exactly 0 or between 2^-900 and 2^900 (and without a fused
// multiply-add its factors within the split's range), and, both being non-zero, within a factor
// of 2^38 of each other, so that the sum of the two rounded products fits two doubles.
inline bool ordinaryProductSum(double a, double b, double c, double d, double hi1, double hi2) {
  const double p1 = std::fabs(hi1);
  const double p2 = std::fabs(hi2);
  const bool zero1 = hi1 == 0 && (a == 0 || b == 0);
  const bool zero2 = hi2 == 0 && (c == 0 || d == 0);
  const bool inRange1 = p1 >= 0x1p-900 && p1 <= 0x1p900;
  const bool inRange2 = p2 >= 0x1p-900 && p2 <= 0x1p900;
  const bool near = p1 <= 0x1p38 * p2 && p2 <= 0x1p38 * p1;
  bool ordinary = (zero1 || inRange1) && (zero2 || inRange2) && (zero1 || zero2 || near);
#if !VESK_EXACT_PRODUCT_BY_FMA
  const auto splits = [](double x) {
    const double magnitude = std::fabs(x);
    return x == 0 || (magnitude >= 0x1p-1022 && magnitude <= 0x1p970);
  };
  ordinary = ordinary && splits(a) && splits(b) && splits(c) && splits(d);
#endif
  return ordinary;
}

// a × b + c × d as the x87 unit forms it at 64-bit precision, from doubles: each product is
// exactly a pair of doubles, rounded to 64 bits; the two rounded products and their exact sum are
// pairs of doubles again, the sum is rounded to 64 bits and that value once more to a double, so
// the result carries the x87 unit's double rounding too. The last operation of each rounding is
// an ordinary double addition; no step depends on the processor beyond IEEE 754 doubles.
inline double emulatedProductSum(double a, double b, double c, double d) {
  double hi1, lo1, hi2, lo2;
  exactProduct(a, b, hi1, lo1);
  exactProduct(c, d, hi2, lo2);
  if (!ordinaryProductSum(a, b, c, d, hi1, hi2)) return emulatedProductSumInIntegers(a, b, c, d);
  const double tail1 = roundedTail64(hi1, lo1);  // a × b at 64 bits: hi1 + tail1
  const double tail2 = roundedTail64(hi2, lo2);
  double s, e;
  exactSum(hi1, hi2, s, e);
  // Exact: every term is a multiple of the finer product's 64-bit grid and below 2^-50 times the
  // larger product, so the partial sums span at most 53 bits while the products lie within 2^40
  // of each other.
  const double t = (e + tail1) + tail2;
  double sum, error;
  exactSum(s, t, sum, error);
  const double rounded = sum + roundedTail64(sum, error);
  if (rounded != 0) return rounded;
  // An exact 0: the sum of two zero products keeps their common sign; a cancellation gives +0.
  return hi1 == 0 && hi2 == 0 ? hi1 + hi2 : 0.0;
}

// b[i] = a × b[i] + c × d[i] for i < n, each exactly as emulatedProductSum forms it, in a sweep the
// compiler vectorizes (ExtendedPrecision.cpp): a cheap sum that is the rounded result whenever it
// lies clear of a midpoint between two doubles, by more than the x87 roundings could move it, and
// emulatedProductSum for the few that do not.
void emulatedProductSums(double a, double* b, double c, const double* d, int32_t n);

#if VESK_HAS_X87
// The same on the x87 unit itself; the caller holds an ExtendedPrecisionScope.
inline double x87ProductSum(double a, double b, double c, double d) {
  static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended long double");
  return static_cast<double>(static_cast<long double>(a) * b + static_cast<long double>(c) * d);
}
#endif

// a × b + c × d formed in extended precision and stored as a double, the same bits on every
// platform. On x86 the caller holds an ExtendedPrecisionScope.
inline double extendedProductSum(double a, double b, double c, double d) {
#if VESK_HAS_X87
  return x87ProductSum(a, b, c, d);
#else
  return emulatedProductSum(a, b, c, d);
#endif
}

// b[i] = extendedProductSum(a, b[i], c, d[i]) for i < n.
inline void extendedProductSums(double a, double* b, double c, const double* d, int32_t n) {
#if VESK_HAS_X87
  for (int32_t i = 0; i < n; ++i) b[i] = x87ProductSum(a, b[i], c, d[i]);
#else
  emulatedProductSums(a, b, c, d, n);
#endif
}

}  // namespace vesk
