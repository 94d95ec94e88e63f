// The Levenberg-Marquardt state's block in the control's weight-file section: written whole and
// read back strictly, so that a training run resumed from a file takes the same steps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "core/Message.h"
#include "core/WeightText.h"
#include "learning/LearningGlobals.h"

namespace vesk {

void LMGlobals::writeBlock(WeightWriter& file) const {
  const auto line = [&](int64_t value) {
    file.putInt(value);
    file.put("\n");
  };
  const auto real = [&](double value, const char* after) {
    file.putReal(value);
    file.put(after);
  };
  line(initialized);
  line(firstStep);
  line(passCompleted);
  real(initialMu, "\n");
  real(mu, "\n");
  real(referenceCost, "\n");
  const int32_t n = exemplarProducts ? stateWeightCount : 0;
  const int32_t m = savedAccumulators ? stateChannelCount : 0;
  line(n);
  line(m);
  line(resetRequested);
  line(weightsSwapped);
  line(savedValid);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * n + j;
      real(exemplarProducts[at], " ");
      real(hessian[at], " ");
      real(savedHessian[at], " ");
      real(inverse[at], "\n");
    }
    for (int32_t j = 0; j < m; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * n + i;
      real(jacobian[at], " ");
      real(savedAccumulators[at], " ");
      real(previousAccumulators[at], "\n");
    }
    real(savedWeights[i], " ");
    real(stepVector[i], " ");
    real(gradientVector[i], " ");
    real(savedWeights[i], "\n");
  }
}

bool LMGlobals::readBlock(WeightReader& file) {
  int32_t n = 0;
  int32_t m = 0;
  const bool headed = file.requireInt(initialized) && file.requireInt(firstStep) &&
                      file.requireInt(passCompleted) && file.requireReal(initialMu) &&
                      file.requireReal(mu) && file.requireReal(referenceCost) &&
                      file.requireInt(n) && file.requireInt(m) && file.requireInt(resetRequested) &&
                      file.requireInt(weightsSwapped) && file.requireInt(savedValid);
  if (!headed || n < 0 || m < 0) return false;
  if (n > kMaxWeightCount) {
    writeMessage("Number of weights in LMGlobals out of range. Read %lld, valid range is 0-%d.",
                 static_cast<long long>(n), kMaxWeightCount);
    return false;
  }
  // Per weight the block holds 4n + 3m + 4 values, and every value takes at least two
  // characters (a digit and a separator): sizes the rest of the text cannot hold are refused
  // before anything is allocated for them.
  if (n > 0) {
    const int64_t perWeight = 4 * int64_t{n} + 3 * int64_t{m} + 4;
    const int64_t capacity = static_cast<int64_t>(file.remaining() / 2);
    if (perWeight > capacity / n) return false;
  }
  stateWeightCount = n;
  stateChannelCount = m;
  allocateState();

  // A value that is missing or cannot be read refuses the block.
  bool reading = true;
  const auto read = [&](double& value) {
    if (reading) reading = file.requireReal(value);
  };
  for (int32_t i = 0; i < n && reading; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const std::size_t at = static_cast<std::size_t>(i) * n + j;
      read(exemplarProducts[at]);
      read(hessian[at]);
      read(savedHessian[at]);
      read(inverse[at]);
    }
    for (int32_t j = 0; j < m; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * n + i;
      read(jacobian[at]);
      read(savedAccumulators[at]);
      read(previousAccumulators[at]);
    }
    // The first vector stands twice; the second reading is the one kept.
    read(savedWeights[i]);
    read(stepVector[i]);
    read(gradientVector[i]);
    read(savedWeights[i]);
  }
  return reading;
}

}  // namespace vesk
