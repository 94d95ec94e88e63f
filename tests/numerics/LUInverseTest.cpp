#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "numerics/LUInverse.h"

namespace vesk {
namespace {

TEST(InvertMatrix, TwoByTwoPivotsOnTheSecondRow) {
  // Row scales 1/4 and 1/6; both scaled first-column entries are 1, and the tie goes to row 1.
  // Inverse of [[4, 3], [6, 3]]: 1 / det = 1 / (12 - 18) times [[3, -3], [-6, 4]].
  double a[] = {4.0, 3.0, 6.0, 3.0};
  double inverse[4];
  double scale[2];
  double solution[2];
  int32_t pivots[2];
  const int32_t sign = invertMatrix(a, 2, inverse, scale, pivots, solution);
  EXPECT_EQ(pivots[0], 1);
  EXPECT_EQ(pivots[1], 1);
  EXPECT_EQ(sign, -1);
  EXPECT_DOUBLE_EQ(inverse[0], -0.5);
  EXPECT_DOUBLE_EQ(inverse[1], 0.5);
  EXPECT_DOUBLE_EQ(inverse[2], 1.0);
  EXPECT_DOUBLE_EQ(inverse[3], -2.0 / 3.0);
}

TEST(InvertMatrix, ThreeByThreeTimesItsInverseIsTheIdentity) {
  const double original[] = {2.0, -1.0, 0.0, -1.0, 2.0, -1.0, 0.0, -1.0, 2.0};
  double a[9];
  std::copy(original, original + 9, a);
  double inverse[9];
  double scale[3];
  double solution[3];
  int32_t pivots[3];
  invertMatrix(a, 3, inverse, scale, pivots, solution);
  // The inverse of this matrix is [[3, 2, 1], [2, 4, 2], [1, 2, 3]] / 4.
  const double expected[] = {0.75, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.75};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(inverse[k], expected[k], 1e-15) << k;
}

TEST(InvertMatrix, AnExactZeroPivotBecomesOneEMinusSixteen) {
  // [[1, 1], [1, 1]]: after the first column the second pivot is 1 - 1 × 1 = 0.
  double a[] = {1.0, 1.0, 1.0, 1.0};
  double inverse[4];
  double scale[2];
  double solution[2];
  int32_t pivots[2];
  invertMatrix(a, 2, inverse, scale, pivots, solution);
  EXPECT_EQ(a[3], 1e-16);
  for (double v : inverse) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace vesk
