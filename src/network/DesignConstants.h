// The constants of the one network design this library carries.
#pragma once

#include <cstdint>

#include "control/Control.h"
#include "core/NoCost.h"

namespace vesk::design {

// Input layer: 44 channels, each with a Laguerre memory that keeps two past frames.
constexpr int32_t kInputRows = 44;
constexpr int32_t kInputHistoryLength = 2;
// Half-width of the first synapse's weight draw: the double nearest 0.0181818181818182
// (bits 0x3F929E4129E412A3), five units in the last place above the double nearest 1/55.
constexpr double kHidden1WeightRange = 0.0181818181818182;
// Hidden layer: 5 hyperbolic-tangent elements.
constexpr int32_t kHiddenRows = 5;
// Half-width of the second synapse's weight draw.
constexpr double kOutputWeightRange = 2.4;
// Output layer: one linear element with a bias.
constexpr int32_t kOutputRows = 1;

// Control: one pass per epoch, no stopping record yet, gradient learning by the rules, no
// least-squares initialization, and the damping a second-order state would start from.
constexpr int32_t kPassesPerEpoch = 1;
constexpr double kEarlyStopBestCost = kNoCost;
constexpr int32_t kEarlyStopBestEpoch = 0;
constexpr LearningMethod kLearningMethod = LearningMethod::kRules;
constexpr double kInitialDamping = 0.01;

// Learning rules: momentum and step size per weight-bearing component, all exactly representable
// in single precision, and the exemplars one update covers.
constexpr double kInputAxonMomentum = 0.0;
constexpr double kInputAxonStepSize = 0.0;
constexpr double kHidden1SynapseMomentum = 0.11409109830856323;  // 0x3FBD351300000000
constexpr double kHidden1SynapseStepSize = 0.6628472208976746;   // 0x3FE5360B60000000
constexpr double kHidden1AxonMomentum = 0.10832692682743073;     // 0x3FBBBB5040000000
constexpr double kHidden1AxonStepSize = 0.08421362936496735;     // 0x3FB58F0640000000
constexpr double kOutputSynapseMomentum = 0.10789656639099121;   // 0x3FBB9F1C00000000
constexpr double kOutputSynapseStepSize = 0.5032861232757568;    // 0x3FE01AEB80000000
constexpr double kOutputAxonMomentum = 0.1527339071035385;       // 0x3FC38CC8E0000000
constexpr double kOutputAxonStepSize = 0.23164275288581848;      // 0x3FCDA67840000000
constexpr int32_t kExemplarsPerUpdate = 200;

// The hidden back axon departs from the true tanh derivative by this offset, so saturated
// elements keep learning.
constexpr double kHiddenDerivativeOffset = 0.001;

// Criterion: track costs, test the best cost every epoch and whenever the cost did not fall, and
// the number of adjustable weights of the design (1-tap memory); its best cost starts at kNoCost.
constexpr int32_t kCostTracking = 1;
constexpr int32_t kCheckInterval = 1;
constexpr int32_t kCheckOnNoImprovement = 1;
constexpr int32_t kNetworkWeightCount = 275;

// The backprop control's method name: gradient learning with momentum.
constexpr const char* kLearningMethodName = "Momentum";

// Input search: step gain on the back-propagated input error and the iteration limit.
constexpr double kInputSearchGain = 0.1;
constexpr int32_t kInputSearchIterations = 10000;

}  // namespace vesk::design
