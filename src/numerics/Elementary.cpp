#include "numerics/Elementary.h"

#include <cstdint>
#include <limits>

namespace vesk {
namespace elementary {

namespace {

// 32 / ln 2, and ln 2 / 32 = kExpStep1 + kExpStep2 with kExpStep1 of 37 significant bits, so that
// its product with a step count below 2^16 is exact.
constexpr double kExpInverseStep = 0x1.71547652b82fep+5;
constexpr double kExpStep1 = 0x1.62e42fefa0000p-6;
constexpr double kExpStep2 = 0x1.cf79abc9e3b3ap-45;
// Above this exp overflows; below the other it is below half the smallest subnormal.
constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;
constexpr double kExpUnderflow = -0x1.74910d52d3052p+9;

// ln 2 = kLn2Hi + kLn2Lo, kLn2Hi with trailing zeros so that its product with an exponent is exact.
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

double powerOfTwo(int64_t m) { return fromBits(static_cast<uint64_t>(m + 1023) << 52); }

}  // namespace

void tanhInPlace(double* y, int64_t n) {
  if (n < kLaneCount) {
    for (int64_t i = 0; i < n; ++i) y[i] = tanh(y[i]);
    return;
  }
  // The tangent is one long chain of dependent operations: two independent pairs at a time keep
  // the processor busy. An odd last value is taken with the one before it as the last pair, read
  // before either is overwritten.
  const Lanes last = Lanes::load(y + n - kLaneCount);
  int64_t i = 0;
  for (; i + 2 * kLaneCount <= n; i += 2 * kLaneCount) {
    const Lanes a = tanhLanes(Lanes::load(y + i));
    const Lanes b = tanhLanes(Lanes::load(y + i + kLaneCount));
    a.store(y + i);
    b.store(y + i + kLaneCount);
  }
  if (i + kLaneCount <= n) {
    tanhLanes(Lanes::load(y + i)).store(y + i);
    i += kLaneCount;
  }
  if (i < n) tanhLanes(last).store(y + n - kLaneCount);
}

double exponential(double x) {
  if (!(x <= kExpOverflow)) return x != x ? x : std::numeric_limits<double>::infinity();
  if (x < kExpUnderflow) return 0.0;
  // x = k ln 2 / 32 + r, k = 32 m + j, |r| <= ln 2 / 64; exp x = 2^m 2^(j/32) (1 + expm1 r).
  const double shifted = x * kExpInverseStep + kRoundingShifter;
  const double k = shifted - kRoundingShifter;
  const int64_t count = static_cast<int64_t>(bitsOf(shifted) - kRoundingShifterBits);
  const int64_t j = count & 31;
  const int64_t m = (count - j) / 32;
  const double r = (x - k * kExpStep1) - k * kExpStep2;
  double p = 0x1.a01a01a01a01ap-13;   // 1/7!
  p = p * r + 0x1.6c16c16c16c17p-10;  // 1/6!
  p = p * r + 0x1.1111111111111p-7;   // 1/5!
  p = p * r + 0x1.5555555555555p-5;   // 1/4!
  p = p * r + 0x1.5555555555555p-3;   // 1/3!
  p = p * r + 0.5;
  const double expm1r = r + (r * r) * p;
  const double s = kExp2Hi[j] + (kExp2Lo[j] + kExp2Hi[j] * expm1r);
  // 2^m in two factors, each a normal double, for m from -1076 to 1024.
  const int64_t half = m / 2;
  return (s * powerOfTwo(half)) * powerOfTwo(m - half);
}

double logarithm(double x) {
  if (x != x) return x;
  if (x < 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0) return -std::numeric_limits<double>::infinity();
  if (x == std::numeric_limits<double>::infinity()) return x;
  // x = 2^e m, sqrt(1/2) <= m < sqrt(2); ln x = e ln 2 + ln(1 + f), f = m - 1 exactly.
  int64_t e = 0;
  if (x < 0x1p-1022) {
    x = x * 0x1p54;
    e = -54;
  }
  const uint64_t bits = bitsOf(x);
  e += static_cast<int64_t>(bits >> 52) - 1023;
  double m = fromBits((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
  if (m > kSqrt2) {
    m = m * 0.5;
    e += 1;
  }
  const double f = m - 1.0;
  // ln(1 + f) = 2 atanh(s), s = f / (2 + f): f - f^2/2 + s (f^2/2 + R), R = sum 2 s^2n / (2n + 1).
  const double s = f / (2.0 + f);
  const double z = s * s;
  double r = 2.0 / 25.0;
  for (int32_t n = 11; n >= 1; --n) r = r * z + 2.0 / static_cast<double>(2 * n + 1);
  r = r * z;
  const double halfSquare = 0.5 * f * f;
  const double exponent = static_cast<double>(e);
  return exponent * kLn2Hi + (f - (halfSquare - (s * (halfSquare + r) + exponent * kLn2Lo)));
}

}  // namespace elementary
}  // namespace vesk
