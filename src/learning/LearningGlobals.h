// Second-order learning states. A StaticControl owns at most one LearningGlobals, created from its
// learning method (1 conjugate gradient, 2 Levenberg-Marquardt), and calls its operations at fixed
// points of the training loop. The state reaches every weight of the network and every gradient
// accumulator through the control's weight map (totalWeightCount columns, channelRows rows).
// LMGlobals is the Levenberg-Marquardt method (K. Levenberg 1944, D. W. Marquardt 1963, as applied
// to network training by M. T. Hagan and M. B. Menhaj 1994); CGGlobals, in CGGlobals.h, is the
// scaled conjugate gradient.
#pragma once

#include <cstdint>
#include <memory>

#include "core/WeightText.h"

namespace vesk {

class StaticControl;

class LearningGlobals {
 public:
  virtual ~LearningGlobals();

  // ---- Virtual operations, in slot order. ----
  // After the backward steps of every exemplar.
  virtual void exemplarDone();
  // At the end of every epoch.
  virtual void epochDone();
  // Never called.
  virtual void reserved();
  // Before the state is dropped: frees every array.
  virtual void releaseState();
  // Before the control deletes the state: releaseState.
  virtual void release();
  // Right after creation: stores the control.
  virtual void attachControl(StaticControl* control);
  // After the learning rules' updates.
  virtual void afterUpdate();
  // Between passes of one epoch: firstStep = 0.
  virtual void passDone(int32_t pass);
  // After the control rebuilt its weight map: sizes the state.
  virtual void prepare(int32_t learningFlag);
  // Right after creation: marks the state for reset.
  virtual void requestReset();
  // When an update interval is complete, before the learning rules' updates: firstStep = 0.
  virtual void beforeUpdate();

  StaticControl* control = nullptr;  // non-owning
  int32_t firstStep = 1;
  int32_t initialized = 0;
  int32_t passCompleted = 0;
};

// Levenberg-Marquardt: with N weights and K error channels, it sums JᵀJ over the exemplars of an
// update interval and then solves (Σ JᵀJ + μ I) Δw = Jᵀe, judging each step by the training cost:
// a rise returns to the last accepted state and multiplies μ by 10 (at most kMaxDamping), a fall
// keeps the step and divides μ by 10 (at least kMinDamping).
class LMGlobals final : public LearningGlobals {
 public:
  // Cap on μ: a step that keeps raising the cost ends up as a short gradient step.
  static constexpr double kMaxDamping = 1e10;
  // Floor on μ: after convergence every step costs the same and is accepted; without a floor μ
  // falls to 0, which ×10 no longer raises, and every later step solves an undamped system.
  static constexpr double kMinDamping = 1e-20;
  // Most weights a state is held for: four N x N matrices of doubles, 128 MiB here, beside the
  // 3 K x N channel arrays. A weight file that selects the method for a larger network, or whose
  // block is larger, is refused before anything is allocated for it.
  static constexpr int32_t kMaxWeightCount = 2048;

  LMGlobals();
  ~LMGlobals() override;

  // Accumulates the exemplar's Jacobian rows and their products.
  void exemplarDone() override;
  // Frees every array; both counts 0, weightsSwapped and savedValid 0.
  void releaseState() override;
  // Stores the control, requests a reset and takes the control's initial damping.
  void attachControl(StaticControl* control) override;
  // Sizes the arrays to the control's weight map and resets the state when asked. Without the
  // learning flag a state not sized for the map is left as it is: nothing is allocated for it
  // before a set-up that learns.
  void prepare(int32_t learningFlag) override;
  void requestReset() override;
  // The Levenberg-Marquardt step (weights changed only while the control is learning).
  void beforeUpdate() override;

  // Allocates every array, zero-filled, for stateWeightCount and stateChannelCount when none is
  // allocated yet.
  void allocateState();
  // Takes every stored scalar and array of another state (a copy read from a weight file). The new
  // arrays are allocated before anything here changes.
  void copyStoredState(const LMGlobals& stored);
  // The state's block of the control's weight-file section.
  void writeBlock(WeightWriter& file) const;
  // Reads a block written by writeBlock into this state, which must hold no arrays yet. False,
  // with nothing allocated, when the sizes are negative or describe more values than the rest of
  // the text can hold.
  bool readBlock(WeightReader& file);

  // ---- State: row-major matrices, m[i * N + j]; channel matrices c[k * N + i]. ----
  std::unique_ptr<double[]> exemplarProducts;      // N x N: JᵀJ of the latest exemplar
  std::unique_ptr<double[]> savedHessian;          // N x N: hessian at the last accepted step
  std::unique_ptr<double[]> hessian;               // N x N: Σ JᵀJ over the current interval
  std::unique_ptr<double[]> inverse;               // N x N: inverse of hessian + μ I
  std::unique_ptr<double[]> stepVector;            // N: weight change of the latest step
  std::unique_ptr<double[]> gradientVector;        // N: summed accumulators of the latest step
  std::unique_ptr<double[]> savedWeights;          // N: weights at the last accepted step
  std::unique_ptr<double[]> savedAccumulators;     // K x N: accumulators at the last accepted step
  std::unique_ptr<double[]> previousAccumulators;  // K x N: accumulators after the last exemplar
  std::unique_ptr<double[]> jacobian;              // K x N: Jacobian rows of the latest exemplar
  double initialMu = 0.01;
  double mu = 0.01;
  double referenceCost = 9999.9;
  int32_t stateWeightCount = 0;
  int32_t stateChannelCount = 0;
  int32_t resetRequested = 0;
  int32_t weightsSwapped = 0;
  int32_t savedValid = 0;

 private:
  // Fresh zero-filled weight arrays (N x N and N) and channel arrays (K x N).
  struct WeightArrays;
  struct ChannelArrays;
  static WeightArrays allocateWeightArrays(int32_t n);
  static ChannelArrays allocateChannelArrays(int32_t k, int32_t n);
  void install(WeightArrays& arrays);
  void install(ChannelArrays& arrays);
  // Exchanges every live weight with its savedWeights entry.
  void swapWeights();

  // Scratch of the inversion, sized with the N arrays.
  std::unique_ptr<double[]> rowScale;
  std::unique_ptr<int32_t[]> pivotRows;
  std::unique_ptr<double[]> column;
};

}  // namespace vesk
