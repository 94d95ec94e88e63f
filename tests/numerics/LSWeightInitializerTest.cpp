#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Random.h"
#include "numerics/Elementary.h"
#include "numerics/LSWeightInitializer.h"

namespace vesk {
namespace {

using matrix::ConstMatrixView;
using matrix::ConstVectorView;
using matrix::MatrixView;
using matrix::VectorView;

// Weights of a one-hidden-layer network in the synapses' layout.
struct Weights {
  std::vector<double> hidden;        // I × H, w[h * I + i]
  std::vector<double> hiddenBiases;  // H
  std::vector<double> output;        // H × O, w[o * H + h]
  std::vector<double> outputBiases;  // O
};

class LSWeightInitializerTest : public ::testing::Test {
 protected:
  void SetUp() override { seedRandom(11); }

  static double draw(double range) { return drawRandom() * (2.0 * range / 32767.0) - range; }
  static std::vector<double> drawVector(size_t n, double range) {
    std::vector<double> v(n);
    for (double& x : v) x = draw(range);
    return v;
  }
  static Weights drawWeights(int32_t I, int32_t H, int32_t O, double range) {
    return {drawVector(I * H, range), drawVector(H, range), drawVector(H * O, range),
            drawVector(O, range)};
  }

  // The teacher network's outputs, written out independently of the initializer with the same
  // order of sums: tanh hidden layer with slope 1, linear output layer with slope 1.
  static std::vector<double> teacherOutputs(const std::vector<double>& x, int32_t N, int32_t I,
                                            int32_t H, int32_t O, const Weights& w) {
    std::vector<double> y(N * O);
    std::vector<double> a(H);
    for (int32_t n = 0; n < N; ++n) {
      for (int32_t h = 0; h < H; ++h) {
        double z = 0.0;
        for (int32_t i = 0; i < I; ++i) z += x[n * I + i] * w.hidden[h * I + i];
        a[h] = elementary::tanh(z + w.hiddenBiases[h]);
      }
      for (int32_t o = 0; o < O; ++o) {
        double u = 0.0;
        for (int32_t h = 0; h < H; ++h) u += a[h] * w.output[o * H + h];
        y[n * O + o] = u + w.outputBiases[o];
      }
    }
    return y;
  }

  // An initializer of a tanh-hidden, linear-output network holding the block (x, d) and w.
  static std::unique_ptr<LSWeightInitializer> make(const std::vector<double>& x,
                                                   const std::vector<double>& d, int32_t N,
                                                   int32_t I, int32_t H, int32_t O,
                                                   const Weights& w) {
    auto init = std::make_unique<LSWeightInitializer>(N, I, O, H);
    EXPECT_TRUE(init->setInputs(ConstMatrixView(x.data(), N, I)));
    EXPECT_TRUE(init->setDesired(ConstMatrixView(d.data(), N, O)));
    init->setHiddenActivation(kTanhActivation, 1.0);
    init->setOutputActivation(kLinearActivation, 1.0);
    EXPECT_TRUE(init->setHiddenWeights(ConstVectorView(w.hidden.data(), w.hidden.size())));
    EXPECT_TRUE(
        init->setHiddenBiases(ConstVectorView(w.hiddenBiases.data(), w.hiddenBiases.size())));
    EXPECT_TRUE(init->setOutputWeights(ConstVectorView(w.output.data(), w.output.size())));
    EXPECT_TRUE(
        init->setOutputBiases(ConstVectorView(w.outputBiases.data(), w.outputBiases.size())));
    return init;
  }

  static bool run(LSWeightInitializer& init, Weights& w) {
    return init.run(VectorView(w.hidden.data(), w.hidden.size()),
                    VectorView(w.output.data(), w.output.size()),
                    VectorView(w.hiddenBiases.data(), w.hiddenBiases.size()),
                    VectorView(w.outputBiases.data(), w.outputBiases.size()));
  }
};

TEST_F(LSWeightInitializerTest, RunLowersTheErrorFromARandomStart) {
  // O = 1 < H takes the minimum-norm hidden targets, O = H = 2 the least-squares ones.
  for (int32_t O : {1, 2}) {
    const int32_t N = 60, I = 3, H = O == 1 ? 4 : 2;
    const Weights teacher = drawWeights(I, H, O, 1.5);
    const std::vector<double> x = drawVector(N * I, 1.0);
    const std::vector<double> d = teacherOutputs(x, N, I, H, O, teacher);
    const Weights start = drawWeights(I, H, O, 0.5);
    auto init = make(x, d, N, I, H, O, start);
    const double before = init->currentError();
    Weights best = start;
    ASSERT_TRUE(run(*init, best));
    // The returned weights, evaluated by a fresh initializer, fit the teacher's outputs better.
    const double after = make(x, d, N, I, H, O, best)->currentError();
    EXPECT_GT(before, 0.2) << "O = " << O;  // the start is far from the teacher
    EXPECT_LT(after, 0.5 * before) << "O = " << O;
    EXPECT_NE(best.hidden, start.hidden);
    EXPECT_NE(best.output, start.output);
  }
}

TEST_F(LSWeightInitializerTest, ExactInitialWeightsAreKept) {
  const int32_t N = 40, I = 3, H = 4, O = 1;
  const Weights teacher = drawWeights(I, H, O, 1.5);
  const std::vector<double> x = drawVector(N * I, 1.0);
  const std::vector<double> d = teacherOutputs(x, N, I, H, O, teacher);
  auto init = make(x, d, N, I, H, O, teacher);
  ASSERT_EQ(init->currentError(), 0.0);
  Weights best = teacher;
  ASSERT_TRUE(run(*init, best));
  // No iteration reaches an error of exactly 0, so the caller's arrays keep the exact weights
  // although the working weights have moved.
  EXPECT_EQ(best.hidden, teacher.hidden);
  EXPECT_EQ(best.hiddenBiases, teacher.hiddenBiases);
  EXPECT_EQ(best.output, teacher.output);
  EXPECT_EQ(best.outputBiases, teacher.outputBiases);
  std::vector<double> initial = teacher.hidden;
  initial.insert(initial.end(), teacher.hiddenBiases.begin(), teacher.hiddenBiases.end());
  EXPECT_NE(init->workingHiddenWeights(), initial);
  EXPECT_GT(init->currentError(), 0.0);
}

TEST_F(LSWeightInitializerTest, WithOneOutputTheHiddenTargetsAreProportionalToTheOutputWeights) {
  const int32_t N = 5, I = 2, H = 4, O = 1;
  LSWeightInitializer init(N, I, O, H);
  const std::vector<double> v = {0.5, -1.0, 2.0, 0.25};
  ASSERT_TRUE(init.setOutputWeights(ConstVectorView(v.data(), H)));
  const std::vector<double> t = {1.0, -0.5, 0.0, 2.0, 0.3};
  std::vector<double> a(N * H, 9.0);
  ASSERT_TRUE(init.hiddenTargets(ConstMatrixView(t.data(), N, O), MatrixView(a.data(), N, H)));
  // |v|^2 = 0.25 + 1 + 4 + 0.0625 = 5.3125; the minimum-norm solution of a . v = t is
  // a = t v / |v|^2 (up to the damping of R's inverse).
  for (int32_t n = 0; n < N; ++n) {
    for (int32_t h = 0; h < H; ++h) {
      EXPECT_NEAR(a[n * H + h], t[n] * v[h] / 5.3125, 1e-6) << n << ", " << h;
    }
  }
}

TEST_F(LSWeightInitializerTest, WithAsManyOutputsAsHiddenTheTargetsSolveTheLeastSquaresProblem) {
  const int32_t N = 6, I = 1, H = 2, O = 3;
  LSWeightInitializer init(N, I, O, H);
  const std::vector<double> w2 = drawVector(H * O, 1.0);  // V[h][o] = w2[o * H + h]
  ASSERT_TRUE(init.setOutputWeights(ConstVectorView(w2.data(), H * O)));
  const std::vector<double> t = drawVector(N * O, 1.0);
  std::vector<double> a(N * H, 0.0);
  ASSERT_TRUE(init.hiddenTargets(ConstMatrixView(t.data(), N, O), MatrixView(a.data(), N, H)));
  // Damped normal equations of min |A V - T|: A (V V' + 1e-6 I) = T V', that is
  // (A V - T) V' + 1e-6 A = 0.
  for (int32_t n = 0; n < N; ++n) {
    for (int32_t h = 0; h < H; ++h) {
      double g = 0.0;
      for (int32_t o = 0; o < O; ++o) {
        double r = -t[n * O + o];
        for (int32_t k = 0; k < H; ++k) r += a[n * H + k] * w2[o * H + k];
        g += r * w2[o * H + h];
      }
      EXPECT_NEAR(g + 1e-6 * a[n * H + h], 0.0, 1e-12);
    }
  }
}

TEST_F(LSWeightInitializerTest, FitLayerRecoversAnExactLinearLayerInItsLayout) {
  // Targets T[n][e] = sum_i X[n][i] w[e * k + i] + w[k * m + e] are met exactly, whatever the
  // slope weighting; the logistic kind also shows that the fit uses the targets themselves.
  const int32_t N = 20, k = 3, m = 2;
  const std::vector<double> truth = {0.5, -1.0, 0.25, 2.0, 0.0, -0.75, 0.1, -0.2};
  const std::vector<double> x = drawVector(N * k, 1.0);
  std::vector<double> t(N * m);
  for (int32_t n = 0; n < N; ++n) {
    for (int32_t e = 0; e < m; ++e) {
      double z = 0.0;
      for (int32_t i = 0; i < k; ++i) z += x[n * k + i] * truth[e * k + i];
      t[n * m + e] = z + truth[k * m + e];
    }
  }
  for (int32_t kind : {kLinearActivation, kTanhActivation, kLogisticActivation, kBiasActivation}) {
    std::vector<double> w(truth.size(), 5.0);
    const std::vector<double> targets = t;
    ASSERT_TRUE(LSWeightInitializer::fitLayer(ConstMatrixView(x.data(), N, k),
                                              ConstMatrixView(targets.data(), N, m), kind, 1.0,
                                              VectorView(w.data(), w.size())));
    EXPECT_EQ(targets, t);
    // The damping term weighs more against the small logistic slopes: 1e-4 leaves room for it.
    for (size_t j = 0; j < w.size(); ++j) EXPECT_NEAR(w[j], truth[j], 1e-4) << "kind " << kind;
  }
  std::vector<double> shortW(truth.size() - 1, 5.0);
  EXPECT_FALSE(LSWeightInitializer::fitLayer(ConstMatrixView(x.data(), N, k),
                                             ConstMatrixView(t.data(), N, m), kLinearActivation,
                                             1.0, VectorView(shortW.data(), shortW.size())));
  EXPECT_EQ(shortW, std::vector<double>(truth.size() - 1, 5.0));
}

// The inverse of tanh and of the logistic as invertActivation writes it, evaluated here on its
// own: c is x - 0.5 truncated toward zero, 0 wherever the formula is the inverse.
double inverseFormula(double x, int32_t kind, double s) {
  const double c = std::trunc(x - 0.5);
  if (kind == kTanhActivation)
    return 0.5 * elementary::logarithm((1.0 + x - c) / (1.0 - x + c)) / s;
  return elementary::logarithm((x - c) / (1.0 - x + c)) / s;
}

std::vector<double> invertedTargets(std::vector<double> targets, int32_t kind, double s) {
  LSWeightInitializer::invertTargets(MatrixView(targets.data(), 1, targets.size()), kind, s);
  return targets;
}

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// How many targets invertTargets inverts to other bits than the formula (the first one named).
::testing::AssertionResult matchesTheFormula(const std::vector<double>& targets, int32_t kind,
                                             double s) {
  const std::vector<double> inverse = invertedTargets(targets, kind, s);
  size_t mismatches = 0;
  std::string first;
  for (size_t k = 0; k < targets.size(); ++k) {
    const double expected = inverseFormula(targets[k], kind, s);
    if (!std::isfinite(expected)) {
      return ::testing::AssertionFailure() << "the formula is not finite at " << targets[k];
    }
    if (bitsOf(inverse[k]) == bitsOf(expected)) continue;
    if (mismatches++ == 0) first = testing::PrintToString(targets[k]);
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << mismatches << " of " << targets.size() << " targets differ, the first " << first;
}

TEST_F(LSWeightInitializerTest, InvertTargetsUseTheFormulaBitForBitWhereItInverts) {
  const double below1 = std::nextafter(1.0, 0.0);
  std::vector<double> tanhTargets = {-0.5 + 0x1p-53, -0.25, -0.0, 0.0, 0.3, 0.5, 0.9,
                                     1.0 - 1e-7,     below1};
  // Negative targets above -0.5, where odd symmetry rounds differently in the last bits.
  for (int k = 1; k <= 1352; ++k) tanhTargets.push_back(-0.5 + 0.5 * k / 1353.0);
  std::vector<double> logisticTargets = {
      std::numeric_limits<double>::denorm_min(), 1e-300, 1e-7, 0.25, 0.5, 0.75, 1.0 - 1e-9, below1};
  for (int k = 1; k <= 1000; ++k) logisticTargets.push_back(k / 1001.0);
  for (const double s : {1.0, 2.0}) {
    EXPECT_TRUE(matchesTheFormula(tanhTargets, kTanhActivation, s)) << "tanh, slope " << s;
    EXPECT_TRUE(matchesTheFormula(logisticTargets, kLogisticActivation, s))
        << "logistic, slope " << s;
  }
}

TEST_F(LSWeightInitializerTest, InvertTargetsMendTheLowerTanhBranchAndTheEnds) {
  const double inf = std::numeric_limits<double>::infinity();
  const double below1 = std::nextafter(1.0, 0.0);
  const double s = 2.0;
  // Where the formula truncates (from -0.5 + 2^-54 down) a tanh target is minus the inverse of
  // its magnitude, and tanh maps it back onto the target.
  const std::vector<double> lower = {-0.5 + 0x1p-54, -0.5, -0.8, -0.99, -below1};
  const std::vector<double> lowerInverse = invertedTargets(lower, kTanhActivation, s);
  for (size_t k = 0; k < lower.size(); ++k) {
    EXPECT_EQ(lowerInverse[k], -inverseFormula(-lower[k], kTanhActivation, s)) << lower[k];
    EXPECT_NEAR(std::tanh(s * lowerInverse[k]), lower[k], 1e-15) << lower[k];
  }
  // At an end and beyond it, the nearest reachable target: finite, and beyond every other one.
  const double tanhEnd = inverseFormula(below1, kTanhActivation, s);  // atanh(1 - 2^-53) / 2
  EXPECT_NEAR(tanhEnd, 0.5 * std::log(0x1p54 - 1.0) / s, 1e-12);
  EXPECT_EQ(invertedTargets({1.0, 1.5, inf, -1.0, -1.5, -inf}, kTanhActivation, s),
            (std::vector<double>{tanhEnd, tanhEnd, tanhEnd, -tanhEnd, -tanhEnd, -tanhEnd}));
  const double logisticTop = inverseFormula(below1, kLogisticActivation, s);
  const double logisticBottom =
      inverseFormula(std::numeric_limits<double>::denorm_min(), kLogisticActivation, s);
  EXPECT_NEAR(logisticBottom, -1074.0 * std::log(2.0) / s, 1e-9);  // ln(2^-1074) / s
  EXPECT_EQ(invertedTargets({1.0, 1.6, inf, 0.0, -0.0, -0.3, -0.6, -inf}, kLogisticActivation, s),
            (std::vector<double>{logisticTop, logisticTop, logisticTop, logisticBottom,
                                 logisticBottom, logisticBottom, logisticBottom, logisticBottom}));
  // Over targets in increasing order the inverse is finite and never decreases.
  const std::vector<double> ordered = {-inf,
                                       -2.0,
                                       -1.0,
                                       -below1,
                                       -0.9,
                                       -0.5 - 0x1p-53,
                                       -0.5,
                                       -0.5 + 0x1p-54,
                                       -0.5 + 0x1p-53,
                                       -0.4,
                                       0.0,
                                       1e-300,
                                       0.5,
                                       below1,
                                       1.0,
                                       2.0,
                                       inf};
  for (const int32_t kind : {kTanhActivation, kLogisticActivation}) {
    const std::vector<double> inverse = invertedTargets(ordered, kind, s);
    for (size_t k = 0; k < inverse.size(); ++k) {
      EXPECT_TRUE(std::isfinite(inverse[k])) << kind << " " << ordered[k];
      if (k > 0) {
        EXPECT_LE(inverse[k - 1], inverse[k]) << kind << " " << ordered[k];
      }
    }
  }
  EXPECT_TRUE(std::isnan(invertedTargets({std::nan("")}, kTanhActivation, s)[0]));
}

TEST_F(LSWeightInitializerTest, MismatchedArraysAreRefusedAndLeftAlone) {
  const int32_t N = 4, I = 2, H = 3, O = 1;
  LSWeightInitializer init(N, I, O, H);
  std::vector<double> wrong(5, 7.0);
  EXPECT_FALSE(init.setHiddenWeights(ConstVectorView(wrong.data(), 5)));
  EXPECT_FALSE(init.setOutputBiases(ConstVectorView(wrong.data(), 2)));
  EXPECT_FALSE(init.setInputs(ConstMatrixView(wrong.data(), N, 1)));
  EXPECT_FALSE(init.setDesired(ConstMatrixView(nullptr, N, O)));
  std::vector<double> hidden(I * H, 1.0), hiddenBiases(H, 1.0), output(H * O, 1.0);
  EXPECT_FALSE(init.run(VectorView(hidden.data(), I * H), VectorView(output.data(), H * O),
                        VectorView(hiddenBiases.data(), H), VectorView(wrong.data(), 5)));
  EXPECT_EQ(hidden, std::vector<double>(I * H, 1.0));
  EXPECT_EQ(wrong, std::vector<double>(5, 7.0));
  EXPECT_EQ(init.workingHiddenWeights(), std::vector<double>((I + 1) * H, 0.0));
}

}  // namespace
}  // namespace vesk
