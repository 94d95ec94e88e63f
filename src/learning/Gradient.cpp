#include "learning/Gradient.h"

#include <algorithm>
#include <cmath>

#include "control/Control.h"
#include "core/ExtendedPrecision.h"
#include "core/Soma.h"
#include "network/WeightFileSchema.h"

namespace vesk {

// ---- Gradient ----

Gradient::~Gradient() = default;

void Gradient::release() {
  if (controlLink != nullptr) controlLink->removeLearningRule(this);
  Engine::release();
}

void Gradient::attachToControl() {
  Engine::attachToControl();
  if (controlLink != nullptr) controlLink->learningRules.push_back(this);
}

void Gradient::setRuleWeightCount(int32_t n) { ruleWeightCount = std::max(n, 1); }

double Gradient::getStepSize() const { return 1.0; }

void Gradient::runStarted() {}

double Gradient::getMomentum() const { return 0.5; }

void Gradient::syncWithDual() {
  if (dualComponent == nullptr) {
    setRuleWeightCount(0);
  } else if (dualComponent->weightCount != ruleWeightCount) {
    setRuleWeightCount(dualComponent->weightCount);
  }
}

int32_t Gradient::hasSection() const { return 1; }

void Gradient::readSection(WeightReader& file, uint16_t version) {
  syncWithDual();
  readBody(file, version);
}

void Gradient::readBody(WeightReader&, uint16_t) {}

void Gradient::writeSection(WeightWriter& file) {
  writeBody(file);
  file.put("\n");
}

void Gradient::writeBody(WeightWriter&) {}

void Gradient::restart() { clearRule(); }

void Gradient::setMomentum(double) {}

void Gradient::setStepSize(double) {}

void Gradient::setPerWeightStepSizes(int32_t) {}

double* Gradient::stepSizeFor(int32_t) { return &scratchStepSize; }

void Gradient::setUpdateDivisor(int32_t) {}

void Gradient::update(Soma*) {}

void Gradient::clearRule() {
  if (dualComponent == nullptr || dualComponent->weights == nullptr) return;
  double* g = dualComponent->weights;
  for (int32_t k = 0; k < dualComponent->weightCount; ++k) g[k] = 0.0;
}

void Gradient::attachDual(Soma* dual) {
  dualComponent = dual;
  syncWithDual();
}

void Gradient::attachForward(Soma* forward) { forwardComponent = forward; }

void Gradient::applyUpdate(Soma* forward) {
  update(forward);
  if (forward != nullptr) forward->sanitizeWeights();
}

int32_t Gradient::blockCount() const {
  if (dualComponent == nullptr || forwardComponent == nullptr) return 1;
  if (forwardComponent->activityLength <= 0) return 1;
  return dualComponent->peCount / forwardComponent->activityLength;
}

// ---- Step ----

void Step::release() {
  stepSizes.reset();
  stepSizeCount = 0;
  Gradient::release();
}

void Step::setRuleWeightCount(int32_t n) {
  const int32_t count = std::max(n, 1);
  const int32_t entries = perWeightStepSizes != 0 ? count : 1;
  // Allocate before anything changes, so a failed allocation leaves the rule as it was.
  std::unique_ptr<double[]> fresh(new double[entries]);
  Gradient::setRuleWeightCount(n);
  stepSizes = std::move(fresh);
  stepSizeCount = entries;
  setStepSize(stepSize);
}

double Step::getStepSize() const { return stepSize; }

int32_t Step::hasSection() const { return 0; }

void Step::setStepSize(double size) {
  stepSize = size;
  for (int32_t k = 0; k < stepSizeCount; ++k) stepSizes[k] = size;
}

void Step::setPerWeightStepSizes(int32_t perWeight) {
  perWeightStepSizes = perWeight;
  setRuleWeightCount(ruleWeightCount);
}

double* Step::stepSizeFor(int32_t i) {
  if (stepSizeCount == 0) return Gradient::stepSizeFor(i);
  if (perWeightStepSizes != 0 && i >= 0 && i < stepSizeCount) return &stepSizes[i];
  return &stepSizes[0];
}

void Step::setUpdateDivisor(int32_t divisor) { updateDivisor = divisor; }

double Step::stepFactor(int32_t i) const {
  const double divisor = static_cast<double>(updateDivisor);
  if (stepSizeCount == 0) return stepSize / divisor;
  if (perWeightStepSizes != 0 && i < stepSizeCount) return stepSizes[i] / divisor;
  return stepSizes[0] / divisor;
}

void Step::update(Soma* forward) {
  if (forward == nullptr || dualComponent == nullptr) return;
  double* w = forward->weights;
  double* g = dualComponent->weights;
  if (w == nullptr || g == nullptr) return;
  // Never past either array: the forward weights and the dual's accumulators.
  const int32_t n = std::min(ruleWeightCount, forward->weightCount);
  const int32_t accumulators = dualComponent->weightCount;
  const int32_t blocks = blockCount();
  for (int32_t b = 0; b < blocks; ++b) {
    // g[b * ruleWeightCount + i]: block b's accumulator of weight i
    const int32_t first = b * ruleWeightCount;
    for (int32_t i = 0; i < n && first + i < accumulators; ++i) {
      const int32_t k = first + i;
      w[i] = stepFactor(i) * g[k] + w[i];
      g[k] = 0.0;
    }
  }
}

void Step::clearRule() {
  if (perWeightStepSizes == 0) setStepSize(stepSize);
  Gradient::clearRule();
}

// ---- Momentum ----

void Momentum::release() {
  velocity.reset();
  velocityCount = 0;
  Step::release();
}

void Momentum::setRuleWeightCount(int32_t n) {
  const int32_t count = std::max(n, 1);
  std::unique_ptr<double[]> fresh(new double[count]());
  Step::setRuleWeightCount(n);
  velocity = std::move(fresh);
  velocityCount = count;
}

double Momentum::getMomentum() const { return momentum; }

int32_t Momentum::hasSection() const { return 1; }

void Momentum::readBody(WeightReader& file, uint16_t version) {
  if (version < schema::kFirstVersionWithState) return;
  // One velocity per accumulator of the dual, which the rule has just been synced with; a dual
  // larger than the velocity held leaves no count that fits.
  const int32_t kept = dualComponent != nullptr ? dualComponent->weightCount : 0;
  if (kept > velocityCount) {
    file.markFailed();
    return;
  }
  file.requireValueBlock(velocity.get(), kept);
}

void Momentum::writeBody(WeightWriter& file) {
  // The dual's count, bounded by the velocity actually held (they differ only when the dual
  // changed size since the last sync).
  const int32_t dualCount = dualComponent != nullptr ? dualComponent->weightCount : 0;
  file.putValueBlock(velocity.get(), std::min(dualCount, velocityCount));
}

void Momentum::setMomentum(double rate) { momentum = rate; }

void Momentum::update(Soma* forward) {
  if (forward == nullptr || dualComponent == nullptr) return;
  double* w = forward->weights;
  double* g = dualComponent->weights;
  double* v = velocity.get();
  if (w == nullptr || g == nullptr || v == nullptr) return;
  // One block; never past the forward weights, the accumulators or the velocity.
  const int32_t n =
      std::min({ruleWeightCount, forward->weightCount, dualComponent->weightCount, velocityCount});
  // The velocity sum is formed with the x87 unit's 64-bit significand whatever the host's FPU
  // setting, and with the same roundings emulated where there is no x87 unit.
  const ExtendedPrecisionScope extended;
  const double m = momentum;
  const bool perWeight = perWeightStepSizes != 0;
  // With one step factor for every weight the velocities are formed in one sweep, which
  // vectorizes where the sum is emulated.
  if (!perWeight) extendedProductSums(m, v, stepFactor(0), g, n);
  for (int32_t i = 0; i < n; ++i) {
    if (perWeight) v[i] = extendedProductSum(m, v[i], stepFactor(i), g[i]);
    // A step that is not finite (a NaN or infinite error reached the accumulator), or a finite one
    // that carries a finite weight past the largest double, is not taken: the weight keeps what it
    // has learnt and the velocity starts again. Taken, it would make the weight non-finite, and so
    // 0, and the velocity would carry it into every later step.
    const double next = w[i] + v[i];
    const bool overflows = std::isfinite(w[i]) && !std::isfinite(next);
    if (std::isfinite(v[i]) && !overflows) {
      w[i] = next;
    } else {
      v[i] = 0.0;
    }
    g[i] = 0.0;
  }
}

void Momentum::clearRule() {
  for (int32_t i = 0; i < velocityCount; ++i) velocity[i] = 0.0;
  setMomentum(momentum);
  Step::clearRule();
}

}  // namespace vesk
