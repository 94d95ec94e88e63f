// The activation kinds: what an axon reports as its activationKind, and what the matrix helpers
// and the least-squares initializer apply, invert and differentiate under the same codes.
#pragma once

#include <cstdint>

namespace vesk {

enum ActivationKind : int32_t {
  kTanhActivation = 0,      // tanh(slope x + bias)
  kLogisticActivation = 1,  // 1 / (1 + exp(-slope x))
  kLinearActivation = 2,    // slope x + bias
  kBiasActivation = 3,      // x + bias
  kIdentityActivation = 4,  // x
};

}  // namespace vesk
