// The reference limit: this library's one network written as a single hand-fused loop, with no
// components, no virtual calls and no allocation per exemplar. It performs exactly the design's
// arithmetic in the design's order (Laguerre taps, W x summed input by input, tanh, the biased
// output; the criterion, the backward sweep with its gradient sums and the momentum step every
// 200 exemplars), so the benchmark checks it against the library's own results. It lives in the
// benchmark only.
#pragma once

#include <vector>

#include "BenchData.h"

namespace vesk::bench {

class FusedNetwork {
 public:
  explicit FusedNetwork(const NetworkWeights& weights);

  // Responses for rows exemplars of 44 inputs (the memory carries on from call to call).
  void recall(int rows, const double* inputs, double* outputs);
  // One training epoch: normalization from the block, then for every exemplar the forward
  // sweep, the cost, the backward sweep, and every 200th exemplar the momentum step. Returns the
  // epoch's mean cost.
  double trainEpoch(int rows, const double* inputs, const double* desired);
  // The input search: iterations forward and backward sweeps, each moving result by 0.1 times
  // the error that reached the inputs. The gradient sums are left as they were.
  void searchInput(const double* start, double desired, int iterations, double* result);

  NetworkWeights weights() const;

 private:
  double forward(const double* raw);
  void backward(double error);
  void update();
  void computeNormalization(int rows, const double* inputs, const double* desired);

  int taps_;
  int length_;  // 44 * taps values per frame
  // Parameters and their sqrt(1 - mu * mu).
  std::vector<double> mu_, root_, w1_, b1_, w2_;
  double b2_;
  // Memory: this cycle's taps and the previous cycle's; the hidden outputs of this cycle.
  std::vector<double> current_, previous_;
  double hidden_[kHidden];
  // Backward: the errors of this step's taps and the carry of the previous step.
  std::vector<double> tapErrors_, carry_;
  // Gradient sums and velocities, in the layout of the parameters.
  std::vector<double> gMu_, gW1_, gB1_, gW2_, vMu_, vW1_, vB1_, vW2_;
  double gB2_ = 0.0, vB2_ = 0.0;
  // Normalization, off until the first training epoch computes it.
  bool normalized_ = false;
  std::vector<double> inScale_, inOffset_;
  double outScale_ = 1.0, outOffset_ = 0.0;
  double costSum_ = 0.0;
};

}  // namespace vesk::bench
