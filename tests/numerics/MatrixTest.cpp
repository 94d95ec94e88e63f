/*
 * Checks the matrix routines on row-major double buffers that the tests own and hand over through
 * non-owning views. Small cases compare against values worked out by hand, while the larger random
 * ones multiply the results back with an independent product, so a routine is not judged by its
 * own arithmetic. The fixture reseeds the generator before every test, which keeps the random
 * matrices independent of test order. Refusal cases fill the output with a marker value first,
 * then expect a false or NaN result and an unchanged buffer. Factorization results feed the
 * minimum-norm solver, so orthonormalize has to run before minimumNormSolve there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Random.h"
#include "numerics/Matrix.h"

namespace vesk {
namespace matrix {
namespace {

// Shared fixture: the seeding and the two helpers keep the random tests repeatable and their
// checks separate from the library's own multiply.
class MatrixTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture and calls this before each test, so a test draws the same
  // numbers whether it runs alone or after others.
  void SetUp() override { seedRandom(7); }

  // A rows × columns block of values drawn uniformly from [-1, 1].
  static std::vector<double> randomBlock(int32_t rows, int32_t columns) {
    // The cast comes before the multiplication, so the element count is formed in size_t and not
    // in 32 bits.
    std::vector<double> v(static_cast<size_t>(rows) * columns);
    // Maps a draw linearly: 0 becomes -1 and 32767 becomes 2 - 1 = 1.
    for (double& x : v) x = drawRandom() * (2.0 / 32767.0) - 1.0;
    return v;
  }

  // Independent product for checking identities: (r × k) times (k × c).
  static std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b,
                                     int32_t r, int32_t k, int32_t c) {
    // The zeros matter, because the inner loop only adds to each entry.
    std::vector<double> p(static_cast<size_t>(r) * c, 0.0);
    for (int32_t i = 0; i < r; ++i)
      for (int32_t j = 0; j < c; ++j)
        for (int32_t l = 0; l < k; ++l) p[i * c + j] += a[i * k + l] * b[l * c + j];
    return p;
  }
};

TEST_F(MatrixTest, MultiplyOfMismatchedSizesPrintsTheMessageAndLeavesTheProduct) {
  std::vector<double> a = {1, 2, 3, 4, 5, 6};  // 2 × 3
  std::vector<double> b = {1, 2, 3, 4};        // 2 × 2
  // The 7s are a marker: had the refused call written any other value into the product, the final
  // comparison would show it.
  std::vector<double> p(4, 7.0);
  // Capturing has to begin before the call and end before the text is compared; the result is kept
  // in a variable so that it can be checked afterwards.
  testing::internal::CaptureStdout();
  const bool done = multiply(ConstMatrixView(a.data(), 2, 3), ConstMatrixView(b.data(), 2, 2),
                             MatrixView(p.data(), 2, 2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "matrices sizes must match\n");
  EXPECT_FALSE(done);
  EXPECT_EQ(p, std::vector<double>(4, 7.0));
}

TEST_F(MatrixTest, MultiplyFormsTheProduct) {
  std::vector<double> a = {1, 2, 3, 4, 5, 6};  // [[1, 2, 3], [4, 5, 6]]
  std::vector<double> b = {1, 0, 0, 1, 1, 1};  // [[1, 0], [0, 1], [1, 1]]
  std::vector<double> p(4, 7.0);
  ASSERT_TRUE(multiply(ConstMatrixView(a.data(), 2, 3), ConstMatrixView(b.data(), 3, 2),
                       MatrixView(p.data(), 2, 2)));
  // Row 0: (1 + 3, 2 + 3); row 1: (4 + 6, 5 + 6).
  EXPECT_EQ(p, (std::vector<double>{4, 5, 10, 11}));
}

// Covers two refusals that print nothing, unlike mismatched factors. In the first call the factors
// agree, but their product is 2 × 2 and the target is 2 × 3. In the second all sizes agree, and
// only the storage shared by the second factor and the product rules it out.
TEST_F(MatrixTest, MultiplyRefusesAProductOfTheWrongSizeSilently) {
  std::vector<double> a = {1, 2, 3, 4};
  std::vector<double> p(6, 7.0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(multiply(ConstMatrixView(a.data(), 2, 2), ConstMatrixView(a.data(), 2, 2),
                        MatrixView(p.data(), 2, 3)));
  // The product may not be one of the factors either.
  EXPECT_FALSE(multiply(ConstMatrixView(a.data(), 2, 2), ConstMatrixView(p.data(), 2, 2),
                        MatrixView(p.data(), 2, 2)));
  // One capture spans both calls, so a message from either would make this text non-empty.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(p, std::vector<double>(6, 7.0));
}

TEST_F(MatrixTest, TransposeSwapsIndicesAndRefusesOtherShapes) {
  std::vector<double> a = {1, 2, 3, 4, 5, 6};  // 2 × 3
  std::vector<double> b(6, 0.0);
  ASSERT_TRUE(transpose(ConstMatrixView(a.data(), 2, 3), MatrixView(b.data(), 3, 2)));
  // Entry (r, c) of the result is a[c * 3 + r]; for example b[1], at (0, 1), is a[3] = 4.
  EXPECT_EQ(b, (std::vector<double>{1, 4, 2, 5, 3, 6}));
  std::vector<double> c(6, 9.0);
  EXPECT_FALSE(transpose(ConstMatrixView(a.data(), 2, 3), MatrixView(c.data(), 2, 3)));
  // Sizes are right here, but source and target share a buffer, so an in-place transpose is
  // refused and a must keep its order.
  EXPECT_FALSE(transpose(ConstMatrixView(a.data(), 2, 3), MatrixView(a.data(), 3, 2)));
  EXPECT_EQ(c, std::vector<double>(6, 9.0));
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST_F(MatrixTest, MatrixTimesVectorAndQuadraticForm) {
  std::vector<double> m = {1, 2, 3, 4};  // [[1, 2], [3, 4]]
  std::vector<double> v = {1, 2};
  std::vector<double> out(2, 0.0);
  ASSERT_TRUE(matrixTimesVector(ConstVectorView(v.data(), 2), ConstMatrixView(m.data(), 2, 2),
                                VectorView(out.data(), 2)));
  EXPECT_EQ(out, (std::vector<double>{5, 11}));  // (1 + 4, 3 + 8)
  // v' M v = 1 * 5 + 2 * 11
  EXPECT_EQ(quadraticForm(ConstVectorView(v.data(), 2), ConstMatrixView(m.data(), 2, 2)), 27.0);
  std::vector<double> shortOut(1, 3.0);
  EXPECT_FALSE(matrixTimesVector(ConstVectorView(v.data(), 2), ConstMatrixView(m.data(), 2, 2),
                                 VectorView(shortOut.data(), 1)));
  EXPECT_EQ(shortOut[0], 3.0);
  // The quadratic form returns a plain number, so a size mismatch (a 1 × 2 matrix with a vector of
  // length 2) is reported as NaN. NaN compares unequal to itself, hence isnan and not EXPECT_EQ.
  EXPECT_TRUE(
      std::isnan(quadraticForm(ConstVectorView(v.data(), 2), ConstMatrixView(m.data(), 1, 2))));
}

// With zero outputs the error equals the target, so numerator and denominator are the same sum and
// the ratio is exactly 1; that is why exact comparison works.
TEST_F(MatrixTest, RelativeSquaredErrorIsZeroForExactAndOneForZeroOutputs) {
  std::vector<double> d = {1, -2, 0.5, 3, 4, -1};  // 3 × 2
  std::vector<double> zero(6, 0.0);
  std::vector<double> w = {1, 0, 0, 1};
  const ConstMatrixView D(d.data(), 3, 2);
  const ConstMatrixView W(w.data(), 2, 2);
  EXPECT_EQ(relativeSquaredError(D, D, W), 0.0);
  EXPECT_EQ(relativeSquaredError(ConstMatrixView(zero.data(), 3, 2), D, W), 1.0);
}

TEST_F(MatrixTest, RelativeSquaredErrorWeightsByW) {
  // D rows (1, 1), (2, 0); Y rows (0, 1), (2, 1); W = diag(2, 1).
  // e rows (1, 0), (0, -1): e'We = 2 and 1; d'Wd = 2 + 1 and 8; (3 / 2) / (11 / 2) = 3 / 11.
  std::vector<double> d = {1, 1, 2, 0};
  std::vector<double> y = {0, 1, 2, 1};
  std::vector<double> w = {2, 0, 0, 1};
  // Outputs go first and targets second, and the order matters: swapped, the denominator would be
  // built from Y, 1 + 9 = 10, and the result would be 3 / 10.
  EXPECT_DOUBLE_EQ(
      relativeSquaredError(ConstMatrixView(y.data(), 2, 2), ConstMatrixView(d.data(), 2, 2),
                           ConstMatrixView(w.data(), 2, 2)),
      3.0 / 11.0);
}

TEST_F(MatrixTest, ReshapeFillsColumnAfterColumn) {
  std::vector<double> v = {0, 1, 2, 3, 4, 5};
  std::vector<double> m(6, -1.0);
  ASSERT_TRUE(reshape(ConstVectorView(v.data(), 6), MatrixView(m.data(), 2, 3)));
  // M[j][i] = v[j + 2 i]: row 0 holds v[0], v[2], v[4]; row 1 holds v[1], v[3], v[5].
  EXPECT_EQ(m, (std::vector<double>{0, 2, 4, 1, 3, 5}));
}

TEST_F(MatrixTest, ReshapeOfTheWrongLengthPrintsTheMessageAndLeavesTheMatrix) {
  // Five values cannot fill the 2 × 3 = 6 entries.
  std::vector<double> v = {0, 1, 2, 3, 4};
  std::vector<double> m(6, -1.0);
  testing::internal::CaptureStdout();
  const bool done = reshape(ConstVectorView(v.data(), 5), MatrixView(m.data(), 2, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "the sizes of the matrix and of the vector must match\n");
  EXPECT_FALSE(done);
  EXPECT_EQ(m, std::vector<double>(6, -1.0));
}

// invert adds 1e-6 to the diagonal before inverting, so even the identity does not come back as
// itself: its diagonal becomes 1 / 1.000001. The off-diagonal zeros stay exact, and the input must
// remain unmodified.
TEST_F(MatrixTest, InvertOfTheIdentityCarriesTheDiagonalTerm) {
  std::vector<double> a = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::vector<double> original = a;
  std::vector<double> r(9, 5.0);
  ASSERT_TRUE(invert(ConstMatrixView(a.data(), 3, 3), MatrixView(r.data(), 3, 3)));
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      if (i == j) {
        EXPECT_DOUBLE_EQ(r[i * 3 + j], 1.0 / (1.0 + 1e-6));
      } else {
        EXPECT_EQ(r[i * 3 + j], 0.0);
      }
    }
  }
  EXPECT_EQ(a, original);
}

TEST_F(MatrixTest, InvertTimesTheMatrixIsTheIdentity) {
  const int32_t n = 6;
  std::vector<double> a = randomBlock(n, n);
  for (int32_t i = 0; i < n; ++i) a[i * n + i] += 4.0;  // well conditioned
  std::vector<double> r(n * n);
  ASSERT_TRUE(invert(ConstMatrixView(a.data(), n, n), MatrixView(r.data(), n, n)));
  // A (A + 1e-6 I)^-1 = I - 1e-6 (A + 1e-6 I)^-1, within 1e-6 of I for this A.
  const std::vector<double> p = product(a, r, n, n, n);
  // The tolerance cannot be tightened to the 1e-12 used for gaussJordan, because the diagonal term
  // alone shifts the product by 1e-6 times the inverse's entries.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(p[i * n + j], i == j ? 1.0 : 0.0, 1e-6);
}

TEST_F(MatrixTest, InvertRefusesNonSquareOrSharedStorage) {
  std::vector<double> a = {1, 2, 3, 4, 5, 6};
  std::vector<double> r(6, 8.0);
  EXPECT_FALSE(invert(ConstMatrixView(a.data(), 2, 3), MatrixView(r.data(), 2, 3)));
  // The views overlap only in part: the source covers elements 0 to 3 and the target 2 to 5. The
  // refusal must therefore come from comparing ranges, not just start pointers.
  EXPECT_FALSE(invert(ConstMatrixView(a.data(), 2, 2), MatrixView(a.data() + 2, 2, 2)));
  EXPECT_EQ(r, std::vector<double>(6, 8.0));
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// gaussJordan works in place: a ends up as the inverse and b as the solution. Swapping the rows
// for the first pivot gives [[3, 1], [0, 2]], whose inverse is [[1/3, -1/6], [0, 1/2]]; exchanging
// that inverse's columns undoes the row swap and gives the values expected below.
TEST_F(MatrixTest, GaussJordanTakesTheLargestEntryFirst) {
  std::vector<double> a = {0, 2, 3, 1};  // [[0, 2], [3, 1]]
  std::vector<double> b = {2, 4};        // A (1, 1)' = (2, 4)'
  std::vector<PivotPosition> pivots;
  ASSERT_TRUE(gaussJordan(MatrixView(a.data(), 2, 2), MatrixView(b.data(), 2, 1), &pivots));
  ASSERT_EQ(pivots.size(), 2u);
  EXPECT_EQ(pivots[0].row, 1);  // the 3
  EXPECT_EQ(pivots[0].column, 0);
  EXPECT_EQ(pivots[1].row, 1);  // then the 2, which the row swap moved to (1, 1)
  EXPECT_EQ(pivots[1].column, 1);
  // det = -6: A^-1 = [[1, -2], [-3, 0]] / -6.
  EXPECT_DOUBLE_EQ(a[0], -1.0 / 6.0);
  EXPECT_DOUBLE_EQ(a[1], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(a[2], 0.5);
  EXPECT_DOUBLE_EQ(a[3], 0.0);
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  EXPECT_DOUBLE_EQ(b[1], 1.0);
}

TEST_F(MatrixTest, GaussJordanTakesTheLastOfEqualEntries) {
  // Magnitudes 2, 2, 1, 2 in scanning order: the last 2, at (1, 1), is the first pivot.
  std::vector<double> a = {2, 2, 1, -2};
  std::vector<PivotPosition> pivots;
  // A right-hand side with zero columns has no elements, so a null pointer is acceptable and only
  // the inverse is formed.
  ASSERT_TRUE(gaussJordan(MatrixView(a.data(), 2, 2), MatrixView(nullptr, 2, 0), &pivots));
  ASSERT_EQ(pivots.size(), 2u);
  EXPECT_EQ(pivots[0].row, 1);
  EXPECT_EQ(pivots[0].column, 1);
  // An all-zero matrix still pivots on the last candidate of each step.
  std::vector<double> zero(4, 0.0);
  // A true result does not mean the matrix was invertible. The first step picks (1, 1), which
  // leaves (0, 0) as the sole candidate for the second.
  ASSERT_TRUE(gaussJordan(MatrixView(zero.data(), 2, 2), MatrixView(nullptr, 2, 0), &pivots));
  EXPECT_EQ(pivots[0].row, 1);
  EXPECT_EQ(pivots[0].column, 1);
  EXPECT_EQ(pivots[1].row, 0);
  EXPECT_EQ(pivots[1].column, 0);
}

TEST_F(MatrixTest, GaussJordanSolvesForEveryRightHandSide) {
  const int32_t n = 5, m = 3;
  std::vector<double> a = randomBlock(n, n);
  for (int32_t i = 0; i < n; ++i) a[i * n + i] += 3.0;
  // Both arguments are overwritten, so copies are needed for the check. This one is taken after
  // the diagonal shift, since it must equal the matrix actually solved.
  const std::vector<double> original = a;
  std::vector<double> b = randomBlock(n, m);
  const std::vector<double> rhs = b;
  ASSERT_TRUE(gaussJordan(MatrixView(a.data(), n, n), MatrixView(b.data(), n, m)));
  // A X = B and A A^-1 = I with the original A.
  const std::vector<double> ax = product(original, b, n, n, m);
  for (size_t k = 0; k < ax.size(); ++k) EXPECT_NEAR(ax[k], rhs[k], 1e-12);
  const std::vector<double> ainv = product(original, a, n, n, n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) EXPECT_NEAR(ainv[i * n + j], i == j ? 1.0 : 0.0, 1e-12);
}

TEST_F(MatrixTest, OrthonormalizeGivesOrthonormalQAndQRThatIsA) {
  const int32_t r = 6, c = 3;
  const std::vector<double> a = randomBlock(r, c);
  std::vector<double> q = a;
  // The 9s make sure the entries below R's diagonal are really written as zeros and not left as
  // they were.
  std::vector<double> rf(c * c, 9.0);
  ASSERT_TRUE(orthonormalize(MatrixView(q.data(), r, c), MatrixView(rf.data(), c, c)));
  for (int32_t i = 0; i < c; ++i) {
    for (int32_t j = 0; j < c; ++j) {
      double dot = 0.0;
      for (int32_t k = 0; k < r; ++k) dot += q[k * c + i] * q[k * c + j];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
      if (i > j) {
        EXPECT_EQ(rf[i * c + j], 0.0);
      }
    }
  }
  const std::vector<double> qr = product(q, rf, r, c, c);
  // q was replaced in place, so the comparison uses the untouched a.
  for (size_t k = 0; k < qr.size(); ++k) EXPECT_NEAR(qr[k], a[k], 1e-12);
}

// With A = QR, the solution is h = Q (R')^-1 t, since A'h = R'Q'Q (R')^-1 t = t. The solver takes
// R and Q, not A, so both must come from the same orthonormalize call.
TEST_F(MatrixTest, MinimumNormSolveSatisfiesItsEquationWithinTheColumnSpace) {
  const int32_t r = 6, c = 2;
  const std::vector<double> a = randomBlock(r, c);
  std::vector<double> q = a;
  std::vector<double> rf(c * c, 0.0);
  ASSERT_TRUE(orthonormalize(MatrixView(q.data(), r, c), MatrixView(rf.data(), c, c)));
  const std::vector<double> t = {0.7, -1.3};
  std::vector<double> h(r, 0.0);
  ASSERT_TRUE(minimumNormSolve(ConstMatrixView(rf.data(), c, c), ConstMatrixView(q.data(), r, c),
                               ConstVectorView(t.data(), c), VectorView(h.data(), r)));
  // A' h = t, up to the damping of R's inverse.
  for (int32_t j = 0; j < c; ++j) {
    double sum = 0.0;
    for (int32_t k = 0; k < r; ++k) sum += a[k * c + j] * h[k];
    // Looser than the projection check below: damping changes the coefficients of h and so A'h,
    // but h is still a combination of Q's columns.
    EXPECT_NEAR(sum, t[j], 1e-5);
  }
  // Minimum norm: h lies in the column space of A, so h = Q Q' h.
  std::vector<double> qth(c, 0.0);
  // First the coordinates of h along Q's columns, then the vector rebuilt from them; any part of h
  // outside the column space would be lost and show up as a difference.
  for (int32_t j = 0; j < c; ++j)
    for (int32_t k = 0; k < r; ++k) qth[j] += q[k * c + j] * h[k];
  for (int32_t k = 0; k < r; ++k) {
    double projected = 0.0;
    for (int32_t j = 0; j < c; ++j) projected += q[k * c + j] * qth[j];
    EXPECT_NEAR(projected, h[k], 1e-12);
  }
}

TEST_F(MatrixTest, MinimumNormSolveRefusesMismatchedSizes) {
  std::vector<double> rf = {1, 0, 0, 1};
  std::vector<double> q(6, 0.5);
  std::vector<double> t = {1, 2};
  std::vector<double> h(2, 4.0);
  // Q has three rows, so h would need three entries but has two.
  EXPECT_FALSE(minimumNormSolve(ConstMatrixView(rf.data(), 2, 2), ConstMatrixView(q.data(), 3, 2),
                                ConstVectorView(t.data(), 2), VectorView(h.data(), 2)));
  EXPECT_EQ(h, std::vector<double>(2, 4.0));
}

TEST_F(MatrixTest, ApplyActivationOfEveryKind) {
  std::vector<double> x = {0.5, -1.0};
  const MatrixView X(x.data(), 1, 2);
  applyActivation(X, kTanhActivation, 2.0);
  EXPECT_DOUBLE_EQ(x[0], std::tanh(1.0));
  EXPECT_DOUBLE_EQ(x[1], std::tanh(-2.0));
  // X points into x's buffer. Assigning a list of the same length reuses that storage; a longer
  // one could reallocate and leave X dangling.
  x = {0.5, -1.0};
  applyActivation(X, kLogisticActivation, 2.0);
  EXPECT_DOUBLE_EQ(x[0], 1.0 / (1.0 + std::exp(-1.0)));
  EXPECT_DOUBLE_EQ(x[1], 1.0 / (1.0 + std::exp(2.0)));
  x = {0.5, -1.0};
  applyActivation(X, kLinearActivation, 3.0);
  EXPECT_EQ(x, (std::vector<double>{1.5, -3.0}));
  x = {0.5, -1.0};
  applyActivation(X, kBiasActivation, 3.0);  // the slope is added
  EXPECT_EQ(x, (std::vector<double>{3.5, 2.0}));
  x = {0.5, -1.0};
  // The slope of 3 has no effect for this kind.
  applyActivation(X, kIdentityActivation, 3.0);
  EXPECT_EQ(x, (std::vector<double>{0.5, -1.0}));
}

TEST_F(MatrixTest, InvertActivationUndoesApplyInsideTheRanges) {
  const double s = 1.5;
  for (int32_t kind : {kTanhActivation, kLogisticActivation, kLinearActivation}) {
    // Pre-activations whose tanh lies in (-0.5, 1) and whose logistic lies in (0, 1).
    std::vector<double> z = {-0.3, -0.1, 0.0, 0.2, 0.9, 2.0};
    std::vector<double> x = z;
    applyActivation(MatrixView(x.data(), 2, 3), kind, s);
    invertActivation(MatrixView(x.data(), 2, 3), kind, s);
    for (size_t k = 0; k < z.size(); ++k) EXPECT_NEAR(x[k], z[k], 1e-12) << "kind " << kind;
  }
  std::vector<double> x = {0.25, -7.0};
  // Inverting this kind leaves the values as they are, although applying it adds the slope, which
  // is why it is not in the round-trip loop.
  invertActivation(MatrixView(x.data(), 1, 2), kBiasActivation, 3.0);
  EXPECT_EQ(x, (std::vector<double>{0.25, -7.0}));
}

TEST_F(MatrixTest, InvertActivationOfTanhAtOrBelowMinusOneHalfShiftsByTheTruncation) {
  // x = -0.8: c = trunc(-1.3) = -1, so 0.5 ln((1 - 0.8 + 1) / (1 + 0.8 - 1)) = 0.5 ln 1.5,
  // not atanh(-0.8).
  std::vector<double> x = {-0.8};
  // Subtracting c = -1 turns -0.8 into 0.2, so the result is atanh(0.2), about 0.203.
  invertActivation(MatrixView(x.data(), 1, 1), kTanhActivation, 1.0);
  EXPECT_NEAR(x[0], 0.5 * std::log(1.5), 1e-15);
}

// The slope parameter enters differently by kind. For tanh it is a factor only, with tanh taken of
// x itself; for the logistic it scales the exponent and does not multiply the result.
TEST_F(MatrixTest, ActivationSlopeOfEveryKind) {
  std::vector<double> x = {0.5, -1.0};
  std::vector<double> y(2, 0.0);
  const MatrixView X(x.data(), 1, 2);
  const MatrixView Y(y.data(), 1, 2);
  ASSERT_TRUE(activationSlope(X, Y, kTanhActivation, 2.0));
  EXPECT_DOUBLE_EQ(y[0], 2.0 * (1.0 - std::tanh(0.5) * std::tanh(0.5)));
  EXPECT_DOUBLE_EQ(y[1], 2.0 * (1.0 - std::tanh(-1.0) * std::tanh(-1.0)));
  EXPECT_EQ(x, (std::vector<double>{0.5, -1.0}));
  // Logistic: X becomes its activation, and Y (1 - x) x of it.
  ASSERT_TRUE(activationSlope(X, Y, kLogisticActivation, 2.0));
  const double l = 1.0 / (1.0 + std::exp(-1.0));
  EXPECT_DOUBLE_EQ(x[0], l);
  EXPECT_DOUBLE_EQ(y[0], (1.0 - l) * l);
  // The logistic call overwrote x, so the inputs are restored before the next kind.
  x = {0.5, -1.0};
  ASSERT_TRUE(activationSlope(X, Y, kLinearActivation, 2.0));
  EXPECT_EQ(y, (std::vector<double>{2.0, 2.0}));
  ASSERT_TRUE(activationSlope(X, Y, kBiasActivation, 2.0));
  EXPECT_EQ(y, (std::vector<double>{1.0, 1.0}));
  std::vector<double> shortY(1, 6.0);
  // Y must have X's shape; a 1 × 1 target for a 1 × 2 input is refused before anything is written.
  EXPECT_FALSE(activationSlope(X, MatrixView(shortY.data(), 1, 1), kLinearActivation, 2.0));
  EXPECT_EQ(shortY[0], 6.0);
}

}  // namespace
}  // namespace matrix
}  // namespace vesk
