// Pins the exact results of a fixed run: a seeded learning network with four taps and non-zero
// memory parameters trains a few epochs (with weight updates and a cross-validation pass), then
// answers responses, sensitivities and an input search. Every double it produces, and every
// weight, gradient, velocity and memory value it ends with, is folded into a checksum of bit
// patterns. Any change to the arithmetic of a sweep, however small, changes them. A deliberate
// change of the numerical behaviour must record new values and say why.
//
// The values were recorded when the library's own tanh replaced the platform's (the earlier ones,
// with glibc's tanh, held only on the processors where they were recorded). Nothing in the run
// calls the platform's maths library now, the momentum step's x87 roundings are emulated exactly
// where there is no x87 unit, so every platform and processor gives these bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backprop/BackTDNNAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "kernels/LaneWidth.h"
#include "learning/Gradient.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::DataBlock;
using fixtures::Handle;
using fixtures::LaneWidthScope;

// FNV-1a over the bit patterns of doubles.
class Checksum {
 public:
  void add(const double* values, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      uint64_t bits = 0;
      std::memcpy(&bits, &values[k], sizeof bits);
      for (int byte = 0; byte < 8; ++byte) {
        hash_ ^= (bits >> (8 * byte)) & 0xFFu;
        hash_ *= 0x100000001B3ull;
      }
    }
  }
  void add(const std::vector<double>& values) { add(values.data(), values.size()); }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(value));
  return text;
}

struct PinnedRun {
  uint64_t outputs = 0;  // costs, responses, sensitivities, input search
  uint64_t state = 0;    // weights, gradients, velocities, memory
};

PinnedRun runPinned() {
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = fixtures::learning(net);
  seedRandom(net, 20240611u);
  resetNetwork(net);
  network.inputAxon().setTaps(4);
  getResponse(net, 0, nullptr, nullptr);  // relinks the first synapse to four taps
  for (int i = 0; i < 44; ++i) network.inputAxon().weights[i] = 0.035 * (i % 23) - 0.4;

  // 450 rows for 3 epochs: 1350 exemplars, so six weight updates, one of them mid-epoch.
  const DataBlock training(450, 0.25), validation(40, 1.5), recall(60, 2.75), probe(7, 4.0);
  setCrossValidationEnabled(net, 1);
  EXPECT_EQ(train(net, 3, training.rows, training.inputs.data(), training.desired.data(),
                  validation.rows, validation.inputs.data(), validation.desired.data()),
            0);

  Checksum outputs;
  std::vector<double> costs(3), validationCosts(3);
  EXPECT_EQ(getCostData(net, costs.data()), 0);
  EXPECT_EQ(getCrossValidationCostData(net, validationCosts.data()), 0);
  outputs.add(costs);
  outputs.add(validationCosts);
  outputs.add(fixtures::responses(net, recall));
  std::vector<double> sensitivity(44);
  double* matrix = sensitivity.data();
  EXPECT_EQ(getSensitivity(net, probe.rows, probe.inputs.data(), &matrix, 0.01), 0);
  outputs.add(sensitivity);
  std::vector<double> found(44);
  const double wanted = 2.4;
  EXPECT_EQ(getInput(net, probe.inputs.data(), &wanted, 1e-4, found.data()), 0);
  outputs.add(found);

  Checksum state;
  const auto addWeights = [&state](const Soma& s) {
    state.add(s.weights, static_cast<std::size_t>(s.weightCount));
  };
  addWeights(network.inputAxon());
  addWeights(network.hidden1Synapse());
  addWeights(network.hidden1Axon());
  addWeights(network.outputSynapse());
  addWeights(network.outputAxon());
  for (int k = 0; k < roster::kForwardCount; ++k) {
    addWeights(network.dual(k));
    const Momentum& rule = network.rule(k);
    state.add(rule.getVelocity(), static_cast<std::size_t>(rule.getVelocityCount()));
  }
  const Soma& memory = *network.inputAxon().tapStore;
  state.add(memory.currentFrame, static_cast<std::size_t>(network.inputAxon().activityLength));
  const Soma& carry = *network.inputAxonBackprop().getTapStore();
  state.add(carry.currentFrame, static_cast<std::size_t>(network.inputAxonBackprop().peCount));
  return {outputs.value(), state.value()};
}

class PinnedResultsAtWidth : public ::testing::TestWithParam<bool> {};

TEST_P(PinnedResultsAtWidth, FixedRunReproducesItsRecordedBits) {
  const LaneWidthScope width(GetParam());
  if (!width.holds()) GTEST_SKIP() << "this processor has no AVX2 for the four-lane kernels";
  const PinnedRun run = runPinned();
  EXPECT_EQ(run.outputs, 0x6D8869B1B8941059ull) << "outputs now " << hex(run.outputs);
  EXPECT_EQ(run.state, 0x64E6E6C58131D904ull) << "state now " << hex(run.state);
}

TEST_P(PinnedResultsAtWidth, FixedRunIsRepeatable) {
  const LaneWidthScope width(GetParam());
  if (!width.holds()) GTEST_SKIP() << "this processor has no AVX2 for the four-lane kernels";
  const PinnedRun first = runPinned();
  const PinnedRun second = runPinned();
  EXPECT_EQ(first.outputs, second.outputs);
  EXPECT_EQ(first.state, second.state);
}

INSTANTIATE_TEST_SUITE_P(Lanes, PinnedResultsAtWidth, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& width) {
                           return width.param ? "FourLanes" : "TwoLanes";
                         });

// Wherever both widths run, they agree on every bit, recording platform or not.
TEST(PinnedResults, BothLaneWidthsGiveTheSameBits) {
  if (!wideLanesAvailable()) GTEST_SKIP() << "this processor has no AVX2 for the four-lane kernels";
  PinnedRun two, four;
  {
    const LaneWidthScope width(false);
    two = runPinned();
  }
  {
    const LaneWidthScope width(true);
    four = runPinned();
  }
  EXPECT_EQ(two.outputs, four.outputs);
  EXPECT_EQ(two.state, four.state);
}

}  // namespace
}  // namespace vesk
