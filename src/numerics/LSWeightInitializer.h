// Least-squares weight initializer for a network of one hidden layer: instead of gradient steps it
// alternates linear least-squares fits of the output layer and the hidden layer, each in its
// layer's pre-activation space, and keeps the weights of the best iteration. It owns copies of
// the training block and of the weights; the control runs it at most once, before the first
// epoch, when least-squares initialization is enabled and supplied with data.
#pragma once

#include <cstdint>
#include <vector>

#include "numerics/Matrix.h"

namespace vesk {

class LSWeightInitializer final {
 public:
  // N exemplars of I inputs and O desired outputs, H hidden elements (negative sizes count as 0).
  // Inputs, desired values and weights start at 0.
  LSWeightInitializer(int32_t exemplars, int32_t inputCount, int32_t outputCount,
                      int32_t hiddenCount);

  // Copy the caller's block (N × O and N × I); a block of another size is ignored (false).
  bool setDesired(matrix::ConstMatrixView desired);
  bool setInputs(matrix::ConstMatrixView inputs);

  // Copy initial weights in the synapses' layout, one row per receiving element: hidden weights
  // w[h * I + i] (I × H values), hidden biases (H), output weights w[o * H + h] (H × O), output
  // biases (O). An array of another size is ignored (false).
  bool setHiddenWeights(matrix::ConstVectorView weights);
  bool setHiddenBiases(matrix::ConstVectorView biases);
  bool setOutputWeights(matrix::ConstVectorView weights);
  bool setOutputBiases(matrix::ConstVectorView biases);

  // ActivationKind (as the axons report it) and slope of each layer.
  void setHiddenActivation(int32_t kind, double slope);
  void setOutputActivation(int32_t kind, double slope);

  // Nine alternating fits from the weights set above; copies the weights of every iteration whose
  // error is at most the best so far (starting with the initial weights' error) into the four
  // arrays, which keep their content when no iteration gets there. Arrays of the wrong sizes are
  // refused (false) before any work.
  bool run(matrix::VectorView bestHiddenWeights, matrix::VectorView bestOutputWeights,
           matrix::VectorView bestHiddenBiases, matrix::VectorView bestOutputBiases);

  // The steps of run, usable on their own.

  // Forward pass with the current working weights: hidden activity (N × H) and outputs (N × O).
  bool forwardPass(matrix::MatrixView hiddenActivity, matrix::MatrixView outputs) const;
  // Relative squared error of the current working weights' outputs against the desired block.
  double currentError() const;
  // Hidden activities A (N × H) with A V = T for output pre-activation targets T (N × O) less the
  // output biases, V the current output weights as an H × O matrix: the minimum-norm solution
  // when O < H, the damped least-squares solution otherwise.
  bool hiddenTargets(matrix::ConstMatrixView targets, matrix::MatrixView hidden) const;
  // Fits the layer weights w ((k + 1) × m: w[e * k + i], then the biases at k * m + e) so that
  // X (N × k) maps onto the pre-activation targets T (N × m), each term weighted by the square of
  // the activation's slope at its target.
  static bool fitLayer(matrix::ConstMatrixView X, matrix::ConstMatrixView T, int32_t kind,
                       double slope, matrix::VectorView w);
  // invertActivation wherever it inverts the activation. Elsewhere, for tanh and logistic: a
  // target at or beyond an end of the activation's open range is inverted as the reachable
  // target nearest that end, and a tanh target at or below about -0.5 as minus the inverse of
  // its magnitude. Every result is finite, except that a NaN target stays NaN.
  static void invertTargets(matrix::MatrixView targets, int32_t kind, double slope);

  // The working weights: (I + 1) × H hidden values, then (H + 1) × O output values.
  const std::vector<double>& workingHiddenWeights() const { return hiddenWeights; }
  const std::vector<double>& workingOutputWeights() const { return outputWeights; }

 private:
  // Forward pass into the given buffers; returns the relative squared error against desired.
  double forwardError(matrix::MatrixView hiddenActivity, matrix::MatrixView outputs) const;

  int32_t N, I, O, H;
  std::vector<double> inputs;   // N × I, inputs[n * I + i]
  std::vector<double> desired;  // N × O, desired[n * O + o]
  // w1[h * I + i]: input i to hidden h; w1[I * H + h]: bias of hidden h.
  std::vector<double> hiddenWeights;
  // w2[o * H + h]: hidden h to output o; w2[H * O + o]: bias of output o.
  std::vector<double> outputWeights;
  int32_t hiddenKind = kTanhActivation;
  double hiddenSlope = 1.0;
  int32_t outputKind = kLinearActivation;
  double outputSlope = 1.0;
};

}  // namespace vesk
