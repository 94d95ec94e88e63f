/*
 * Checks the library's own tanh, exponential and logarithm. Tanh is measured against a table of
 * reference values held as pairs of doubles, then compared bit for bit between the scalar,
 * two-lane and four-lane routines, so a result cannot depend on the lane width. The four-lane
 * routine is called only where wide lanes are available. The exponential and logarithm are held to
 * exact edge values, identities and the platform's functions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/Kernels.h"
#include "kernels/LaneWidth.h"
#include "numerics/Elementary.h"

namespace vesk {
namespace {

using elementary::exponential;
using elementary::logarithm;

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN equal itself, neither of which ==
// does.
uint64_t bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Python's float.hex() form, [-]0xH.HHHHp[+-]E, read without the C library's locale or its hex
// support.
bool parseHex(const std::string& text, double& value) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  if (text.compare(i, 2, "0x") != 0) return false;
  i += 2;
  double mantissa = 0.0;
  int exponentShift = 0;
  bool fraction = false;
  for (; i < text.size() && text[i] != 'p'; ++i) {
    const char c = text[i];
    if (c == '.') {
      fraction = true;
      continue;
    }
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    mantissa = mantissa * 16.0 + digit;  // exact: at most 53 significant bits
    // Each hex digit after the point is worth four bits. For 0x1.8p+1 the mantissa becomes 24 and
    // the shift -4, giving 1.5, and the exponent then makes it 3.
    if (fraction) exponentShift -= 4;
  }
  if (i >= text.size()) return false;
  const int exponent = std::stoi(text.substr(i + 1));
  // Two steps, so that a subnormal's scaling does not underflow before the mantissa is applied.
  value = std::ldexp(std::ldexp(mantissa, exponentShift), exponent);
  if (negative) value = -value;
  return true;
}

// The reference value is the unrounded sum hi + lo, finer than one double can hold.
struct Reference {
  double x, hi, lo;
};

// A missing file gives no rows and a malformed line is dropped, so the caller has to check the
// count.
std::vector<Reference> loadReference() {
  std::ifstream in(std::string(VESK_TEST_DATA_DIR) + "/tanh-reference.txt");
  std::vector<Reference> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string x, hi, lo;
    fields >> x >> hi >> lo;
    Reference row{};
    if (parseHex(x, row.x) && parseHex(hi, row.hi) && parseHex(lo, row.lo)) rows.push_back(row);
  }
  return rows;
}

// |y - (hi + lo)| in units of the last place of hi (the spacing above |hi|).
double ulpError(double y, const Reference& r) {
  // At a zero reference the error is not scaled: a zero of either sign passes and anything else
  // counts as infinitely wrong.
  if (r.hi == 0.0) return y == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
  const double magnitude = std::fabs(r.hi);
  const double ulp = std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
  // Subtracting hi first keeps the small difference intact; adding lo to hi first would round lo
  // away.
  return std::fabs((y - r.hi) - r.lo) / ulp;
}

// Any lane count other than 1 or 2 goes to the wide table, so callers must check
// wideLanesAvailable() before asking for 4.
std::vector<double> tanhOf(const std::vector<Reference>& rows, int lanes) {
  std::vector<double> y;
  for (const Reference& r : rows) y.push_back(r.x);
  if (lanes == 1) {
    for (double& v : y) v = elementary::tanh(v);
  } else if (lanes == 2) {
    elementary::tanhInPlace(y.data(), static_cast<int64_t>(y.size()));
  } else {
    wideKernelTable()->tanh(y.data(), static_cast<int64_t>(y.size()));
  }
  return y;
}

TEST(Tanh, WithinSixTenthsOfAnUlpOfTheReferenceAtEveryLaneWidth) {
  const std::vector<Reference> rows = loadReference();
  ASSERT_GT(rows.size(), 9000u) << "tests/data/tanh-reference.txt missing or unreadable";
  std::vector<int> widths = {1, 2};
  if (wideLanesAvailable()) widths.push_back(4);
  const std::vector<double> scalar = tanhOf(rows, 1);
  for (int lanes : widths) {
    const std::vector<double> y = tanhOf(rows, lanes);
    double worst = 0.0;
    size_t worstRow = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
      EXPECT_EQ(bits(y[k]), bits(scalar[k])) << lanes << " lanes, x = " << rows[k].x;
      const double error = ulpError(y[k], rows[k]);
      if (error > worst) {
        worst = error;
        worstRow = k;
      }
    }
    EXPECT_LE(worst, 0.6) << lanes << " lanes, at x = " << rows[worstRow].x;
  }
}

TEST(Tanh, EdgeCasesAreExact) {
  const double inf = std::numeric_limits<double>::infinity();
  // Tanh x is about 1 - 2e^(-2x). It lies nearer to 1 than to 1 - 2^-53 once x passes 55 ln 2 / 2,
  // about 19.0615, so its neighbour toward 0 must still give a value below 1.
  const double saturation = 19.061547465398498;
  const double smallest = std::numeric_limits<double>::denorm_min();
  const double smallestNormal = std::numeric_limits<double>::min();
  struct Case {
    double x, expected;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {-0.0, -0.0},
      {smallest, smallest},
      {-smallest, -smallest},
      {0x1.fffffffffffffp-1023, 0x1.fffffffffffffp-1023},  // the largest subnormal
      {smallestNormal, smallestNormal},
      {1e-300, 1e-300},
      {inf, 1.0},
      {-inf, -1.0},
      {saturation, 1.0},
      {-saturation, -1.0},
      {std::nextafter(saturation, 0.0), 0x1.fffffffffffffp-1},  // the last value below 1
      {1e300, 1.0},
      {-std::numeric_limits<double>::max(), -1.0},
  };
  for (const Case& c : cases) {
    const double y = elementary::tanh(c.x);
    EXPECT_EQ(bits(y), bits(c.expected)) << "x = " << c.x << ", tanh = " << y;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(elementary::tanh(nan)));
  EXPECT_TRUE(std::isnan(elementary::tanh(-nan)));
  // The same at every width, whatever the neighbouring lanes hold.
  double mixed[] = {nan, 0.3, -inf, -0.0, smallest, saturation, 2.5, -1e-9, 0.7};
  double expected[9];
  // Nine values leave one over after four pairs or one group of eight, so the last goes through
  // the tail.
  for (int k = 0; k < 9; ++k) expected[k] = elementary::tanh(mixed[k]);
  double two[9], four[9];
  std::memcpy(two, mixed, sizeof mixed);
  std::memcpy(four, mixed, sizeof mixed);
  elementary::tanhInPlace(two, 9);
  if (wideLanesAvailable()) {
    wideKernelTable()->tanh(four, 9);
  } else {
    // Without wide lanes the expected values stand in, and the four-lane comparison below passes
    // trivially.
    std::memcpy(four, expected, sizeof expected);
  }
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(bits(two[k]), bits(expected[k])) << "two lanes, x = " << mixed[k];
    EXPECT_EQ(bits(four[k]), bits(expected[k])) << "four lanes, x = " << mixed[k];
  }
}

// Every length of an array meets each of its tails: pairs, an odd last value, groups of eight.
TEST(Tanh, InPlaceGivesTheScalarBitsAtEveryLength) {
  // Length 0 must be harmless, and 19 is two groups of eight, a pair and a single value.
  for (int64_t n = 0; n <= 19; ++n) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) x[k] = 0.37 * static_cast<double>(k) - 2.9;
    std::vector<double> two = x, four = x;
    elementary::tanhInPlace(two.data(), n);
    if (wideLanesAvailable()) wideKernelTable()->tanh(four.data(), n);
    for (int64_t k = 0; k < n; ++k) {
      EXPECT_EQ(bits(two[k]), bits(elementary::tanh(x[k]))) << "n = " << n << ", k = " << k;
      if (wideLanesAvailable()) {
        EXPECT_EQ(bits(four[k]), bits(two[k])) << "n = " << n << ", k = " << k;
      }
    }
  }
}

// The initializer's exponential and logarithm, against closed forms and identities; within a
// couple of ulps of the platform's, which are within one.
TEST(ExponentialAndLogarithm, AgreeWithClosedFormsAndEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(exponential(0.0), 1.0);
  EXPECT_EQ(exponential(-inf), 0.0);
  EXPECT_EQ(exponential(inf), inf);
  EXPECT_EQ(exponential(710.0), inf);
  // The smallest subnormal is 2^-1074, and results under half of it round to 0. That limit is at
  // -1075 ln 2, about -745.13, so -746 gives 0 while -745 below still rounds up to the subnormal.
  EXPECT_EQ(exponential(-746.0), 0.0);
  EXPECT_TRUE(std::isnan(exponential(std::nan(""))));
  EXPECT_EQ(logarithm(1.0), 0.0);
  EXPECT_EQ(logarithm(0.0), -inf);
  EXPECT_EQ(logarithm(inf), inf);
  EXPECT_TRUE(std::isnan(logarithm(-1.0)));
  EXPECT_TRUE(std::isnan(logarithm(std::nan(""))));
  // ln 2^k = k ln 2, to an ulp, for normal and subnormal powers.
  for (int k : {-1074, -1030, -1022, -1, 1, 10, 1023}) {
    const double expected = k * 0.6931471805599453;
    EXPECT_NEAR(logarithm(std::ldexp(1.0, k)), expected, 2e-16 * std::fabs(expected)) << k;
  }
  // Doubles between 2 and 4 are about 4.44e-16 apart, so the tolerance admits just the nearest
  // neighbours.
  EXPECT_NEAR(exponential(1.0), 2.718281828459045, 4.5e-16);
  EXPECT_EQ(exponential(-745.0), std::numeric_limits<double>::denorm_min());  // 5.0e-324
  const auto ulps = [inf](double a, double b) {
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), inf) - std::fabs(b));
  };
  for (int k = 0; k <= 2000; ++k) {
    // x runs from -700 to 702, short of the overflow near 709.78, so each result stays finite and
    // normal.
    const double x = -700.0 + 1400.0 * k / 2000.0 + 0.001 * k;
    EXPECT_LE(ulps(exponential(x), std::exp(x)), 2.0) << x;
    const double y = std::ldexp(1.0 + k / 2000.0, k % 200 - 100);
    EXPECT_LE(ulps(logarithm(y), std::log(y)), 2.0) << y;
    // The bound is absolute because these arguments pass close to 0, where rounding the
    // exponential near 1 costs the logarithm a large relative error.
    EXPECT_NEAR(logarithm(exponential(x * 1e-3)), x * 1e-3, 1e-15);
  }
}

}  // namespace
}  // namespace vesk
