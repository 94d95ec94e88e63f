#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/ExtendedPrecision.h"
#include "core/FpuControl.h"

namespace vesk {
namespace {

#if VESK_TEST_HAS_X87

TEST(ExtendedPrecisionScope, LongDoubleIsTheX87FormatOnEveryX86Build) {
  // 32-bit Windows, 32-bit Linux and x86-64 Linux all give long double a 64-bit significand.
  EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
}

TEST(ExtendedPrecisionScope, RaisesADoublePrecisionFpuToExtendedAndRestoresIt) {
  const fpu::HostSetting host(fpu::kX87DoublePrecision);
  {
    const ExtendedPrecisionScope extended;
    EXPECT_EQ(fpu::x87ControlWord() & 0x0300u, 0x0300u);
    // 1 + 2^-60 needs 61 significant bits: it survives only at extended precision.
    volatile long double one = 1.0L;
    volatile long double tiny = std::ldexp(1.0L, -60);
    EXPECT_NE(one + tiny, one);
  }
  EXPECT_EQ(fpu::x87ControlWord(), host.hostWord());
}

TEST(ExtendedPrecisionScope, LeavesAnExtendedFpuAsItIs) {
  const fpu::HostSetting host(fpu::kX87ExtendedPrecision);
  { const ExtendedPrecisionScope extended; }
  EXPECT_EQ(fpu::x87ControlWord(), host.hostWord());
}

#else

TEST(ExtendedPrecisionScope, LongDoubleIsTheX87FormatOnEveryX86Build) {
  GTEST_SKIP() << "no x87 unit on this processor";
}

#endif

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof x);
  return bits;
}

// Equal bit for bit, zeros' signs included; any NaN matches any NaN.
::testing::AssertionResult sameBits(double expected, double actual) {
  if ((std::isnan(expected) && std::isnan(actual)) || bitsOf(expected) == bitsOf(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << actual << " instead of " << expected;
}

struct ProductSumCase {
  const char* what;
  double a, b, c, d;
  double expected;  // a × b + c × d at 64 bits, then to double
};

// Worked by hand: x87 rounds each product to 64 bits, then the sum, then the result to 53 bits.
const ProductSumCase kProductSumCases[] = {
    // mu = double(1/3) = (2^54 - 1) / (3 × 2^54), so mu × 3 = 1 - 2^-54 exactly; minus 2^-60 it
    // lies below the midpoint of 1 - 2^-53 and 1 and rounds down. A double product would be 1.
    {"a product kept at 64 bits", 1.0 / 3.0, 3.0, -0x1p-60, 1.0, 1.0 - 0x1p-53},
    // 1 + 2^-53 + 2^-70 rounds to 1 + 2^-53 at 64 bits, a tie at 53 that goes to the even 1;
    // rounded once, the exact sum would give 1 + 2^-52.
    {"the sum rounded twice", 1.0, 1.0, 0x1p-53 + 0x1p-70, 1.0, 1.0},
    // (1 + 2^-32)^2 = 1 + 2^-31 + 2^-64, a tie at 64 bits, rounds to the even 1 + 2^-31; with
    // -2^-31 + 2^-53 the sum is the tie 1 + 2^-53 and ends at 1 (exactly: 1 + 2^-52).
    {"a product's tie to even", 1.0 + 0x1p-32, 1.0 + 0x1p-32, -0x1p-31 + 0x1p-53, 1.0, 1.0},
    // 1 + 2^-26 + 2^-27 + 2^-53 is a 53-bit midpoint; 2^-100 is lost at 64 bits, so the tie goes
    // to the even 1 + 2^-26 + 2^-27 instead of up.
    {"a far summand lost at 64 bits", 1.0 + 0x1p-27, 1.0 + 0x1p-26, 0x1p-100, 1.0,
     1.0 + 0x1p-26 + 0x1p-27},
    // (1 + 2^-52)(1 - 2^-53) rounds to the 53-bit midpoint 1 + 2^-53. Adding 2^-64 + 2^-116 puts
    // the sum past the 64-bit tie 1 + 2^-53 + 2^-64 by the far term alone: up to
    // 1 + 2^-53 + 2^-63, then up to 1 + 2^-52. Without the far term both ties would give 1.
    {"a sticky bit that breaks a 64-bit tie", 1.0 + 0x1p-52, 1.0 - 0x1p-53, 0x1p-64 + 0x1p-116, 1.0,
     1.0 + 0x1p-52},
    {"zero products of one sign keep it", -0.0, 1.0, 0.0, -1.0, -0.0},
    {"zero products of two signs give +0", -0.0, 1.0, 0.0, 1.0, 0.0},
    {"a cancellation gives +0", 0.1, 3.0, -0.1, 3.0, 0.0},
    // 2 × DBL_MAX is finite at 64 bits (the exponent reaches 16383): minus DBL_MAX it is DBL_MAX.
    {"no overflow inside", DBL_MAX, 2.0, -DBL_MAX, 1.0, DBL_MAX},
    {"overflow when stored", DBL_MAX, 1.5, 0.0, 1.0, HUGE_VAL},
    // 2^-1075 is half the smallest subnormal, a tie that goes to the even 0; 1.5 × 2^-1075 rounds
    // up to 2^-1074.
    {"a subnormal tie to 0", 0x1p-538, 0x1p-537, 0.0, 1.0, 0.0},
    {"a subnormal rounded up", 0x1p-538, 0x1.8p-537, 0.0, 1.0, 0x1p-1074},
    // 2^-1075 + 2^-1144: at 64 bits the second term is lost (the grid there is 2^-1138), so the
    // double sees the tie 2^-1075 and gives 0; rounded once the sum would be 2^-1074.
    {"a subnormal rounded twice", 0x1p-538, 0x1p-537, 0x1p-572, 0x1p-572, 0.0},
    {"subnormal factors", 0x1p-1070, 0x1p10, 0x1p-1074, -0x1p20, 0x1p-1060 - 0x1p-1054},
    // An infinite product decides the sum; DBL_MAX × 2 would overflow only as a double.
    {"an infinity beside a large finite product", HUGE_VAL, 1.0, -DBL_MAX, 2.0, HUGE_VAL},
    {"infinity times zero", HUGE_VAL, 0.0, 1.0, 1.0, std::numeric_limits<double>::quiet_NaN()},
    {"infinities of two signs", HUGE_VAL, 1.0, -HUGE_VAL, 1.0,
     std::numeric_limits<double>::quiet_NaN()},
    {"a NaN factor", std::numeric_limits<double>::quiet_NaN(), 1.0, 1.0, 1.0,
     std::numeric_limits<double>::quiet_NaN()},
};

TEST(ExtendedProductSum, MatchesTheWorkedTable) {
  for (const ProductSumCase& row : kProductSumCases) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(sameBits(row.expected, emulatedProductSum(row.a, row.b, row.c, row.d)));
    EXPECT_TRUE(sameBits(row.expected, emulatedProductSumInIntegers(row.a, row.b, row.c, row.d)));
    const ExtendedPrecisionScope extended;
    EXPECT_TRUE(sameBits(row.expected, extendedProductSum(row.a, row.b, row.c, row.d)));
  }
}

// Operands that make the roundings hard: factors with few significant bits (their products
// stop exactly on or next to a 64-bit tie), pairs of products that nearly cancel, products at every
// distance from one another, sums placed on or next to a 53-bit midpoint, and the special values.
class HardOperands {
 public:
  explicit HardOperands(uint64_t seed) : random_(seed) {}

  void next(double& a, double& b, double& c, double& d) {
    switch (random_() % 8) {
      case 0:  // anything, over most of the exponent range
        a = wide();
        b = wide();
        c = wide();
        d = wide();
        break;
      case 1:  // momentum-like: a rate below 1, a velocity, a step factor, a gradient
        a = ordinary(-4, 0);
        b = ordinary(-40, 8);
        c = ordinary(-14, -2);
        d = ordinary(-30, 12);
        break;
      case 2:  // short factors: products on or next to 64-bit ties
        a = shortFactor(26 + static_cast<int>(random_() % 14));
        b = shortFactor(26 + static_cast<int>(random_() % 14));
        c = shortFactor(20 + static_cast<int>(random_() % 20)) * std::ldexp(1.0, -distance());
        d = shortFactor(20 + static_cast<int>(random_() % 20));
        break;
      case 3: {  // near cancellation
        a = ordinary(-20, 20);
        b = ordinary(-20, 20);
        c = -a * (1.0 + std::ldexp(signedUnit(), -static_cast<int>(random_() % 64)));
        d = (random_() & 1) ? b
                            : b * (1.0 + std::ldexp(1.0, -52 + static_cast<int>(random_() % 8)));
        break;
      }
      case 4: {  // the sum on or next to a 53-bit midpoint, at a place where the first product's
                 // rounding to 64 bits decides; that product is often next to a power of two
        a = ordinary(-8, 8);
        b = random_() & 1 ? ordinary(-8, 8)
                          : std::ldexp(1.0, static_cast<int>(random_() % 9) - 4) / a;
        double hi, lo;
        exactProductByFma(a, b, hi, lo);
        const int e = std::ilogb(hi);
        const double y = hi + std::ldexp(sparse(0), e - 15 - static_cast<int>(random_() % 24));
        // A midpoint next to y, less the product's tail rounded to 2^(e - 64), give or take a few
        // steps of 2^(e - 65).
        const double halfUlp = std::ldexp(1.0, std::ilogb(y) - 53);
        const double tail = std::ldexp(std::nearbyint(std::ldexp(lo, 64 - e)), e - 64);
        const double steps = static_cast<double>(random_() % 7) - 3.0;
        c = (((y - hi) + sign() * halfUlp) - tail) + std::ldexp(steps, e - 65);
        d = 1.0;
        if (random_() & 1) {
          std::swap(a, c);
          std::swap(b, d);
        }
        break;
      }
      case 5:
      case 6: {  // sparse factors, the second product placed where the first one's roundings
                 // decide: their bits fall on ties, next to them and just below powers of two
        const int scale = static_cast<int>(random_() % 40) - 20;
        a = sparse(scale);
        b = sparse(0);
        c = sparse(scale - decisiveDistance());
        d = sparse(0);
        break;
      }
      default:  // special values among the others
        a = special();
        b = special();
        c = special();
        d = special();
        break;
    }
  }

  // One sweep's operands: a and c shared, b[i] and d[i] drawn for each i, every other pair
  // built so that the sum lies next to a 53-bit midpoint, on either side of the margin within
  // which the sweep leaves the sum to emulatedProductSum.
  void nextSweep(double& a, double& c, double* b, double* d, int n) {
    double unused1, unused2;
    next(a, unused1, c, unused2);
    for (int i = 0; i < n; ++i) {
      double ignored1, ignored2;
      next(ignored1, b[i], ignored2, d[i]);
      if (random_() % 2 == 0 || c == 0 || !std::isfinite(a * c)) continue;
      b[i] = sparse(static_cast<int>(random_() % 20) - 10) * (random_() & 1 ? 1.0 : 1.0 / 3.0);
      double hi, lo;
      exactProductByFma(a, b[i], hi, lo);
      if (hi == 0 || !std::isfinite(hi)) continue;
      const int e = std::ilogb(hi);
      const double y = hi + std::ldexp(sparse(0), e - 10 - static_cast<int>(random_() % 30));
      const double halfUlp = std::ldexp(1.0, std::ilogb(y) - 53);
      const double offset = static_cast<double>(static_cast<int>(random_() % 81) - 40);
      d[i] = ((((y - hi) + sign() * halfUlp) - lo) + std::ldexp(offset, e - 66)) / c;
    }
  }

 private:
  // A random sign and significand with an exponent from low to high.
  double ordinary(int low, int high) {
    const double significand = 1.0 + std::ldexp(static_cast<double>(random_() >> 12), -52);
    const int exponent = low + static_cast<int>(random_() % static_cast<uint64_t>(high - low + 1));
    return (random_() & 1 ? -1.0 : 1.0) * std::ldexp(significand, exponent);
  }
  double wide() { return ordinary(-1000, 1000); }
  // ±2^scale × (1 plus up to three terms ±2^-i, 1 <= i <= 52).
  double sparse(int scale) {
    double value = 1.0;
    for (int terms = static_cast<int>(random_() % 4); terms > 0; --terms) {
      value += sign() * std::ldexp(1.0, -1 - static_cast<int>(random_() % 52));
    }
    return sign() * std::ldexp(value, scale);
  }
  // How far below the first product the second one starts: at the places where a 53-bit and a
  // 64-bit rounding decide, around them, or anywhere up to far beyond the 64 bits.
  int decisiveDistance() {
    static const int places[] = {0, 1, 11, 12, 52, 53, 54, 55, 62, 63, 64, 65, 66, 116, 117, 128};
    const uint64_t pick = random_() % 32;
    if (pick < sizeof places / sizeof places[0]) return places[pick];
    return static_cast<int>(random_() % 140);
  }
  double sign() { return random_() & 1 ? -1.0 : 1.0; }
  double signedUnit() { return ordinary(-1, -1); }
  // bits significant bits, the first and last set, times a random power of two near 1.
  double shortFactor(int bits) {
    uint64_t m = (random_() >> (64 - bits)) | (uint64_t{1} << (bits - 1)) | 1u;
    const double value = std::ldexp(static_cast<double>(m), -(bits - 1) + distance() % 5 - 2);
    return random_() & 1 ? -value : value;
  }
  // An exponent distance, mostly within the reach of two doubles and now and then far beyond.
  int distance() { return static_cast<int>(random_() % 8 == 0 ? random_() % 140 : random_() % 48); }
  double special() {
    static const double values[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    1.0 + DBL_EPSILON,
                                    1.0 - DBL_EPSILON / 2,
                                    2.0,
                                    0.5,
                                    DBL_MIN,
                                    -DBL_MIN,
                                    DBL_MIN * (1.0 - DBL_EPSILON),
                                    0x1p-1074,
                                    -0x1p-1074,
                                    0x1p-537,
                                    DBL_MAX,
                                    -DBL_MAX,
                                    0x1p970,
                                    0x1p512,
                                    0x1p-900,
                                    HUGE_VAL,
                                    -HUGE_VAL,
                                    std::numeric_limits<double>::quiet_NaN()};
    const uint64_t pick = random_() % 40;
    if (pick < sizeof values / sizeof values[0]) return values[pick];
    return pick % 2 ? wide() : ordinary(-1074, -1000);
  }

  std::mt19937_64 random_;
};

#if VESK_TEST_HAS_X87

// The x87 unit itself is the reference: both emulations give its bits on every operand.
TEST(ExtendedProductSum, EmulationGivesTheX87UnitsBits) {
  HardOperands operands(20240601);
  const ExtendedPrecisionScope extended;
  int mismatches = 0;
  for (int k = 0; k < 400000 && mismatches < 10; ++k) {
    double a, b, c, d;
    operands.next(a, b, c, d);
    const double x87 = x87ProductSum(a, b, c, d);
    const bool emulated = sameBits(x87, emulatedProductSum(a, b, c, d));
    const bool integers = sameBits(x87, emulatedProductSumInIntegers(a, b, c, d));
    if (!emulated || !integers) {
      ++mismatches;
      ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << " * " << d << ": x87 "
                    << x87 << ", emulated " << emulatedProductSum(a, b, c, d) << ", integers "
                    << emulatedProductSumInIntegers(a, b, c, d);
    }
  }
}

// The same when the host runs the x87 unit at double precision: the scope restores 64 bits.
TEST(ExtendedProductSum, X87PathInsideTheScopeIgnoresTheHostsPrecision) {
  const fpu::HostSetting host(fpu::kX87DoublePrecision);
  const ExtendedPrecisionScope extended;
  EXPECT_EQ(extendedProductSum(1.0 / 3.0, 3.0, -0x1p-60, 1.0), 1.0 - 0x1p-53);
}

#endif

// The double arithmetic of the emulation against its integer arithmetic, two implementations that
// share nothing: this is the check that runs on processors without an x87 unit.
TEST(ExtendedProductSum, DoubleArithmeticMatchesIntegerArithmetic) {
  HardOperands operands(77);
  int mismatches = 0;
  for (int k = 0; k < 300000 && mismatches < 10; ++k) {
    double a, b, c, d;
    operands.next(a, b, c, d);
    const double integers = emulatedProductSumInIntegers(a, b, c, d);
    const double emulated = emulatedProductSum(a, b, c, d);
    if (!sameBits(integers, emulated)) {
      ++mismatches;
      ADD_FAILURE() << std::hexfloat << a << " * " << b << " + " << c << " * " << d << ": integers "
                    << integers << ", doubles " << emulated;
    }
  }
}

// The vectorized sweep against one sum at a time, over sweeps long enough for several chunks and
// the vector loops' remainders.
TEST(ExtendedProductSums, SweepGivesTheBitsOfOneSumAtATime) {
  HardOperands operands(31);
  std::vector<double> b(203), d(203), swept(203);
  int mismatches = 0;
  for (int sweep = 0; sweep < 1500 && mismatches < 10; ++sweep) {
    const int n = 1 + static_cast<int>(sweep % 203);
    double a, c;
    operands.nextSweep(a, c, b.data(), d.data(), n);
    swept = b;
    emulatedProductSums(a, swept.data(), c, d.data(), n);
    for (int i = 0; i < n; ++i) {
      double expected = emulatedProductSum(a, b[i], c, d[i]);
#if VESK_TEST_HAS_X87
      {
        const ExtendedPrecisionScope extended;
        expected = x87ProductSum(a, b[i], c, d[i]);
      }
#endif
      if (!sameBits(expected, swept[i])) {
        ++mismatches;
        ADD_FAILURE() << std::hexfloat << a << " * " << b[i] << " + " << c << " * " << d[i] << ": "
                      << expected << ", swept " << swept[i];
      }
    }
  }
}

// Both exact products agree, on every processor: the one the build does not choose is checked too.
TEST(ExactProduct, SplittingAndFusedMultiplyAddGiveTheSamePair) {
  HardOperands operands(5);
  for (int k = 0; k < 100000; ++k) {
    double a, b, c, d;
    operands.next(a, b, c, d);
    const double magnitude = std::fabs(a * b);
    const bool splits = std::fabs(a) >= DBL_MIN && std::fabs(a) <= 0x1p970 &&
                        std::fabs(b) >= DBL_MIN && std::fabs(b) <= 0x1p970;
    if (!splits || magnitude < 0x1p-900 || magnitude > 0x1p900) continue;
    double hiSplit, loSplit, hiFma, loFma;
    exactProductBySplitting(a, b, hiSplit, loSplit);
    exactProductByFma(a, b, hiFma, loFma);
    ASSERT_EQ(bitsOf(hiSplit), bitsOf(hiFma)) << std::hexfloat << a << " * " << b;
    ASSERT_EQ(bitsOf(loSplit), bitsOf(loFma)) << std::hexfloat << a << " * " << b;
  }
  // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60: the last term is the rounding error.
  double hi, lo;
  exactProductBySplitting(1.0 + 0x1p-30, 1.0 + 0x1p-30, hi, lo);
  EXPECT_EQ(hi, 1.0 + 0x1p-29);
  EXPECT_EQ(lo, 0x1p-60);
}

TEST(RoundedTail64, RoundsTheTailToTheGridOfTheValuesBinade) {
  // In [1, 2) the 64-bit grid is 2^-63: 2^-64 is a tie (to even: 0), 3 × 2^-64 rounds to 2^-62.
  EXPECT_EQ(roundedTail64(1.0, 0x1p-64), 0.0);
  EXPECT_EQ(roundedTail64(1.0, 0x1.8p-63), 0x1p-62);
  EXPECT_EQ(roundedTail64(1.0 + 0x1p-52, 0x1p-64), 0.0);
  // Just below 1 the grid is 2^-64: 1 - 2^-65 is a tie between 1 - 2^-64 and 1, to even (1).
  EXPECT_EQ(roundedTail64(1.0, -0x1p-65), 0.0);
  EXPECT_EQ(roundedTail64(1.0, -0x1.8p-65), -0x1p-64);
  EXPECT_EQ(roundedTail64(-1.0, 0x1.8p-65), 0x1p-64);
  EXPECT_EQ(roundedTail64(0.0, 0.0), 0.0);
}

}  // namespace
}  // namespace vesk
