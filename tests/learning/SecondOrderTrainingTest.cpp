// Both second-order methods driven by the learning network's own training loop: they lower the
// cost of a small regression, the damping follows every judged step, and the Jacobian row is the
// finite difference of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "learning/CGGlobals.h"
#include "learning/Gradient.h"
#include "learning/LearningGlobals.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::cgState;
using fixtures::DataBlock;
using fixtures::freshNetwork;
using fixtures::Handle;
using fixtures::learning;
using fixtures::lmState;

// Mean of ½ (desired - output)² over the block, from the network's responses.
double meanCost(VeskHandle net, const DataBlock& data) {
  const std::vector<double> y = fixtures::responses(net, data);
  double sum = 0.0;
  for (int r = 0; r < data.rows; ++r) {
    const double e = data.desired[static_cast<std::size_t>(r)] - y[static_cast<std::size_t>(r)];
    sum += 0.5 * e * e;
  }
  return sum / data.rows;
}

// With 200 rows the update interval is one epoch: each epoch ends with one step, judged by the
// cost of the epoch run with the weights the previous step left.
TEST(LevenbergMarquardtTraining, LowersTheCostOfASmallRegression) {
  const DataBlock data(200, 0.0);
  Handle net(VESK_KIND_LEARNING);
  freshNetwork(net, 11);
  const double before = meanCost(net, data);
  freshNetwork(net, 11);
  learning(net).backpropControl().setLearningMethodName("LevenbergMarquardt");
  ASSERT_EQ(train(net, 20, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  std::vector<double> costs(20);
  ASSERT_EQ(getCostData(net, costs.data()), 0);
  EXPECT_DOUBLE_EQ(costs[0], before);  // the first epoch runs on the initial weights
  const double after = meanCost(net, data);
  EXPECT_LT(after, 1e-4 * before) << before << " -> " << after;
}

// One epoch per call, so every call ends with one step: μ falls tenfold after a cost at or below
// the last accepted one (which becomes the reference) and rises tenfold otherwise, at most 1e10.
TEST(LevenbergMarquardtTraining, DampingFollowsEveryJudgedStep) {
  const DataBlock data(200, 0.0);
  Handle net(VESK_KIND_LEARNING);
  freshNetwork(net, 11);
  learning(net).backpropControl().setLearningMethodName("LevenbergMarquardt");
  double mu = 0.01;
  double reference = 9999.9;
  int rejected = 0;
  for (int call = 0; call < 12; ++call) {
    ASSERT_EQ(
        train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
    double cost = 0.0;
    ASSERT_EQ(getCostData(net, &cost), 0);
    if (cost > reference) {
      mu = std::min(mu * 10.0, 1e10);
      ++rejected;
    } else {
      mu = mu / 10.0;
      reference = cost;
    }
    ASSERT_NE(lmState(learning(net).control()), nullptr);
    EXPECT_DOUBLE_EQ(lmState(learning(net).control())->mu, mu) << call;
    EXPECT_EQ(lmState(learning(net).control())->referenceCost, reference) << call;
  }
  EXPECT_GT(rejected, 0);  // the run shows both kinds of step
}

// After one exemplar the state's Jacobian row holds dy/dw for every weight. With the hidden
// layer's derivative offset at 0 the backward sweep gives the exact derivative, and with the
// memory parameters at 0 the output depends on the present input only, so a central difference
// of the network's response to the same input checks it.
TEST(LevenbergMarquardtTraining, JacobianRowMatchesAFiniteDifferenceOfTheOutput) {
  const DataBlock data(1, 0.4);
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  freshNetwork(net, 5);
  network.hidden1AxonBackprop().setDerivativeOffset(0.0);
  network.backpropControl().setLearningMethodName("LevenbergMarquardt");
  ASSERT_EQ(train(net, 1, 1, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
  const LMGlobals& state = *lmState(network.control());
  ASSERT_EQ(state.stateChannelCount, 1);
  const std::vector<double> row(state.jacobian.get(),
                                state.jacobian.get() + state.stateWeightCount);

  Soma* const components[] = {&network.hidden1Synapse(), &network.hidden1Axon(),
                              &network.outputSynapse(), &network.outputAxon()};
  int32_t column = network.inputAxon().weightCount;
  double largest = 0.0;  // over the first synapse's weights
  const double h = 1e-6;
  for (Soma* component : components) {
    for (int32_t l = 0; l < component->weightCount; ++l, ++column) {
      double& w = component->weights[l];
      const double kept = w;
      double up = 0.0;
      double down = 0.0;
      w = kept + h;
      getResponse(net, 1, data.inputs.data(), &up);
      w = kept - h;
      getResponse(net, 1, data.inputs.data(), &down);
      w = kept;
      const double difference = (up - down) / (2.0 * h);
      if (component == components[0]) largest = std::max(largest, std::fabs(difference));
      EXPECT_NEAR(row[static_cast<std::size_t>(column)], difference,
                  1e-7 + 1e-6 * std::fabs(difference))
          << column;
    }
  }
  EXPECT_EQ(column, state.stateWeightCount);
  EXPECT_GT(largest, 0.01);    // not a trivially zero row
  EXPECT_EQ(row.back(), 1.0);  // dy/db of the output bias
}

// Two passes per epoch: the pass step evaluates the curvature, the epoch step judges the trial.
// Each call stays below the 200 exemplars of a rule update (4 epochs × 2 passes × 20 rows), so
// only the method changes the weights; the method's state carries over from call to call.
TEST(ConjugateGradientTraining, LowersTheCostOfASmallRegression) {
  const DataBlock data(20, 0.0);
  Handle net(VESK_KIND_LEARNING);
  freshNetwork(net, 11);
  const double before = meanCost(net, data);
  freshNetwork(net, 11);
  VeskLearningNetwork& network = learning(net);
  network.backpropControl().setLearningMethodName("ConjugateGradient");
  network.control().passesPerEpoch = 2;
  for (int call = 0; call < 25; ++call) {
    ASSERT_EQ(
        train(net, 4, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
  }
  ASSERT_NE(cgState(network.control()), nullptr);
  EXPECT_EQ(cgState(network.control())->initialized, 1);
  const double after = meanCost(net, data);
  EXPECT_LT(after, 1e-2 * before) << before << " -> " << after;
}

}  // namespace
}  // namespace vesk
