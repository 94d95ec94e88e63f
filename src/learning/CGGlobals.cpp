#include "learning/CGGlobals.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "control/Control.h"
#include "core/Random.h"
#include "core/Soma.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"

namespace vesk {

CGGlobals::CGGlobals() = default;

CGGlobals::~CGGlobals() = default;

int32_t CGGlobals::mappedCount() const {
  if (control == nullptr || !control->weightMapCovers(weightValueCount)) return -1;
  return weightValueCount;
}

double CGGlobals::totalError() const {
  if (control == nullptr || control->criterion == nullptr) return 0.0;
  return control->exemplarCount * control->criterion->getTrainingCost();
}

void CGGlobals::evaluateGradient() {
  const int32_t n = mappedCount();
  const int32_t exemplars = control->exemplarCount;
  for (int32_t i = 0; i < n; ++i) {
    // Block b of the rule's dual holds weight l's accumulator at b * (forward weights) + l.
    const Gradient* rule = control->ruleAt(i);
    const Soma* dual = rule->dual();
    double sum = 0.0;
    if (dual != nullptr) {
      const int64_t stride = rule->forward()->weightCount;
      const int64_t l = control->weightColumns[i].local;
      const int32_t blocks = rule->blockCount();
      for (int32_t b = 0; b < blocks; ++b) {
        const int64_t at = b * stride + l;
        if (at >= dual->weightCount) break;
        sum += dual->weights[at];
      }
    }
    // Without exemplars there is nothing to average: no gradient.
    gradient[i] = exemplars > 0 ? sum / exemplars : 0.0;
  }
}

void CGGlobals::clearAccumulators() {
  if (control == nullptr) return;
  for (Gradient* rule : control->learningRules) {
    Soma* dual = rule->dual();
    if (dual == nullptr || dual->weights == nullptr) continue;
    std::fill(dual->weights, dual->weights + dual->weightCount, 0.0);
  }
}

void CGGlobals::saveBase() {
  const int32_t n = mappedCount();
  for (int32_t i = 0; i < n; ++i) baseWeight[i] = control->weightAt(i);
}

void CGGlobals::restoreBase() {
  const int32_t n = mappedCount();
  for (int32_t i = 0; i < n; ++i) control->weightAt(i) = baseWeight[i];
}

void CGGlobals::restartAlongGradient() {
  restartPeriod = 0;
  const int32_t n = mappedCount();
  for (int32_t i = 0; i < n; ++i) {
    ++restartPeriod;
    direction[i] = baseGradient[i] = gradient[i];
  }
}

void CGGlobals::releaseState() {
  savedWeight.reset();
  baseWeight.reset();
  gradient.reset();
  direction.reset();
  baseGradient.reset();
  curvatureVector.reset();
  weightValueCount = 0;
  savedWeightFilled = false;
  stepValuesFilled = false;
}

void CGGlobals::attachControl(StaticControl* c) {
  LearningGlobals::attachControl(c);
  firstStep = 0;
  lambda = 0.01;
  lambdaBar = 0.0;
  currentError = 0.0;
  baseError = 1e10;
  sigmaZero = 0.0001;
  curvature = 0.0;
  lastStepSucceeded = 0;
  trialPending = 0;
  weightsSaved = 0;
  restartPeriod = 0;
  lastStepEpoch = 0;
  passCompleted = 0;
}

void CGGlobals::requestReset() {
  for (int32_t i = 0; i < weightValueCount; ++i) {
    curvatureVector[i] = 0.0;
    direction[i] = 0.0;
    baseGradient[i] = 0.0;
  }
}

void CGGlobals::prepare(int32_t learningFlag) {
  const int32_t n = control != nullptr ? control->totalWeightCount : 0;
  // The per-weight values are sized by the first set-up that learns; until then a set-up that
  // does not learn keeps the arrays as they are (none after a file was read).
  if (n != weightValueCount && learningFlag != 0) {
    // All six arrays exist before the old ones go.
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    std::unique_ptr<double[]> fresh[6];
    for (auto& values : fresh) values.reset(new double[count]());
    savedWeight = std::move(fresh[0]);
    baseWeight = std::move(fresh[1]);
    gradient = std::move(fresh[2]);
    direction = std::move(fresh[3]);
    baseGradient = std::move(fresh[4]);
    curvatureVector = std::move(fresh[5]);
    weightValueCount = n;
    savedWeightFilled = false;
    stepValuesFilled = false;
  }
  // A pass step from here would move every weight to alpha × direction + baseWeight: without the
  // run's own base point and direction that is 0. Start the method as at its first step instead.
  if (!stepValuesFilled) {
    initialized = 0;
    stepValuesFilled = true;
  }
  if (weightsSaved) {
    // Only a copy made here can be put back; the flag alone (from a file) has no values behind it.
    const int32_t mapped = mappedCount();
    if (savedWeightFilled) {
      for (int32_t i = 0; i < mapped; ++i) control->weightAt(i) = savedWeight[i];
    }
    weightsSaved = 0;
  }
  seedRandom(1);
}

void CGGlobals::afterUpdate() {
  if (!trialPending) return;
  if (control != nullptr && control->criterion != nullptr) {
    control->criterion->epochCost(0);
    double x = totalError();
    if (x < 0.0) x = 1e10;
    if (baseError <= x) control->criterion->reportBest();
  }
  trialPending = 0;
}

void CGGlobals::passDone(int32_t) {
  const int32_t n = mappedCount();
  if (initialized && firstStep == 0 && n >= 0) {
    currentError = totalError();
    if (lastStepSucceeded) {
      // s = (r(w) - r(w + σp)) / σ ≈ H p, from the gradient at the nearby point; without a
      // direction there is no nearby point (σ = 0) and no estimate.
      curvature = 0.0;
      evaluateGradient();
      for (int32_t i = 0; i < n; ++i) {
        curvatureVector[i] = sigma != 0.0 ? (baseGradient[i] - gradient[i]) / sigma : 0.0;
        curvature += direction[i] * curvatureVector[i];
      }
    }
    double p = 0.0;
    for (int32_t i = 0; i < n; ++i) p += direction[i] * direction[i];
    directionSlope = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      curvatureVector[i] += (lambda - lambdaBar) * direction[i];
      directionSlope += direction[i] * baseGradient[i];
    }
    curvature += (lambda - lambdaBar) * p;
    // Negative curvature: raise λ until the Hessian estimate is positive definite along p. With
    // p = 0 the curvature is 0, never negative, so P divides only when it is non-zero.
    if (curvature < 0.0 && p > 0.0) {
      for (int32_t i = 0; i < n; ++i) {
        curvatureVector[i] += (lambda - 2.0 * curvature / p) * direction[i];
      }
      const double raised = 2.0 * (lambda - curvature / p);
      curvature = lambda * p - curvature;
      lambdaBar = raised;
      lambda = raised;
    }
    // Zero curvature (only with a zero direction): no step, the trial point is the base point.
    alpha = curvature != 0.0 ? directionSlope / curvature : 0.0;
    for (int32_t i = 0; i < n; ++i) control->weightAt(i) = alpha * direction[i] + baseWeight[i];
    trialPending = 1;
  }
  clearAccumulators();
  passCompleted = 1;
  firstStep = 0;
}

void CGGlobals::epochDone() {
  if (control == nullptr || !control->learning || !passCompleted) return;
  const int32_t n = mappedCount();
  if (firstStep == 0 && n >= 0) {
    lastStepEpoch = control->epoch;
    currentError = totalError();
    if (!initialized) {
      // The first step of the method: along the gradient.
      attachControl(control);
      requestReset();
      lastStepSucceeded = 1;
      initialized = 1;
      evaluateGradient();
      currentError = totalError();
      restartAlongGradient();
    } else if (lambda > 1e6) {
      // Stuck: start again along a fixed direction from slightly jittered weights.
      attachControl(control);
      requestReset();
      lastStepSucceeded = 1;
      initialized = 1;
      restartPeriod = 0;
      currentError = totalError();
      for (int32_t i = 0; i < n; ++i) {
        ++restartPeriod;
        direction[i] = baseGradient[i] = restartPeriod * 0.01;
        double& w = control->weightAt(i);
        w += (drawRandom() / 32767.0 - 0.5) * w * 0.01;
      }
    } else {
      // Δ compares the error reduction of the trial step with the one its quadratic model
      // predicts; a step that had no slope or no length predicted nothing and counts as Δ = 0.
      double slope = 0.0;
      for (int32_t i = 0; i < n; ++i) slope += direction[i] * baseGradient[i];
      const double delta =
          slope != 0.0 && alpha != 0.0 ? 2.0 * (baseError - currentError) / slope / alpha : 0.0;
      if (delta >= 0.0) {
        lambdaBar = 0.0;
        evaluateGradient();
        if (restartPeriod != 0 && lastStepEpoch % restartPeriod != 0 && directionSlope != 0.0) {
          // The new direction: the new gradient plus β times the old direction.
          double squared = 0.0;
          double crossed = 0.0;
          for (int32_t i = 0; i < n; ++i) {
            squared += gradient[i] * gradient[i];
            crossed += gradient[i] * baseGradient[i];
          }
          const double beta = (squared - crossed) / directionSlope;
          for (int32_t i = 0; i < n; ++i) {
            direction[i] = gradient[i] + beta * direction[i];
            baseGradient[i] = gradient[i];
          }
        } else {
          restartAlongGradient();
        }
        if (delta >= 0.75) lambda *= 0.5;
        lastStepSucceeded = 1;
      } else {
        lambdaBar = lambda;
        lastStepSucceeded = 0;
        restoreBase();
      }
      if (delta < 0.25) lambda *= 4.0;
    }
    if (lastStepSucceeded) {
      double p = 0.0;
      for (int32_t i = 0; i < n; ++i) p += direction[i] * direction[i];
      sigma = p > 0.0 ? sigmaZero / std::sqrt(p) : 0.0;
      baseError = currentError;
    }
    // The next pass evaluates the gradient at base + σ p.
    saveBase();
    for (int32_t i = 0; i < n; ++i) control->weightAt(i) = sigma * direction[i] + baseWeight[i];
  }
  clearAccumulators();
  passCompleted = 0;
}

void CGGlobals::writeBlock(WeightWriter& file) const {
  for (double value : {sigmaZero, lambda, lambdaBar, sigma, currentError, curvature, baseError}) {
    file.putReal(value);
    file.put("\n");
  }
  for (int32_t value : {trialPending, lastStepSucceeded, initialized, lastStepEpoch, firstStep,
                        weightsSaved, restartPeriod}) {
    file.putInt(value);
    file.put("\n");
  }
}

void CGGlobals::readBlock(WeightReader& file) {
  for (double* value :
       {&sigmaZero, &lambda, &lambdaBar, &sigma, &currentError, &curvature, &baseError}) {
    if (!file.requireReal(*value)) return;
  }
  for (int32_t* value : {&trialPending, &lastStepSucceeded, &initialized, &lastStepEpoch,
                         &firstStep, &weightsSaved, &restartPeriod}) {
    if (!file.requireInt(*value)) return;
  }
  stepValuesFilled = false;
}

}  // namespace vesk
