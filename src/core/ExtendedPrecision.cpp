#include "core/ExtendedPrecision.h"

#include <algorithm>
#include <cfloat>

namespace vesk {

namespace {

// A finite value (-1)^negative × significand × 2^exponent at 64-bit precision: the significand
// has bit 63 set, or is 0 for a zero.
struct Extended {
  bool negative;
  uint64_t significand;
  int32_t exponent;
};

// An unsigned 128-bit integer high × 2^64 + low (32-bit targets have no such type).
struct Wide {
  uint64_t high;
  uint64_t low;
};

int leadingZeros(uint64_t x) {
  int n = 0;
  for (int step = 32; step > 0; step /= 2) {
    if ((x >> (64 - step)) == 0) {
      x <<= step;
      n += step;
    }
  }
  return n;
}

Wide multiply(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
  const uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffffu)};
}

// x shifted right by n, every bit shifted out ORed into bit 0, so that a rounding below can still
// tell an exact value from one a little above it.
Wide shiftRightJamming(Wide x, int32_t n) {
  if (n == 0) return x;
  if (n >= 128) return {0, (x.high | x.low) != 0 ? 1u : 0u};
  if (n >= 64) {
    const int m = n - 64;
    const uint64_t lost = (m == 0 ? 0 : x.high << (64 - m)) | x.low;
    return {0, (x.high >> m) | (lost != 0 ? 1u : 0u)};
  }
  const uint64_t lost = x.low << (64 - n);
  return {x.high >> n, (x.high << (64 - n)) | (x.low >> n) | (lost != 0 ? 1u : 0u)};
}

Wide shiftLeft(Wide x, int n) {
  if (n == 0) return x;
  if (n >= 64) return {x.low << (n - 64), 0};
  return {(x.high << n) | (x.low >> (64 - n)), x.low << n};
}

// z × 2^exponent, z not 0, rounded to 64 bits, ties to even.
Extended round(bool negative, Wide z, int32_t exponent) {
  const int shift = z.high != 0 ? leadingZeros(z.high) : 64 + leadingZeros(z.low);
  z = shiftLeft(z, shift);
  uint64_t significand = z.high;
  exponent += 64 - shift;
  const bool roundBit = (z.low >> 63) != 0;
  const bool sticky = (z.low << 1) != 0;
  if (roundBit && (sticky || (significand & 1u) != 0)) {
    if (++significand == 0) {
      significand = uint64_t{1} << 63;
      ++exponent;
    }
  }
  return {negative, significand, exponent};
}

// A finite double as (-1)^negative × significand × 2^exponent with a 53-bit significand.
void unpack(double x, bool& negative, uint64_t& significand, int32_t& exponent) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof x);
  negative = (bits >> 63) != 0;
  const int32_t field = static_cast<int32_t>((bits >> 52) & 0x7ffu);
  significand = bits & 0x000fffffffffffffu;
  if (field == 0) {
    exponent = -1074;
  } else {
    significand |= uint64_t{1} << 52;
    exponent = field - 1075;
  }
}

// a × b rounded to 64 bits; the x87 exponent range holds every product of doubles.
Extended product(double a, double b) {
  bool aNegative, bNegative;
  uint64_t aSignificand, bSignificand;
  int32_t aExponent, bExponent;
  unpack(a, aNegative, aSignificand, aExponent);
  unpack(b, bNegative, bSignificand, bExponent);
  const bool negative = aNegative != bNegative;
  if (aSignificand == 0 || bSignificand == 0) return {negative, 0, 0};
  return round(negative, multiply(aSignificand, bSignificand), aExponent + bExponent);
}

// x + y rounded to 64 bits, with IEEE 754's signs of zero when rounding to nearest.
Extended sum(Extended x, Extended y) {
  if (y.significand == 0) {
    if (x.significand == 0) return {x.negative && y.negative, 0, 0};
    return x;
  }
  if (x.significand == 0) return y;
  if (y.exponent > x.exponent || (y.exponent == x.exponent && y.significand > x.significand)) {
    const Extended larger = y;
    y = x;
    x = larger;
  }
  // Both as 128-bit integers times 2^(x.exponent - 64); y loses its lowest bits into the sticky
  // bit, which lies far below the rounding place whenever bits are lost at all.
  const Wide larger{x.significand, 0};
  const Wide smaller = shiftRightJamming(Wide{y.significand, 0}, x.exponent - y.exponent);
  const int32_t exponent = x.exponent - 64;
  if (x.negative == y.negative) {
    const uint64_t high = larger.high + smaller.high;
    Wide z{high, smaller.low};
    if (high < larger.high) {  // a carry out of the 128 bits
      z = shiftRightJamming(z, 1);
      z.high |= uint64_t{1} << 63;
      return round(x.negative, z, exponent + 1);
    }
    return round(x.negative, z, exponent);
  }
  const uint64_t borrow = smaller.low != 0 ? 1u : 0u;
  const Wide z{larger.high - smaller.high - borrow, 0 - smaller.low};
  if (z.high == 0 && z.low == 0) return {false, 0, 0};
  return round(x.negative, z, exponent);
}

// x rounded to a double, ties to even, with the double's subnormals and its overflow to infinity.
double toDouble(Extended x) {
  const uint64_t sign = x.negative ? uint64_t{1} << 63 : 0;
  uint64_t bits = 0;
  const int32_t binade = x.exponent + 63;  // x lies in [2^binade, 2^(binade + 1))
  if (x.significand == 0) {
    bits = 0;
  } else if (binade > 1023) {
    bits = 0x7ff0000000000000u;
  } else {
    // The bits below the double's last place: 11 for a normal result, more for a subnormal one.
    const int32_t dropped = binade >= -1022 ? 11 : -1011 - binade;
    if (dropped <= 64) {
      uint64_t kept = dropped == 64 ? 0 : x.significand >> dropped;
      const uint64_t rest =
          dropped == 64 ? x.significand : x.significand & ((uint64_t{1} << dropped) - 1);
      const uint64_t half = uint64_t{1} << (dropped - 1);
      if (rest > half || (rest == half && (kept & 1u) != 0)) ++kept;
      // A carry into the next binade (or from the subnormals into the normals, or past the
      // largest double into infinity) lands in the exponent field by itself.
      bits = binade >= -1022
                 ? (static_cast<uint64_t>(binade + 1023) << 52) + (kept - (uint64_t{1} << 52))
                 : kept;
    }
  }
  bits |= sign;
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

}  // namespace

double emulatedProductSumInIntegers(double a, double b, double c, double d) {
  const bool special1 = !std::isfinite(a) || !std::isfinite(b);
  const bool special2 = !std::isfinite(c) || !std::isfinite(d);
  if (special1 || special2) {
    // An infinite or NaN product decides the sum, as it does on the x87 unit: a finite product
    // counts as 0 beside it (in double it could overflow into an infinity of its own).
    const double p1 = special1 ? a * b : 0.0;
    const double p2 = special2 ? c * d : 0.0;
    const double result = p1 + p2;
    return std::isnan(result) ? std::numeric_limits<double>::quiet_NaN() : result;
  }
  return toDouble(sum(product(a, b), product(c, d)));
}

void emulatedProductSums(double a, double* __restrict b, double c, const double* __restrict d,
                         int32_t n) {
  constexpr int32_t kChunk = 64;
  double unsure[kChunk];  // 1 where emulatedProductSum has to form the sum, else 0
  for (int32_t first = 0; first < n; first += kChunk) {
    const int32_t count = std::min(kChunk, n - first);
    double* __restrict bChunk = b + first;
    const double* __restrict dChunk = d + first;
    for (int32_t k = 0; k < count; ++k) {
      // The exact sum P = hi1 + lo1 + hi2 + lo2 = s + e + lo1 + lo2 and its double r; z is P - r
      // but for errors below 2^-99 of the products' size.
      double hi1, lo1, hi2, lo2;
      exactProduct(a, bChunk[k], hi1, lo1);
      exactProduct(c, dChunk[k], hi2, lo2);
      double s, e;
      exactSum(hi1, hi2, s, e);
      const double t = (e + lo1) + lo2;
      const double r = s + t;
      const double z = (s - r) + t;
      // The three roundings to 64 bits move the sum by less than 2^-63 of the products' size,
      // and products below 2^-969 lose bits of lo1 or lo2 below 2^-1074: r is the rounded
      // result when |z| stays farther inside half an ulp of r than both together. r must not be
      // a power of two (the ulp below it is smaller), 0 or beyond the doubles (half is then 0 or
      // infinite and the test fails); an overflow on the way gives NaN, which fails every test.
      uint64_t rBits;
      std::memcpy(&rBits, &r, sizeof r);
      const uint64_t binadeBits = rBits & 0x7ff0000000000000u;
      double binade;
      std::memcpy(&binade, &binadeBits, sizeof binade);
      const double half = binade * 0x1p-53;
      const double margin = (std::fabs(hi1) + std::fabs(hi2)) * 0x1p-62 + 0x1p-900;
      bool sure = (std::fabs(z) < half - margin) & (std::fabs(r) != binade);
#if !VESK_EXACT_PRODUCT_BY_FMA
      // Veltkamp's split is exact for normal factors and zeros.
      sure = sure & ((std::fabs(a) >= DBL_MIN) | (a == 0)) &
             ((std::fabs(c) >= DBL_MIN) | (c == 0)) &
             ((std::fabs(bChunk[k]) >= DBL_MIN) | (bChunk[k] == 0)) &
             ((std::fabs(dChunk[k]) >= DBL_MIN) | (dChunk[k] == 0));
#endif
      bChunk[k] = sure ? r : bChunk[k];
      unsure[k] = sure ? 0.0 : 1.0;
    }
    // Any unsure sum, by the bits of the marks (an integer test that vectorizes as well).
    uint64_t any = 0;
    for (int32_t k = 0; k < count; ++k) {
      uint64_t mark;
      std::memcpy(&mark, &unsure[k], sizeof mark);
      any |= mark;
    }
    if (any == 0) continue;
    for (int32_t k = 0; k < count; ++k) {
      if (unsure[k] != 0) bChunk[k] = emulatedProductSum(a, bChunk[k], c, dChunk[k]);
    }
  }
}

}  // namespace vesk
