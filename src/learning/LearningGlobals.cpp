/*
 * Sizes, resets, copies and runs a Levenberg-Marquardt training step over the control's weights.
 * The control's weight map, channel rows and accumulators are the shared data: prepare fits the
 * arrays to them and must come first, exemplarDone turns each exemplar's accumulator growth into a
 * Jacobian and adds its products to the Hessian, and beforeUpdate judges the last step by its
 * cost, solves for the next one and clears the sums. Matrices are flat and row-major, with n
 * weights per row. Array replacement allocates everything before it moves anything in, so a failed
 * allocation leaves the old state usable.
 */
#include "learning/LearningGlobals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "control/Control.h"
#include "criteria/Criterion.h"
#include "numerics/LUInverse.h"

namespace vesk {

namespace {

// A zero-filled array of rows x columns doubles; a size beyond what memory can address fails like
// any other allocation.
std::unique_ptr<double[]> zeroed(int64_t rows, int64_t columns) {
  // Dividing the limit by the column count tests for overflow without forming the product. With a
  // 32-bit size_t the limit is 536870911 doubles, so 30000 columns allow 17895 rows and a 30000 x
  // 30000 request throws. Zero columns skip the division and give an empty array.
  const uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double);
  if (rows < 0 || columns < 0) throw std::bad_alloc();
  const uint64_t r = static_cast<uint64_t>(rows);
  const uint64_t c = static_cast<uint64_t>(columns);
  if (c != 0 && r > limit / c) throw std::bad_alloc();
  return std::unique_ptr<double[]>(new double[static_cast<std::size_t>(r * c)]());
}

// The divisor for a channel's error: the error, unless its magnitude is below 1e-80.
double errorDivisor(double e) { return std::fabs(e) < 1e-80 ? 1e-80 : e; }

}  // namespace

// ---- LearningGlobals ----

LearningGlobals::~LearningGlobals() = default;

void LearningGlobals::exemplarDone() {}

void LearningGlobals::epochDone() {}

void LearningGlobals::reserved() {}

void LearningGlobals::releaseState() {}

// Goes through the virtual releaseState, so a derived class frees its arrays here without
// overriding release.
void LearningGlobals::release() { releaseState(); }

void LearningGlobals::attachControl(StaticControl* c) { control = c; }

void LearningGlobals::afterUpdate() {}

// Clearing firstStep here and in beforeUpdate marks that a step has passed; LMGlobals::prepare
// swaps saved weights back only once it is 0.
void LearningGlobals::passDone(int32_t) { firstStep = 0; }

void LearningGlobals::prepare(int32_t) {}

void LearningGlobals::requestReset() {}

void LearningGlobals::beforeUpdate() { firstStep = 0; }

// ---- LMGlobals ----

struct LMGlobals::WeightArrays {
  // Arrays whose size depends on the weight count alone: the first four are n x n, the rest hold n
  // entries.
  std::unique_ptr<double[]> exemplarProducts, savedHessian, hessian, inverse;
  std::unique_ptr<double[]> stepVector, gradientVector, savedWeights, rowScale, column;
  // Together with rowScale and column this is handed to invertMatrix in beforeUpdate; the three
  // are neither copied by copyStoredState nor written to the weight file.
  std::unique_ptr<int32_t[]> pivotRows;
};

struct LMGlobals::ChannelArrays {
  // One row per channel and one column per weight, entry k * n + i, so a change of either count
  // makes these arrays the wrong size.
  std::unique_ptr<double[]> savedAccumulators, previousAccumulators, jacobian;
};

LMGlobals::LMGlobals() = default;

LMGlobals::~LMGlobals() = default;

// Builds the set apart from the members: if a later allocation throws, the local bundle frees the
// earlier ones and the live state is untouched.
LMGlobals::WeightArrays LMGlobals::allocateWeightArrays(int32_t n) {
  WeightArrays a;
  a.exemplarProducts = zeroed(n, n);
  a.savedHessian = zeroed(n, n);
  a.hessian = zeroed(n, n);
  a.inverse = zeroed(n, n);
  a.stepVector = zeroed(n, 1);
  a.gradientVector = zeroed(n, 1);
  a.savedWeights = zeroed(n, 1);
  a.rowScale = zeroed(n, 1);
  a.column = zeroed(n, 1);
  a.pivotRows.reset(new int32_t[static_cast<std::size_t>(std::max(n, 0))]());
  return a;
}

LMGlobals::ChannelArrays LMGlobals::allocateChannelArrays(int32_t k, int32_t n) {
  ChannelArrays a;
  a.savedAccumulators = zeroed(k, n);
  a.previousAccumulators = zeroed(k, n);
  a.jacobian = zeroed(k, n);
  return a;
}

// Moving a unique_ptr frees the array it replaces and cannot throw, so the swap of arrays cannot
// stop halfway. The bundle is left empty.
void LMGlobals::install(WeightArrays& a) {
  exemplarProducts = std::move(a.exemplarProducts);
  savedHessian = std::move(a.savedHessian);
  hessian = std::move(a.hessian);
  inverse = std::move(a.inverse);
  stepVector = std::move(a.stepVector);
  gradientVector = std::move(a.gradientVector);
  savedWeights = std::move(a.savedWeights);
  rowScale = std::move(a.rowScale);
  column = std::move(a.column);
  pivotRows = std::move(a.pivotRows);
}

void LMGlobals::install(ChannelArrays& a) {
  savedAccumulators = std::move(a.savedAccumulators);
  previousAccumulators = std::move(a.previousAccumulators);
  jacobian = std::move(a.jacobian);
}

// Installing empty bundles frees every array. The counts go to 0 with them, so a later learning
// prepare sees a size mismatch for any non-empty map and allocates again.
void LMGlobals::releaseState() {
  WeightArrays noWeights;
  ChannelArrays noChannels;
  install(noWeights);
  install(noChannels);
  stateWeightCount = 0;
  stateChannelCount = 0;
  weightsSwapped = 0;
  savedValid = 0;
}

void LMGlobals::attachControl(StaticControl* c) {
  LearningGlobals::attachControl(c);
  // The reset makes the next prepare that gets as far as its reset step load mu from the initialMu
  // taken here. A null control still requests the reset but leaves initialMu as it was.
  requestReset();
  if (c != nullptr) initialMu = c->initialDamping;
}

void LMGlobals::requestReset() { resetRequested = 1; }

void LMGlobals::prepare(int32_t learningFlag) {
  if (control == nullptr) return;
  const int32_t n = control->totalWeightCount;
  const int32_t k = control->channelRows;
  // The matrices cost N x N doubles each: a set-up that does not learn leaves a state that is not
  // sized for the weight map as it is, reset request included, until a set-up that learns.
  if (learningFlag == 0 && (n != stateWeightCount || k != stateChannelCount)) return;
  // Everything a size change needs is allocated before any array is replaced.
  const bool resize = n != stateWeightCount;
  // A new weight count also replaces the channel arrays, because their rows are n long: going from
  // 10 to 12 weights with 2 channels takes them from 20 to 24 entries.
  const bool rechannel = resize || k != stateChannelCount;
  WeightArrays weightArrays;
  ChannelArrays channelArrays;
  if (resize) weightArrays = allocateWeightArrays(n);
  if (rechannel) channelArrays = allocateChannelArrays(k, n);
  if (resize) {
    install(weightArrays);
    weightsSwapped = 0;
    savedValid = 0;
    stateWeightCount = n;
  }
  if (rechannel) {
    install(channelArrays);
    stateChannelCount = k;
    // Fresh arrays need a fresh mu and reference cost too, so a size change falls through into the
    // reset below.
    requestReset();
  }

  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const std::size_t kn = static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
  if (resetRequested) {
    // savedHessian and savedAccumulators are not cleared: with savedValid at 0, beforeUpdate takes
    // its accepting branch and overwrites them before it can read them.
    resetRequested = 0;
    std::fill(exemplarProducts.get(), exemplarProducts.get() + nn, 0.0);
    std::fill(hessian.get(), hessian.get() + nn, 0.0);
    std::fill(inverse.get(), inverse.get() + nn, 0.0);
    std::fill(jacobian.get(), jacobian.get() + kn, 0.0);
    std::fill(savedWeights.get(), savedWeights.get() + n, 0.0);
    weightsSwapped = 0;
    // The saved weights are gone, so there is no accepted state to return to.
    savedValid = 0;
    mu = initialMu;
    // Only a starting value: beforeUpdate compares it only when savedValid is set, and its
    // accepting branch stores a real cost before setting that flag.
    referenceCost = 9999.9;
  }
  // A reset or resize above has already cleared weightsSwapped, so zeroed savedWeights are not
  // exchanged into the network here.
  if (weightsSwapped && firstStep == 0 && control->weightMapCovers(stateWeightCount)) {
    swapWeights();
    weightsSwapped = 0;
  }
}

void LMGlobals::swapWeights() {
  // An exchange, not a copy, so a second call undoes the first. The caller must have checked that
  // the control's map covers stateWeightCount.
  for (int32_t i = 0; i < stateWeightCount; ++i) std::swap(control->weightAt(i), savedWeights[i]);
}

void LMGlobals::allocateState() {
  if (exemplarProducts || savedAccumulators) return;
  // Sizes come from the two counts, which readBlock sets before calling. Both bundles exist before
  // either is installed.
  WeightArrays weightArrays = allocateWeightArrays(stateWeightCount);
  ChannelArrays channelArrays = allocateChannelArrays(stateChannelCount, stateWeightCount);
  install(weightArrays);
  install(channelArrays);
}

// Copies into new arrays first and drops the current state only when nothing more can fail to
// allocate. The control link is not copied.
void LMGlobals::copyStoredState(const LMGlobals& stored) {
  const int32_t n = stored.stateWeightCount;
  const int32_t k = stored.stateChannelCount;
  WeightArrays weightArrays = allocateWeightArrays(n);
  ChannelArrays channelArrays = allocateChannelArrays(k, n);
  const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const std::size_t kn = static_cast<std::size_t>(k) * static_cast<std::size_t>(n);
  const auto copy = [](const std::unique_ptr<double[]>& from, std::unique_ptr<double[]>& to,
                       std::size_t count) {
    // An array the stored state does not hold leaves its destination zero-filled.
    if (from) std::copy(from.get(), from.get() + count, to.get());
  };
  copy(stored.exemplarProducts, weightArrays.exemplarProducts, nn);
  copy(stored.hessian, weightArrays.hessian, nn);
  copy(stored.savedHessian, weightArrays.savedHessian, nn);
  copy(stored.inverse, weightArrays.inverse, nn);
  copy(stored.savedWeights, weightArrays.savedWeights, static_cast<std::size_t>(n));
  copy(stored.stepVector, weightArrays.stepVector, static_cast<std::size_t>(n));
  copy(stored.gradientVector, weightArrays.gradientVector, static_cast<std::size_t>(n));
  copy(stored.jacobian, channelArrays.jacobian, kn);
  copy(stored.savedAccumulators, channelArrays.savedAccumulators, kn);
  copy(stored.previousAccumulators, channelArrays.previousAccumulators, kn);

  // Must precede the assignments below, since it zeroes the counts, weightsSwapped and savedValid.
  releaseState();
  initialized = stored.initialized;
  firstStep = stored.firstStep;
  passCompleted = stored.passCompleted;
  initialMu = stored.initialMu;
  mu = stored.mu;
  referenceCost = stored.referenceCost;
  stateWeightCount = n;
  stateChannelCount = k;
  resetRequested = stored.resetRequested;
  weightsSwapped = stored.weightsSwapped;
  savedValid = stored.savedValid;
  install(weightArrays);
  install(channelArrays);
}

void LMGlobals::exemplarDone() {
  if (control == nullptr || control->criterion == nullptr) return;
  const int32_t n = stateWeightCount;
  const int32_t channels = stateChannelCount;
  // The maps must describe the arrays (a set-up that changed them prepares the state again).
  if (!control->weightMapCovers(n) || channels != control->channelRows || channels == 0) return;
  const Criterion& criterion = *control->criterion;
  const double* lastError = criterion.getLastError();
  // Without a last error, or for channels past the criterion's peCount, the error reads as 0 and
  // errorDivisor supplies 1e-80; an accumulator that did not grow then still gives 0.
  const int32_t errors = lastError != nullptr ? criterion.peCount : 0;
  const auto error = [&](int32_t k) { return k < errors ? lastError[k] : 0.0; };
  const auto acc = [&](int32_t k, int32_t i) {
    const double* a = control->accumulatorAt(k, i);
    return a != nullptr ? *a : 0.0;
  };

  // jacobian[k * n + i] = dy_k / dw_i: the accumulator's growth over this exemplar divided by
  // the error that multiplied it. The weights of a dual fed by the criteria control map one to
  // one onto channels.
  int32_t firstFed = -1;
  // The accumulators run on through the interval, so the growth since previousAccumulators is this
  // exemplar's share. From 0.50 to 0.62 with an error of 0.2 the derivative is 0.12 / 0.2 = 0.6.
  for (int32_t i = 0; i < n; ++i) {
    if (control->fedAt(i)) {
      if (firstFed < 0) firstFed = i;
      // The channel is the distance from the first fed weight, which relies on fed weights
      // standing side by side in the map: with the first at 6, weight 8 belongs to channel 2. A
      // distance past the last channel falls through to the general loop.
      const int32_t c = i - firstFed;
      if (c < channels) {
        const std::size_t at = static_cast<std::size_t>(c) * n + i;
        jacobian[at] = (acc(c, i) - previousAccumulators[at]) / errorDivisor(error(c));
        continue;
      }
    }
    for (int32_t k = 0; k < channels; ++k) {
      const std::size_t at = static_cast<std::size_t>(k) * n + i;
      jacobian[at] = (acc(k, i) - previousAccumulators[at]) / errorDivisor(error(k));
    }
  }
  // exemplarProducts[i * n + j] = Σ_k J[k][i] J[k][j], summed into the hessian.
  for (int32_t i = 0; i < n; ++i) {
    double* products = exemplarProducts.get() + static_cast<std::size_t>(i) * n;
    double* h = hessian.get() + static_cast<std::size_t>(i) * n;
    for (int32_t j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int32_t k = 0; k < channels; ++k) {
        sum += jacobian[static_cast<std::size_t>(k) * n + i] *
               jacobian[static_cast<std::size_t>(k) * n + j];
      }
      // Products are replaced for each exemplar, while the Hessian keeps adding them until
      // beforeUpdate clears it. One channel with derivatives 1 and 2 adds 1, 2, 2, 4.
      products[j] = sum;
      h[j] += sum;
    }
  }
  // Without this snapshot the next exemplar's difference would include the growth already counted
  // here.
  for (int32_t k = 0; k < channels; ++k) {
    for (int32_t i = 0; i < n; ++i) {
      previousAccumulators[static_cast<std::size_t>(k) * n + i] = acc(k, i);
    }
  }
}

// Takes one training step if the control is learning and its maps match the arrays; otherwise it
// only clears firstStep. The cost read here judges the weights the previous step produced.
void LMGlobals::beforeUpdate() {
  const int32_t n = stateWeightCount;
  const int32_t channels = stateChannelCount;
  const bool mapped = control != nullptr && control->criterion != nullptr &&
                      control->weightMapCovers(n) && channels == control->channelRows;
  if (mapped && control->learning) {
    Criterion& criterion = *control->criterion;
    criterion.epochCost(0);
    const double a = criterion.getTrainingCost();
    const std::size_t nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);

    // An equal cost counts as accepted. Within the damping limits, a mu of 0.01 becomes 0.1 after
    // a rise and 0.001 otherwise.
    if (savedValid && referenceCost < a) {
      // The cost rose: back to the last accepted weights, gradient and Hessian, more damping.
      mu = mu * 10.0 < kMaxDamping ? mu * 10.0 : kMaxDamping;
      if (mu < kMinDamping) mu = kMinDamping;  // a stored μ of 0 would stay 0
      for (int32_t i = 0; i < n; ++i) {
        control->weightAt(i) = savedWeights[i];
        for (int32_t k = 0; k < channels; ++k) {
          // The gradient below is read from the accumulators, so they must again hold the values
          // that belong to the restored weights.
          if (double* acc = control->accumulatorAt(k, i)) {
            *acc = savedAccumulators[static_cast<std::size_t>(k) * n + i];
          }
        }
        for (int32_t j = 0; j < n; ++j) {
          hessian[static_cast<std::size_t>(j) * n + i] =
              savedHessian[static_cast<std::size_t>(j) * n + i];
        }
      }
    } else {
      // Accepted (also the first step, with nothing to return to): keep it, less damping.
      mu = mu / 10.0 > kMinDamping ? mu / 10.0 : kMinDamping;
      referenceCost = a;
      // Saved before mu goes onto the diagonal, so a retry starts undamped: a diagonal of 4 tried
      // with 0.01 is retried as 4.1, not 4.11.
      std::copy(hessian.get(), hessian.get() + nn, savedHessian.get());
      for (int32_t i = 0; i < n; ++i) {
        savedWeights[i] = control->weightAt(i);
        for (int32_t k = 0; k < channels; ++k) {
          const double* acc = control->accumulatorAt(k, i);
          savedAccumulators[static_cast<std::size_t>(k) * n + i] = acc != nullptr ? *acc : 0.0;
        }
      }
      savedValid = 1;
      // savedWeights now equals the current weights, so there is nothing left to swap back.
      weightsSwapped = 0;
    }

    // Damping touches only the diagonal; a larger mu shortens the step and turns it towards the
    // plain gradient. Nothing below reads the Hessian again before it is zeroed.
    for (int32_t i = 0; i < n; ++i) hessian[static_cast<std::size_t>(i) * n + i] += mu;
    invertMatrix(hessian.get(), n, inverse.get(), rowScale.get(), pivotRows.get(), column.get());

    // The gradient Jᵀe: a fed weight reads its own channel, every other weight sums them all.
    double s = 0.0;
    // Follows the same channel rule as exemplarDone, so that gradient and Jacobian agree on which
    // channel a fed weight belongs to.
    int32_t firstFed = -1;
    for (int32_t i = 0; i < n; ++i) {
      double g = 0.0;
      int32_t c = -1;
      if (control->fedAt(i)) {
        if (firstFed < 0) firstFed = i;
        if (i - firstFed < channels) c = i - firstFed;
      }
      if (c >= 0) {
        const double* acc = control->accumulatorAt(c, i);
        g = acc != nullptr ? *acc : 0.0;
      } else {
        for (int32_t k = 0; k < channels; ++k) {
          const double* acc = control->accumulatorAt(k, i);
          if (acc != nullptr) g += *acc;
        }
      }
      gradientVector[i] = g;
      s += g * g;
    }
    // stepVector = inverse × gradientVector
    for (int32_t i = 0; i < n; ++i) {
      const double* row = inverse.get() + static_cast<std::size_t>(i) * n;
      double sum = 0.0;
      for (int32_t j = 0; j < n; ++j) sum += gradientVector[j] * row[j];
      stepVector[i] = sum;
    }
    // s is the squared gradient length. At a practically flat point the weights stay put, and a
    // NaN gradient also fails this comparison, so no step is taken.
    if (std::sqrt(s) > 1e-11) {
      // Added, not subtracted, as Step::update also adds what its accumulators hold.
      for (int32_t i = 0; i < n; ++i) control->weightAt(i) += stepVector[i];
    }

    // The next interval starts from nothing.
    std::fill(hessian.get(), hessian.get() + nn, 0.0);
    for (int32_t k = 0; k < channels; ++k) {
      for (int32_t i = 0; i < n; ++i) {
        // Both sides of the difference restart together. Were 0.62 left here while the accumulator
        // went to 0, a first growth of 0.1 would read as -0.52.
        previousAccumulators[static_cast<std::size_t>(k) * n + i] = 0.0;
        if (double* acc = control->accumulatorAt(k, i)) *acc = 0.0;
      }
    }
  }
  firstStep = 0;
}

}  // namespace vesk
