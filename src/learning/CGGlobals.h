// Scaled conjugate gradient (M. F. Møller, "A scaled conjugate gradient algorithm for fast
// supervised learning", Neural Networks 6, 1993): a search direction over every weight of the
// network, the curvature along it estimated from two gradient evaluations a small distance apart,
// a step length from that estimate and a damping λ, and every step judged by comparing the total
// error before and after it. The control creates it for learning method 1; the pass step runs
// between the two passes of an epoch and the epoch step at its end. The six per-weight values live
// here, one array each, indexed by the weight's column in the control's weight map.
#pragma once

#include <cstdint>
#include <memory>

#include "core/WeightText.h"
#include "learning/LearningGlobals.h"

namespace vesk {

class CGGlobals final : public LearningGlobals {
 public:
  CGGlobals();
  ~CGGlobals() override;

  // Judges the trial step and starts the next one (only while learning, after a pass step).
  void epochDone() override;
  // Frees the per-weight values.
  void releaseState() override;
  // Stores the control and starts the scalars afresh.
  void attachControl(StaticControl* control) override;
  // After an update: a trial that did not lower the error makes the epoch report its best costs.
  void afterUpdate() override;
  // Estimates the curvature along the direction and moves to the trial point.
  void passDone(int32_t pass) override;
  // Sizes the per-weight values, returns to saved weights, and seeds the generator with 1. A
  // method that says it has started but holds no base point and direction of its own starts again.
  void prepare(int32_t learningFlag) override;
  // Clears the curvature vector, the direction and the base gradient.
  void requestReset() override;

  // The scalars of the control's weight-file section: seven reals, then seven integers. What the
  // per-weight values held no longer belongs to the scalars read.
  void writeBlock(WeightWriter& file) const;
  void readBlock(WeightReader& file);

  double lambda = 0.0;
  double lambdaBar = 0.0;
  double currentError = 0.0;
  double baseError = 0.0;
  double sigmaZero = 0.0;
  double sigma = 0.0;
  double alpha = 0.0;
  double directionSlope = 0.0;
  double curvature = 0.0;
  int32_t lastStepSucceeded = 0;
  int32_t trialPending = 0;
  int32_t weightsSaved = 0;
  int32_t restartPeriod = 0;
  int32_t lastStepEpoch = 0;

  // ---- Per-weight values, weightValueCount entries each. ----
  std::unique_ptr<double[]> savedWeight;
  std::unique_ptr<double[]> baseWeight;
  std::unique_ptr<double[]> gradient;
  std::unique_ptr<double[]> direction;
  std::unique_ptr<double[]> baseGradient;
  std::unique_ptr<double[]> curvatureVector;
  int32_t weightValueCount = 0;
  // savedWeight holds a copy this object made of the weights (a flag read from a file has none).
  bool savedWeightFilled = false;
  // The other five arrays belong to the scalars: a block read from a file brings the scalars
  // alone, and fresh arrays hold zeros.
  bool stepValuesFilled = false;

 private:
  // The weights the arrays can address: those of the map that they are sized for.
  int32_t mappedCount() const;
  // E: the exemplar count per epoch times the criterion's training cost.
  double totalError() const;
  // gradient(i) = Σ over the blocks of weight i's accumulators / exemplars per epoch.
  void evaluateGradient();
  void clearAccumulators();
  void saveBase();
  void restoreBase();
  // direction = baseGradient = gradient, restartPeriod = N.
  void restartAlongGradient();
};

}  // namespace vesk
