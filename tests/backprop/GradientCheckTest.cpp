// The whole backward sweep against the mathematics. The learning network itself, as the library
// wires it, trains on one exemplar, and every accumulated weight and bias gradient is compared
// with a central difference of that exemplar's cost 1/2 (d - y)^2. A small chain of two taps,
// wired the same way by hand, checks what the network's one-tap memory cannot show: the memory's
// recursion and the derivative offset against an exact derivative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "backprop/BackAxon.h"
#include "backprop/BackSynapse.h"
#include "backprop/BackTDNNAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/Random.h"
#include "core/SpatialAccess.h"
#include "criteria/BackCriteriaControl.h"
#include "criteria/Criterion.h"
#include "learning/Gradient.h"
#include "network/DesignConstants.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"
#include "vesk/vesk.h"

namespace vesk {
namespace {

constexpr int32_t kInputs = 2;  // PEs of the input memory
constexpr int32_t kTaps = 2;
constexpr int32_t kHidden = 3;

void supplyDesired(double* window, int32_t, int32_t, void* context) {
  window[0] = *static_cast<const double*>(context);
}

// input Laguerre memory -> FullSynapse -> TanhAxon -> FullSynapse -> BiasAxon -> L2Criterion,
// and the dual chain BackCriteriaControl -> BackBiasAxon -> BackFullSynapse -> BackTanhAxon ->
// BackFullSynapse -> BackLaguarreAxon, wired and registered as the learning network does it.
class Chain {
 public:
  explicit Chain(double derivativeOffset) {
    seedRandom(2024);
    backControl.setLearningMethodName("Momentum");
    input.setHistoryLength(2);
    input.setRows(kInputs);
    input.setTaps(kTaps);
    input.weights[0] = 0.3;  // mu
    input.weights[1] = -0.45;
    hidden.setRows(kHidden);
    output.setRows(1);
    inputBack.setHistoryLength(2);
    inputBack.setRows(kInputs);
    hiddenBack.setDerivativeOffset(derivativeOffset);
    hiddenBack.setRows(kHidden);
    outputBack.setRows(1);
    criterion.setCostTracking(1);
    criterion.setRows(1);
    criteriaControl.setRows(1);
    io.setCallback(&supplyDesired, &desired);

    // Forward chain.
    hidden1Synapse.connectInput(&input);
    hidden1Synapse.connectOutput(&hidden);
    input.connectOutput(&hidden1Synapse);
    hidden.connectInput(&hidden1Synapse);
    outputSynapse.connectInput(&hidden);
    outputSynapse.connectOutput(&output);
    hidden.connectOutput(&outputSynapse);
    output.connectInput(&outputSynapse);
    hidden1Synapse.setWeightRange(0.8);
    outputSynapse.setWeightRange(1.2);
    // Twins, the dual chain, and the criterion behind the output.
    inputBack.attachTwin(&input);
    hidden1SynapseBack.attachTwin(&hidden1Synapse);
    hiddenBack.attachTwin(&hidden);
    outputSynapseBack.attachTwin(&outputSynapse);
    outputBack.attachTwin(&output);
    criteriaControl.attachTwin(&criterion);
    inputBack.connectInput(&hidden1SynapseBack);
    hidden1SynapseBack.connectInput(&hiddenBack);
    hidden1SynapseBack.connectOutput(&inputBack);
    hiddenBack.connectInput(&outputSynapseBack);
    hiddenBack.connectOutput(&hidden1SynapseBack);
    outputSynapseBack.connectInput(&outputBack);
    outputSynapseBack.connectOutput(&hiddenBack);
    outputBack.connectInput(&criteriaControl);
    outputBack.connectOutput(&outputSynapseBack);
    criterion.connectInput(&output);
    criteriaControl.connectOutput(&outputBack);
    output.connectOutput(&criterion);
    // Learning rules.
    const std::pair<Soma*, Soma*> links[] = {{&inputBack, &input},
                                             {&hidden1SynapseBack, &hidden1Synapse},
                                             {&hiddenBack, &hidden},
                                             {&outputSynapseBack, &outputSynapse},
                                             {&outputBack, &output}};
    for (int r = 0; r < 5; ++r) {
      rules[r].attachDual(links[r].first);
      rules[r].attachForward(links[r].second);
      rules[r].setPerWeightStepSizes(0);
    }
    criterion.attachDesiredSource(&io);

    // Control set-up: register everything on one control, the input as the only source.
    control.setBackControl(&backControl);
    for (Engine* e : registered()) {
      e->setControl(&control);
      e->attachToControl();
    }
    control.addSource(&input, false);
    control.prepareRun();
  }

  std::vector<Engine*> registered() {
    return {&input,           &hidden1Synapse, &hidden,   &outputSynapse,
            &output,          &inputBack,      &rules[0], &hidden1SynapseBack,
            &rules[1],        &hiddenBack,     &rules[2], &outputSynapseBack,
            &rules[3],        &outputBack,     &rules[4], &criterion,
            &criteriaControl, &backControl};
  }

  // Zeroes every frame, memory and carry.
  void resetActivity() {
    for (Soma* s : std::initializer_list<Soma*>{&input, &hidden, &output, &criterion, &inputBack,
                                                &hiddenBack, &outputBack, &criteriaControl}) {
      s->reset();
    }
  }

  void forward(const double (&u)[kInputs], double d) {
    desired = d;
    for (int32_t i = 0; i < kInputs; ++i) *input.itemAt(i) = u[i];
    control.fireSources();
  }

  void backward() {
    inputBack.beginBackward();
    hidden1SynapseBack.beginBackward();
    hiddenBack.beginBackward();
    outputSynapseBack.beginBackward();
    outputBack.beginBackward();
    criteriaControl.beginBackward();
    criteriaControl.fire();
    inputBack.restoreTwinFrame();
    hidden1SynapseBack.endBackward();
    hiddenBack.restoreTwinFrame();
    outputSynapseBack.endBackward();
    outputBack.restoreTwinFrame();
    criteriaControl.restoreTwinFrame();
  }

  // The cost 1/2 (d - y)^2 of the test exemplar, after the priming exemplar, from zero memory.
  double cost() {
    resetActivity();
    forward(kPrime, kPrimeDesired);
    forward(kTest, kTestDesired);
    const double e = criterion.getLastError()[0];
    return 0.5 * e * e;
  }

  // The gradients of the test exemplar alone; the priming exemplar's sweep leaves the carry.
  void gradients() {
    resetActivity();
    forward(kPrime, kPrimeDesired);
    backward();
    for (Soma* dual : duals()) dual->randomizeWeights();  // clears every gradient
    forward(kTest, kTestDesired);
    backward();
  }

  std::vector<Soma*> duals() {
    return {&inputBack, &hidden1SynapseBack, &hiddenBack, &outputSynapseBack, &outputBack};
  }

  // The value the component computed last (its cursor advanced after it fired).
  static std::vector<double> lastFrame(Soma& s, int32_t n) {
    s.frameBack();
    std::vector<double> v(s.currentFrame, s.currentFrame + n);
    s.frameForward();
    return v;
  }

  static constexpr double kPrime[kInputs] = {0.7, -0.4};
  static constexpr double kPrimeDesired = 0.2;
  static constexpr double kTest[kInputs] = {-0.3, 0.9};
  static constexpr double kTestDesired = 0.8;

  StaticControl control;
  BackStaticControl backControl;
  LaguarreAxon input;
  FullSynapse hidden1Synapse;
  TanhAxon hidden;
  FullSynapse outputSynapse;
  BiasAxon output;
  BackLaguarreAxon inputBack;
  BackFullSynapse hidden1SynapseBack;
  BackTanhAxon hiddenBack;
  BackFullSynapse outputSynapseBack;
  BackBiasAxon outputBack;
  L2Criterion criterion;
  BackCriteriaControl criteriaControl;
  Momentum rules[5];
  FunctionIO io;
  double desired = 0.0;
};

// Central difference of the cost in one weight; the accumulated gradient points downhill.
double centralDifference(Chain& chain, double& weight) {
  const double h = 1e-6;
  const double saved = weight;
  weight = saved + h;
  const double up = chain.cost();
  weight = saved - h;
  const double down = chain.cost();
  weight = saved;
  return -(up - down) / (2.0 * h);
}

void expectMatchesFiniteDifferences(Chain& chain, Soma& forward, Soma& dual, const char* what) {
  ASSERT_EQ(dual.weightCount, forward.weightCount) << what;
  const std::vector<double> gradient(dual.weights, dual.weights + dual.weightCount);
  double largest = 0.0;
  for (int32_t k = 0; k < forward.weightCount; ++k) {
    const double expected = centralDifference(chain, forward.weights[k]);
    EXPECT_NEAR(gradient[k], expected, 1e-6 * std::max(std::fabs(expected), 1e-3))
        << what << " weight " << k;
    largest = std::max(largest, std::fabs(gradient[k]));
  }
  EXPECT_GT(largest, 1e-3) << what << ": a zero gradient would pass trivially";
}

// The output of the network for one exemplar. With one tap and memory parameters 0 (as a new
// network draws them) the input memory keeps no history, so the output depends on the weights and
// this exemplar alone.
double networkCost(VeskHandle net, const std::vector<double>& x, double d) {
  double y = 0.0;
  EXPECT_EQ(getResponse(net, 1, x.data(), &y), VESK_OK);
  return 0.5 * (d - y) * (d - y);
}

TEST(BackpropChain, TheNetworksGradientsMatchCentralDifferencesOfTheCost) {
  fixtures::Handle net(VESK_KIND_LEARNING);
  fixtures::freshNetwork(net, 2024);
  setAutoComputeInputNormCoeff(net, 0);
  setAutoComputeOutputNormCoeff(net, 0);
  VeskLearningNetwork& network = fixtures::learning(net);
  const std::vector<double> x = fixtures::exemplarBlock(1, 0.4);
  double d = 0.8;
  for (int32_t i = 0; i < network.inputAxon().weightCount; ++i) {
    ASSERT_EQ(network.inputAxon().weights[i], 0.0);
  }
  // One epoch of one exemplar: one backward sweep, and no update before the 200th exemplar.
  ASSERT_EQ(train(net, 1, 1, x.data(), &d, 0, nullptr, nullptr), VESK_OK);

  // The hidden PEs' outputs for the exemplar: the sweep scales the error below the tanh layer by
  // (1 - y_j^2 + offset) instead of the exact derivative 1 - y_j^2.
  networkCost(net, x, d);
  TanhAxon& hidden = network.hidden1Axon();
  hidden.frameBack();
  std::vector<double> factor(hidden.currentFrame, hidden.currentFrame + 5);
  hidden.frameForward();
  for (double& f : factor) {
    const double exact = 1.0 - f * f;
    f = (exact + design::kHiddenDerivativeOffset) / exact;
  }

  struct Layer {
    const char* what;
    Soma& forward;
    Soma& dual;
    int32_t inputsPerPE;  // weights per PE, for the offset's factor; 0 above the tanh layer
  } layers[] = {
      {"first synapse", network.hidden1Synapse(), network.hidden1SynapseBackprop(), 44},
      {"hidden biases", network.hidden1Axon(), network.hidden1AxonBackprop(), 1},
      {"second synapse", network.outputSynapse(), network.outputSynapseBackprop(), 0},
      {"output bias", network.outputAxon(), network.outputAxonBackprop(), 0},
  };
  for (const Layer& layer : layers) {
    ASSERT_EQ(layer.dual.weightCount, layer.forward.weightCount) << layer.what;
    const std::vector<double> gradient(layer.dual.weights,
                                       layer.dual.weights + layer.dual.weightCount);
    double largest = 0.0;
    for (int32_t k = 0; k < layer.forward.weightCount; ++k) {
      double& weight = layer.forward.weights[k];
      const double h = 1e-6;
      const double saved = weight;
      weight = saved + h;
      const double up = networkCost(net, x, d);
      weight = saved - h;
      const double down = networkCost(net, x, d);
      weight = saved;
      // The accumulated gradient points downhill.
      double expected = -(up - down) / (2.0 * h);
      if (layer.inputsPerPE > 0)
        expected *= factor[static_cast<std::size_t>(k / layer.inputsPerPE)];
      EXPECT_NEAR(gradient[static_cast<std::size_t>(k)], expected,
                  1e-6 * std::max(std::fabs(expected), 1e-3))
          << layer.what << " weight " << k;
      largest = std::max(largest, std::fabs(gradient[static_cast<std::size_t>(k)]));
    }
    EXPECT_GT(largest, 1e-3) << layer.what << ": a zero gradient would pass trivially";
  }
}

TEST(BackpropChain, GradientsMatchCentralDifferencesOfTheCost) {
  Chain chain(0.0);
  ASSERT_EQ(chain.hidden1SynapseBack.weightCount, kHidden * kInputs * kTaps);
  chain.gradients();
  expectMatchesFiniteDifferences(chain, chain.hidden1Synapse, chain.hidden1SynapseBack,
                                 "first synapse");
  expectMatchesFiniteDifferences(chain, chain.hidden, chain.hiddenBack, "hidden biases");
  expectMatchesFiniteDifferences(chain, chain.outputSynapse, chain.outputSynapseBack,
                                 "second synapse");
  expectMatchesFiniteDifferences(chain, chain.output, chain.outputBack, "output bias");
}

TEST(BackpropChain, DerivativeOffsetScalesTheTanhLayersGradientsByItsFactor) {
  Chain exact(0.0);
  Chain offset(0.001);
  exact.gradients();
  offset.gradients();
  // Both chains drew the same weights; the output side of the sweep does not see the offset.
  for (int32_t k = 0; k < kHidden; ++k) {
    EXPECT_EQ(offset.outputSynapseBack.weights[k], exact.outputSynapseBack.weights[k]);
  }
  EXPECT_EQ(offset.outputBack.weights[0], exact.outputBack.weights[0]);
  // Below the tanh layer every gradient of PE j scales by (1 - y_j^2 + 0.001) / (1 - y_j^2), y_j
  // the PE's output for the test exemplar.
  Chain probe(0.0);
  probe.cost();
  const std::vector<double> y = Chain::lastFrame(probe.hidden, kHidden);
  for (int32_t j = 0; j < kHidden; ++j) {
    const double d = 1.0 - y[j] * y[j];
    const double factor = (d + 0.001) / d;
    ASSERT_GT(std::fabs(exact.hiddenBack.weights[j]), 1e-6);
    EXPECT_NEAR(offset.hiddenBack.weights[j], exact.hiddenBack.weights[j] * factor,
                1e-14 * std::fabs(offset.hiddenBack.weights[j]))
        << "hidden bias " << j;
    for (int32_t i = 0; i < kInputs * kTaps; ++i) {
      const int32_t k = j * kInputs * kTaps + i;
      EXPECT_NEAR(offset.hidden1SynapseBack.weights[k],
                  exact.hidden1SynapseBack.weights[k] * factor,
                  1e-14 * std::fabs(offset.hidden1SynapseBack.weights[k]))
          << "first synapse " << k;
    }
  }
}

TEST(BackpropChain, MuGradientFollowsTheBackMemoryRecursion) {
  // The mu gradient is the one-step recursion of the back Laguerre memory, not the full
  // derivative: rebuild it from the sweep's own inputs. With 2 taps, a = mu[i], s = sqrt(1 - a^2),
  // e the tap errors W^T e_hidden, x the input taps and t0 the tap-0 carry of the priming sweep
  // (the carried tap 1 is cleared at every sweep's end):
  //   e1 = a * 0 + e[N + i];  e0 = 0 - a * e1 + e[i];  g = 0 * x[N + i] - e1 * x[i] + 0
  //   e0 = s * (e0 + a * t0 / s);  g = g + x[i] * t0 / s
  Chain chain(0.001);
  chain.resetActivity();
  chain.forward(Chain::kPrime, Chain::kPrimeDesired);
  chain.backward();
  for (Soma* dual : chain.duals()) dual->randomizeWeights();
  const std::vector<double> carry(chain.inputBack.getTapStore()->currentFrame,
                                  chain.inputBack.getTapStore()->currentFrame + kInputs * kTaps);
  EXPECT_NE(carry[0], 0.0);  // the priming sweep left a tap-0 carry
  EXPECT_EQ(carry[kInputs], 0.0);
  chain.forward(Chain::kTest, Chain::kTestDesired);
  const std::vector<double> x = Chain::lastFrame(chain.input, kInputs * kTaps);
  chain.backward();
  const std::vector<double> eHidden = Chain::lastFrame(chain.hiddenBack, kHidden);
  const std::vector<double> delivered = Chain::lastFrame(chain.inputBack, kInputs * kTaps);
  const double* w = chain.hidden1Synapse.weights;
  const int32_t n = kInputs;
  for (int32_t i = 0; i < n; ++i) {
    // e[m] = W^T e_hidden, summed in the order of the backward product: w[j * 4 + m] * e_j
    double e[kTaps] = {0.0, 0.0};
    for (int32_t j = 0; j < kHidden; ++j) {
      for (int32_t tap = 0; tap < kTaps; ++tap) {
        const int32_t m = tap * n + i;
        e[tap] = w[j * n * kTaps + m] * eHidden[j] + e[tap];
      }
    }
    const double a = chain.input.weights[i];
    const double s = std::sqrt(1.0 - a * a);
    const double t0 = carry[i];
    const double e1 = a * 0.0 + e[1];
    double e0 = 0.0 - a * e1 + e[0];
    double g = 0.0 * x[n + i] - e1 * x[i] + 0.0;
    e0 = e0 + a * t0 / s;
    e0 = s * e0;
    g = g + x[i] * t0 / s;
    EXPECT_EQ(chain.inputBack.weights[i], g) << "mu " << i;
    EXPECT_EQ(delivered[i], e0) << "tap-0 error " << i;
    // Tap 1 of the frame just computed is the next sweep's carry: cleared at the sweep's end.
    EXPECT_EQ(delivered[n + i], 0.0) << "tap-1 carry " << i;
    EXPECT_NE(e1, 0.0);
  }
  EXPECT_GT(std::fabs(chain.inputBack.weights[0]) + std::fabs(chain.inputBack.weights[1]), 1e-4);
}

TEST(BackpropChain, MomentumRulesApplyTheSweepsGradients) {
  // With mu 0, eta 0.5 and D 1 every weight moves by exactly 0.5 * g, and g is cleared.
  Chain chain(0.001);
  chain.gradients();
  Momentum& rule = chain.rules[3];  // the second synapse's
  EXPECT_EQ(rule.getRuleWeightCount(), kHidden);
  rule.setMomentum(0.0);
  rule.setStepSize(0.5);
  rule.setUpdateDivisor(1);
  std::vector<double> expected(kHidden);
  for (int32_t k = 0; k < kHidden; ++k) {
    expected[k] = chain.outputSynapse.weights[k] + 0.5 * chain.outputSynapseBack.weights[k];
  }
  rule.applyUpdate(&chain.outputSynapse);
  for (int32_t k = 0; k < kHidden; ++k) {
    EXPECT_EQ(chain.outputSynapse.weights[k], expected[k]);
    EXPECT_EQ(chain.outputSynapseBack.weights[k], 0.0);
  }
}

}  // namespace
}  // namespace vesk
