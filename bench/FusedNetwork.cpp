#include "FusedNetwork.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/ExtendedPrecision.h"
#include "network/DesignConstants.h"
#include "numerics/Elementary.h"

namespace vesk::bench {

namespace {

// Coefficients are kept at the 16 significant digits a weight file stores.
double atFilePrecision(double value) {
  if (!std::isfinite(value)) return value;
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 15);
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

void mapRange(double min, double max, double lo, double hi, double& scale, double& offset) {
  if (min - max == 0.0) {
    scale = 1.0;
    offset = hi - max;
  } else {
    scale = (hi - lo) / (max - min);
    offset = hi - scale * max;
  }
  scale = atFilePrecision(scale);
  offset = atFilePrecision(offset);
}

void range(const double* block, int rows, int width, int c, double& min, double& max) {
  min = max = block[c];
  for (int r = 1; r < rows; ++r) {
    const double v = block[static_cast<std::size_t>(r) * width + c];
    if (v < min) {
      min = v;
    } else if (v > max) {
      max = v;
    }
  }
}

// v = m * v + c * g in extended precision, w += v, g = 0, for n weights.
void momentumStep(double momentum, double stepSize, int n, double* w, double* g, double* v) {
  const ExtendedPrecisionScope extended;
  extendedProductSums(momentum, v, stepSize / static_cast<double>(design::kExemplarsPerUpdate), g,
                      n);
  for (int i = 0; i < n; ++i) {
    w[i] = w[i] + v[i];
    g[i] = 0.0;
  }
}

void keepFinite(double* w, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(w[i])) w[i] = 0.0;
  }
}

// e[i] = sum over j of w[j * n + i] * eh[j], added in j order from 0.0, and
// g[j * n + i] += eh[j] * x[i]; the arrays are distinct.
void firstLayerBackward(const double* eh, const double* __restrict w, const double* __restrict x,
                        int n, double* __restrict e, double* __restrict g) {
  const double e0 = eh[0], e1 = eh[1], e2 = eh[2], e3 = eh[3], e4 = eh[4];
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    double sum = w[i] * e0 + 0.0;
    g[i] = e0 * xi + g[i];
    sum = w[n + i] * e1 + sum;
    g[n + i] = e1 * xi + g[n + i];
    sum = w[2 * n + i] * e2 + sum;
    g[2 * n + i] = e2 * xi + g[2 * n + i];
    sum = w[3 * n + i] * e3 + sum;
    g[3 * n + i] = e3 * xi + g[3 * n + i];
    sum = w[4 * n + i] * e4 + sum;
    g[4 * n + i] = e4 * xi + g[4 * n + i];
    e[i] = sum;
  }
}

}  // namespace

FusedNetwork::FusedNetwork(const NetworkWeights& weights)
    : taps_(weights.taps),
      length_(kInputs * weights.taps),
      mu_(weights.mu),
      root_(kInputs),
      w1_(weights.w1),
      b1_(weights.b1),
      w2_(weights.w2),
      b2_(weights.b2),
      current_(static_cast<std::size_t>(length_)),
      previous_(static_cast<std::size_t>(length_)),
      hidden_(),
      tapErrors_(static_cast<std::size_t>(length_)),
      carry_(static_cast<std::size_t>(length_)),
      gMu_(kInputs),
      gW1_(w1_.size()),
      gB1_(kHidden),
      gW2_(kHidden),
      vMu_(kInputs),
      vW1_(w1_.size()),
      vB1_(kHidden),
      vW2_(kHidden),
      inScale_(kInputs),
      inOffset_(kInputs) {
  for (int i = 0; i < kInputs; ++i) root_[i] = std::sqrt(1.0 - mu_[i] * mu_[i]);
}

double FusedNetwork::forward(const double* raw) {
  const int n = kInputs;
  const int length = length_;
  std::swap(current_, previous_);
  double* x = current_.data();
  const double* p = previous_.data();
  // Laguerre memory, x[k * 44 + i]: tap k of channel i; the channels side by side, tap by tap.
  for (int i = 0; i < n; ++i) {
    double u = raw[i];
    if (normalized_) u = u * inScale_[i] + inOffset_[i];
    const double value = u * root_[i];
    x[i] = mu_[i] * p[i] + value;
  }
  for (int k = 1; k < taps_; ++k) {
    double* xk = x + k * n;
    const double* pk = p + k * n;
    for (int i = 0; i < n; ++i) xk[i] = mu_[i] * pk[i] + pk[i - n] - mu_[i] * xk[i - n];
  }
  // Hidden sums, w1[j * length + i] from value i to element j, each summed in input order.
  const double* w0 = w1_.data();
  const double* w1 = w0 + length;
  const double* w2 = w1 + length;
  const double* w3 = w2 + length;
  const double* w4 = w3 + length;
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
  for (int i = 0; i < length; ++i) {
    const double xi = x[i];
    s0 = w0[i] * xi + s0;
    s1 = w1[i] * xi + s1;
    s2 = w2[i] * xi + s2;
    s3 = w3[i] * xi + s3;
    s4 = w4[i] * xi + s4;
  }
  hidden_[0] = s0 + b1_[0];
  hidden_[1] = s1 + b1_[1];
  hidden_[2] = s2 + b1_[2];
  hidden_[3] = s3 + b1_[3];
  hidden_[4] = s4 + b1_[4];
  // The library's own tangent: the loop reproduces its bits.
  vesk::elementary::tanhInPlace(hidden_, kHidden);
  double out = 0.0;
  for (int j = 0; j < kHidden; ++j) out = w2_[j] * hidden_[j] + out;
  return out + b2_;
}

void FusedNetwork::backward(double error) {
  const int n = kInputs;
  const int length = length_;
  // Output element: its bias gradient, then W2^T e into the hidden errors and the W2 gradient.
  const double eo = 0.0 + error;
  gB2_ = gB2_ + eo;
  double eh[kHidden];
  for (int j = 0; j < kHidden; ++j) {
    eh[j] = w2_[j] * eo + 0.0;
    gW2_[j] = eo * hidden_[j] + gW2_[j];
  }
  // Hidden elements: the tanh derivative with its offset, and the bias gradient.
  for (int j = 0; j < kHidden; ++j) {
    const double y = hidden_[j];
    eh[j] = ((1.0 - y * y) + design::kHiddenDerivativeOffset) * eh[j];
    gB1_[j] = gB1_[j] + eh[j];
  }
  // First layer: W1^T e into the tap errors (summed over the elements in order, in a register)
  // and the W1 gradient, in one pass over the tap values.
  firstLayerBackward(eh, w1_.data(), current_.data(), length, tapErrors_.data(), gW1_.data());
  const double* x = current_.data();
  double* e = tapErrors_.data();
  // Laguerre memory backwards, from the last tap to tap 0, with the carry of the previous step;
  // the channels side by side.
  const double* t = carry_.data();
  double* gMu = gMu_.data();
  for (int k = taps_ - 1; k >= 1; --k) {
    double* em = e + k * n;
    const double* tm = t + k * n;
    const double* xm = x + k * n;
    for (int i = 0; i < n; ++i) em[i] = mu_[i] * tm[i] + em[i];
    for (int i = 0; i < n; ++i) em[i - n] = tm[i] - mu_[i] * em[i] + em[i - n];
    for (int i = 0; i < n; ++i) gMu[i] = tm[i] * xm[i] - em[i] * xm[i - n] + gMu[i];
  }
  for (int i = 0; i < n; ++i) {
    const double s = root_[i];
    e[i] = e[i] + mu_[i] * t[i] / s;
    e[i] = s * e[i];
    gMu[i] = gMu[i] + x[i] * t[i] / s;
  }
  // This step's errors become the next step's carry; only tap 0 is carried over a sweep.
  std::swap(tapErrors_, carry_);
  std::fill(carry_.begin() + n, carry_.end(), 0.0);
}

void FusedNetwork::update() {
  momentumStep(design::kInputAxonMomentum, design::kInputAxonStepSize, kInputs, mu_.data(),
               gMu_.data(), vMu_.data());
  for (int i = 0; i < kInputs; ++i) {
    mu_[i] = std::clamp(mu_[i], -0.99, 0.99);
    if (!std::isfinite(mu_[i])) mu_[i] = 0.0;
    root_[i] = std::sqrt(1.0 - mu_[i] * mu_[i]);
  }
  momentumStep(design::kHidden1SynapseMomentum, design::kHidden1SynapseStepSize,
               static_cast<int>(w1_.size()), w1_.data(), gW1_.data(), vW1_.data());
  keepFinite(w1_.data(), static_cast<int>(w1_.size()));
  momentumStep(design::kHidden1AxonMomentum, design::kHidden1AxonStepSize, kHidden, b1_.data(),
               gB1_.data(), vB1_.data());
  keepFinite(b1_.data(), kHidden);
  momentumStep(design::kOutputSynapseMomentum, design::kOutputSynapseStepSize, kHidden, w2_.data(),
               gW2_.data(), vW2_.data());
  keepFinite(w2_.data(), kHidden);
  momentumStep(design::kOutputAxonMomentum, design::kOutputAxonStepSize, 1, &b2_, &gB2_, &vB2_);
  keepFinite(&b2_, 1);
}

void FusedNetwork::computeNormalization(int rows, const double* inputs, const double* desired) {
  const double lo = -0.9, hi = 0.9;
  // Every channel's range in one pass over the rows, each channel's values in row order.
  double min[kInputs], max[kInputs];
  for (int c = 0; c < kInputs; ++c) min[c] = max[c] = inputs[c];
  for (int r = 1; r < rows; ++r) {
    const double* row = inputs + static_cast<std::size_t>(r) * kInputs;
    for (int c = 0; c < kInputs; ++c) {
      if (row[c] < min[c]) {
        min[c] = row[c];
      } else if (row[c] > max[c]) {
        max[c] = row[c];
      }
    }
  }
  for (int c = 0; c < kInputs; ++c) mapRange(min[c], max[c], lo, hi, inScale_[c], inOffset_[c]);
  double outMin, outMax;
  range(desired, rows, 1, 0, outMin, outMax);
  mapRange(outMin, outMax, lo, hi, outScale_, outOffset_);
  normalized_ = true;
}

void FusedNetwork::recall(int rows, const double* inputs, double* outputs) {
  for (int r = 0; r < rows; ++r) {
    const double out = forward(inputs + static_cast<std::size_t>(r) * kInputs);
    outputs[r] = normalized_ ? (out - outOffset_) / outScale_ : out;
  }
}

double FusedNetwork::trainEpoch(int rows, const double* inputs, const double* desired) {
  computeNormalization(rows, inputs, desired);
  costSum_ = 0.0;
  int counter = 0;
  for (int r = 0; r < rows; ++r) {
    const double out = forward(inputs + static_cast<std::size_t>(r) * kInputs);
    const double d = desired[r] * outScale_ + outOffset_;
    const double error = d - out;
    costSum_ += 0.0 + 0.5 * error * error;
    backward(error);
    if (++counter >= design::kExemplarsPerUpdate) {
      update();
      counter = 0;
    }
  }
  return rows > 0 ? costSum_ / rows : 0.0;
}

void FusedNetwork::searchInput(const double* start, double desired, int iterations,
                               double* result) {
  const std::vector<double> sums[] = {gMu_, gW1_, gB1_, gW2_};
  const double sumB2 = gB2_;
  std::copy(start, start + kInputs, result);
  const double d = normalized_ ? desired * outScale_ + outOffset_ : desired;
  for (int k = 0; k < iterations; ++k) {
    const double out = forward(result);
    backward(d - out);
    // The error that reached input i is tap 0 of the errors just computed.
    for (int i = 0; i < kInputs; ++i) result[i] += design::kInputSearchGain * carry_[i];
  }
  gMu_ = sums[0];
  gW1_ = sums[1];
  gB1_ = sums[2];
  gW2_ = sums[3];
  gB2_ = sumB2;
}

NetworkWeights FusedNetwork::weights() const {
  NetworkWeights w;
  w.taps = taps_;
  w.mu = mu_;
  w.w1 = w1_;
  w.b1 = b1_;
  w.w2 = w2_;
  w.b2 = b2_;
  return w;
}

}  // namespace vesk::bench
