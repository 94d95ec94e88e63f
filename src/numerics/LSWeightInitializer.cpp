#include "numerics/LSWeightInitializer.h"

#include <algorithm>
#include <cmath>

namespace vesk {

using matrix::ConstMatrixView;
using matrix::ConstVectorView;
using matrix::MatrixView;
using matrix::VectorView;

namespace {

constexpr int32_t kIterations = 9;

size_t count(int32_t a, int32_t b) { return static_cast<size_t>(a) * static_cast<size_t>(b); }

// Copies a caller's vector of exactly expected values into target; false for any other size.
bool copyIn(ConstVectorView source, size_t expected, double* target) {
  if (source.size < 0 || static_cast<size_t>(source.size) != expected ||
      (source.data == nullptr && expected != 0)) {
    return false;
  }
  std::copy_n(source.data, expected, target);
  return true;
}

// Copies a caller's rows × columns block into target; false for a block of any other size.
bool copyIn(ConstMatrixView source, int32_t rows, int32_t columns, std::vector<double>& target) {
  if (source.rows != rows || source.columns != columns ||
      (source.data == nullptr && !target.empty())) {
    return false;
  }
  std::copy_n(source.data, target.size(), target.data());
  return true;
}

bool fits(VectorView v, size_t expected) {
  return v.size >= 0 && static_cast<size_t>(v.size) == expected &&
         (v.data != nullptr || expected == 0);
}

// The c × c identity, as the error weighting.
std::vector<double> identity(int32_t c) {
  std::vector<double> w(count(c, c), 0.0);
  for (int32_t i = 0; i < c; ++i) w[count(i, c) + i] = 1.0;
  return w;
}

}  // namespace

LSWeightInitializer::LSWeightInitializer(int32_t exemplars, int32_t inputCount, int32_t outputCount,
                                         int32_t hiddenCount)
    : N(std::max(exemplars, 0)),
      I(std::max(inputCount, 0)),
      O(std::max(outputCount, 0)),
      H(std::max(hiddenCount, 0)),
      inputs(count(N, I), 0.0),
      desired(count(N, O), 0.0),
      hiddenWeights(count(I, H) + H, 0.0),
      outputWeights(count(H, O) + O, 0.0) {}

bool LSWeightInitializer::setDesired(ConstMatrixView block) { return copyIn(block, N, O, desired); }

bool LSWeightInitializer::setInputs(ConstMatrixView block) { return copyIn(block, N, I, inputs); }

bool LSWeightInitializer::setHiddenWeights(ConstVectorView weights) {
  return copyIn(weights, count(I, H), hiddenWeights.data());
}

bool LSWeightInitializer::setHiddenBiases(ConstVectorView biases) {
  return copyIn(biases, count(H, 1), hiddenWeights.data() + count(I, H));
}

bool LSWeightInitializer::setOutputWeights(ConstVectorView weights) {
  return copyIn(weights, count(H, O), outputWeights.data());
}

bool LSWeightInitializer::setOutputBiases(ConstVectorView biases) {
  return copyIn(biases, count(O, 1), outputWeights.data() + count(H, O));
}

void LSWeightInitializer::setHiddenActivation(int32_t kind, double slope) {
  hiddenKind = kind;
  hiddenSlope = slope;
}

void LSWeightInitializer::setOutputActivation(int32_t kind, double slope) {
  outputKind = kind;
  outputSlope = slope;
}

bool LSWeightInitializer::forwardPass(MatrixView a, MatrixView y) const {
  if (a.rows != N || a.columns != H || y.rows != N || y.columns != O ||
      (a.data == nullptr && count(N, H) != 0) || (y.data == nullptr && count(N, O) != 0)) {
    return false;
  }
  const double* w1 = hiddenWeights.data();
  const double* w2 = outputWeights.data();
  for (int32_t n = 0; n < N; ++n) {
    // z[n][h] = sum_i inputs[n][i] w1[h * I + i] + w1[I * H + h]
    const double* x = inputs.data() + count(n, I);
    for (int32_t h = 0; h < H; ++h) {
      double sum = 0.0;
      for (int32_t i = 0; i < I; ++i) sum += x[i] * w1[count(h, I) + i];
      a.at(n, h) = sum + w1[count(I, H) + h];
    }
  }
  matrix::applyActivation(a, hiddenKind, hiddenSlope);
  for (int32_t n = 0; n < N; ++n) {
    // u[n][o] = sum_h a[n][h] w2[o * H + h] + w2[H * O + o]
    for (int32_t o = 0; o < O; ++o) {
      double sum = 0.0;
      for (int32_t h = 0; h < H; ++h) sum += a.at(n, h) * w2[count(o, H) + h];
      y.at(n, o) = sum + w2[count(H, O) + o];
    }
  }
  matrix::applyActivation(y, outputKind, outputSlope);
  return true;
}

double LSWeightInitializer::forwardError(MatrixView a, MatrixView y) const {
  forwardPass(a, y);
  const std::vector<double> w = identity(O);
  return matrix::relativeSquaredError(y, ConstMatrixView(desired.data(), N, O),
                                      ConstMatrixView(w.data(), O, O));
}

double LSWeightInitializer::currentError() const {
  std::vector<double> a(count(N, H));
  std::vector<double> y(count(N, O));
  return forwardError(MatrixView(a.data(), N, H), MatrixView(y.data(), N, O));
}

bool LSWeightInitializer::hiddenTargets(ConstMatrixView T, MatrixView A) const {
  if (T.rows != N || T.columns != O || A.rows != N || A.columns != H ||
      (T.data == nullptr && count(N, O) != 0) || (A.data == nullptr && count(N, H) != 0)) {
    return false;
  }
  // V[h][o] = w2[o * H + h]: the output weights as an H × O matrix.
  std::vector<double> v(count(H, O));
  const MatrixView V(v.data(), H, O);
  for (int32_t h = 0; h < H; ++h) {
    for (int32_t o = 0; o < O; ++o) V.at(h, o) = outputWeights[count(o, H) + h];
  }
  if (O < H) {
    // Fewer equations than unknowns: per exemplar the minimum-norm a with V' a = t.
    std::vector<double> r(count(O, O), 0.0);
    const MatrixView R(r.data(), O, O);
    matrix::orthonormalize(V, R);
    for (int32_t n = 0; n < N; ++n) {
      matrix::minimumNormSolve(R, V, ConstVectorView(T.row(n), O), VectorView(A.row(n), H));
    }
    return true;
  }
  // A = T V' (V V' + damping I)^-1, the least-squares solution of A V = T.
  std::vector<double> vt(count(O, H));
  std::vector<double> tvt(count(N, H));
  std::vector<double> vvt(count(H, H));
  std::vector<double> inverse(count(H, H));
  const MatrixView Vt(vt.data(), O, H);
  const MatrixView TVt(tvt.data(), N, H);
  const MatrixView VVt(vvt.data(), H, H);
  const MatrixView Inverse(inverse.data(), H, H);
  matrix::transpose(V, Vt);
  matrix::multiply(T, Vt, TVt);
  matrix::multiply(V, Vt, VVt);
  matrix::invert(VVt, Inverse);
  return matrix::multiply(TVt, Inverse, A);
}

bool LSWeightInitializer::fitLayer(ConstMatrixView X, ConstMatrixView T, int32_t kind, double slope,
                                   VectorView w) {
  const int32_t n = X.rows;
  const int32_t k = X.columns;
  const int32_t m = T.columns;
  if (n < 0 || k < 0 || m < 0 || T.rows != n || (X.data == nullptr && count(n, k) != 0) ||
      (T.data == nullptr && count(n, m) != 0) || !fits(w, count(k, m) + m)) {
    return false;
  }
  // Slopes at the targets; computed on a copy, since the logistic kind overwrites its argument.
  std::vector<double> targets(T.data, T.data + count(n, m));
  std::vector<double> slopes(count(n, m));
  matrix::activationSlope(MatrixView(targets.data(), n, m), MatrixView(slopes.data(), n, m), kind,
                          slope);

  // Unknown (e, i) at e * k + i, bias of e at k * m + e. The error weighting across elements is
  // the identity, so only the blocks of e = f are filled; the rest of M stays 0.
  const int32_t p = w.size;  // (k + 1) * m
  std::vector<double> mData(count(p, p), 0.0);
  std::vector<double> q(static_cast<size_t>(p), 0.0);
  const MatrixView M(mData.data(), p, p);
  for (int32_t e = 0; e < m; ++e) {
    const int32_t bias = k * m + e;
    for (int32_t r = 0; r < n; ++r) {
      const double s = slopes[count(r, m) + e];
      const double ss = s * s;
      const double* x = X.row(r);
      const double t = T.at(r, e);
      for (int32_t i = 0; i < k; ++i) {
        const int32_t row = e * k + i;
        for (int32_t j = 0; j < k; ++j) M.at(row, e * k + j) += ss * x[i] * x[j];
        M.at(row, bias) += ss * x[i];
        M.at(bias, row) += ss * x[i];
        q[row] += ss * x[i] * t;
      }
      M.at(bias, bias) += ss;
      q[bias] += ss * t;
    }
  }
  // w = (M + damping I)^-1 q
  std::vector<double> inverse(count(p, p));
  const MatrixView Minv(inverse.data(), p, p);
  matrix::invert(M, Minv);
  return matrix::matrixTimesVector(ConstVectorView(q.data(), p), Minv, w);
}

void LSWeightInitializer::invertTargets(MatrixView targets, int32_t kind, double slope) {
  if (kind != kTanhActivation && kind != kLogisticActivation) {
    matrix::invertActivation(targets, kind, slope);
    return;
  }
  if (targets.rows < 0 || targets.columns < 0 || targets.data == nullptr) return;
  // The targets the activation reaches lie in the open range (lowest, 1). invertActivation
  // inverts every one of them exactly except the tanh targets for which its truncation of
  // x - 0.5 is not 0 (x - 0.5 rounds to -1: from -0.5 + 2^-54 down), which land on a wrong
  // branch; at the ends and beyond them it gives infinities, NaNs or wrong values.
  const double lowest = kind == kTanhActivation ? -1.0 : 0.0;
  const double insideLowest = std::nextafter(lowest, 1.0);
  const double insideHighest = std::nextafter(1.0, 0.0);
  const size_t size = count(targets.rows, targets.columns);
  for (size_t idx = 0; idx < size; ++idx) {
    double& x = targets.data[idx];
    // A target at or beyond an end stands for the reachable target nearest that end, so the
    // inverse stays finite and keeps its order (a NaN target stays NaN).
    double value = std::min(std::max(x, insideLowest), insideHighest);
    // tanh is odd: a target that the formula would truncate is inverted through its magnitude,
    // where the formula is exact.
    const bool mirrored = kind == kTanhActivation && value - 0.5 <= -1.0;
    if (mirrored) value = -value;
    matrix::invertActivation(MatrixView(&value, 1, 1), kind, slope);
    x = mirrored ? -value : value;
  }
}

bool LSWeightInitializer::run(VectorView bestHiddenWeights, VectorView bestOutputWeights,
                              VectorView bestHiddenBiases, VectorView bestOutputBiases) {
  if (!fits(bestHiddenWeights, count(I, H)) || !fits(bestOutputWeights, count(H, O)) ||
      !fits(bestHiddenBiases, count(H, 1)) || !fits(bestOutputBiases, count(O, 1))) {
    return false;
  }
  std::vector<double> aData(count(N, H));
  std::vector<double> yData(count(N, O));
  std::vector<double> gData(desired);
  std::vector<double> tData(count(N, O));
  std::vector<double> zData(count(N, H));
  const MatrixView a(aData.data(), N, H);
  const MatrixView y(yData.data(), N, O);
  const MatrixView G(gData.data(), N, O);
  const MatrixView T(tData.data(), N, O);
  const MatrixView Z(zData.data(), N, H);
  const ConstMatrixView X(inputs.data(), N, I);
  const VectorView w1(hiddenWeights.data(), static_cast<int32_t>(hiddenWeights.size()));
  const VectorView w2(outputWeights.data(), static_cast<int32_t>(outputWeights.size()));

  double bestError = forwardError(a, y);
  // Output pre-activation targets, once.
  invertTargets(G, outputKind, outputSlope);
  for (int32_t iteration = 0; iteration < kIterations; ++iteration) {
    // Hidden targets: the hidden activities that the current output weights map onto G.
    for (int32_t n = 0; n < N; ++n) {
      for (int32_t o = 0; o < O; ++o) T.at(n, o) = G.at(n, o) - outputWeights[count(H, O) + o];
    }
    hiddenTargets(T, Z);
    invertTargets(Z, hiddenKind, hiddenSlope);
    fitLayer(X, Z, hiddenKind, hiddenSlope, w1);
    forwardPass(a, y);
    fitLayer(a, G, outputKind, outputSlope, w2);
    const double error = forwardError(a, y);
    if (std::fabs(error) <= std::fabs(bestError)) {
      std::copy_n(hiddenWeights.data(), count(I, H), bestHiddenWeights.data);
      std::copy_n(hiddenWeights.data() + count(I, H), H, bestHiddenBiases.data);
      std::copy_n(outputWeights.data(), count(H, O), bestOutputWeights.data);
      std::copy_n(outputWeights.data() + count(H, O), O, bestOutputBiases.data);
      bestError = error;
    }
  }
  return true;
}

}  // namespace vesk
