// The learning network's dual chain between set-ups: the input search and a load leave the back
// axons (their buffers, cursors and the memory's carry) as they are unless a load changed the
// geometry they follow, and every set-up and load draws from the generator as the resizes it
// implies do (the back memory axon re-sizes twice in a set-up).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "backprop/BackAxon.h"
#include "backprop/BackSynapse.h"
#include "backprop/BackTDNNAxon.h"
#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "learning/Gradient.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"

namespace vesk {
namespace {

using fixtures::DataBlock;
using fixtures::Handle;
using fixtures::learning;
using fixtures::ScratchDirectory;

constexpr int kPEs = 44;

// The generator's state after a number of draws: state = state * 214013 + 2531011 (mod 2^32).
uint32_t stateAfterDraws(uint32_t state, int draws) {
  for (int k = 0; k < draws; ++k) state = state * 214013u + 2531011u;
  return state;
}

std::vector<double> forwardWeights(VeskHandle handle) {
  VeskLearningNetwork& network = learning(handle);
  std::vector<double> all;
  for (const Soma* s :
       {static_cast<Soma*>(&network.inputAxon()), static_cast<Soma*>(&network.hidden1Synapse()),
        static_cast<Soma*>(&network.hidden1Axon()), static_cast<Soma*>(&network.outputSynapse()),
        static_cast<Soma*>(&network.outputAxon())}) {
    all.insert(all.end(), s->weights, s->weights + s->weightCount);
  }
  return all;
}

// A learning network whose input memory has the given taps and memory parameter, with its dual
// chain and its rules set up for them, as a load of such a file leaves them (so that what it saves
// loads again).
void shapeMemory(VeskHandle handle, int32_t taps, double mu) {
  VeskLearningNetwork& network = learning(handle);
  LaguarreAxon& memory = network.inputAxon();
  memory.setTaps(taps);
  for (int i = 0; i < kPEs; ++i) memory.weights[i] = mu;
  ASSERT_EQ(getResponse(handle, 0, nullptr, nullptr), 0);
  for (int k = 0; k < 5; ++k) network.rule(k).syncWithDual();
}

// The state one step of the input search reads and leaves: the forward memory's previous frame
// (tap k of PE i at k * 44 + i) and the back memory's carry, in the same layout.
struct SearchState {
  std::vector<double> memory;
  std::vector<double> carry;
};

SearchState searchStateOf(VeskLearningNetwork& network) {
  const LaguarreAxon& memory = network.inputAxon();
  const Soma& carry = *network.inputAxonBackprop().getTapStore();
  const int taps = memory.taps;
  return {std::vector<double>(memory.tapStore->currentFrame,
                              memory.tapStore->currentFrame + kPEs * taps),
          std::vector<double>(carry.currentFrame, carry.currentFrame + kPEs * taps)};
}

// One step of the input search written out from the network's weights and coefficients: the
// forward sweep through the Laguerre memory, the tanh layer and the output, the error desired
// minus output, and the backward sweep through both layers and the memory's recursion with the
// carry of the previous backward step. Returns start + 0.1 * (error at each input) and moves the
// state on as the sweeps do (the carried taps 1 and up are cleared after the sweep).
std::vector<double> searchStep(VeskLearningNetwork& network, SearchState& state,
                               const double* start, double desired) {
  const LaguarreAxon& memory = network.inputAxon();
  const int taps = memory.taps;
  const int values = kPEs * taps;
  const double* mu = memory.weights;
  const double* w1 = network.hidden1Synapse().weights;  // w1[j * values + m]
  const double* b1 = network.hidden1Axon().weights;
  const double* w2 = network.outputSynapse().weights;  // w2[j]
  const double b2 = network.outputAxon().weights[0];
  const std::vector<double>& p = state.memory;
  const std::vector<double>& t = state.carry;

  // Forward: x_0 = a p_0 + c u, x_k = a p_k + p_(k-1) - a x_(k-1), with c = sqrt(1 - a^2).
  std::vector<double> x(static_cast<std::size_t>(values));
  for (int i = 0; i < kPEs; ++i) {
    double u = start[i];
    if (network.hasInputNormalization()) {
      u = u * network.inputScale()[i] + network.inputOffset()[i];
    }
    const double a = mu[i], c = std::sqrt(1.0 - a * a);
    x[i] = a * p[i] + u * c;
    for (int k = 1; k < taps; ++k) {
      const int m = k * kPEs + i;
      x[m] = a * p[m] + p[m - kPEs] - a * x[m - kPEs];
    }
  }
  double y[5], output = b2;
  for (int j = 0; j < 5; ++j) {
    double sum = 0.0;
    for (int m = 0; m < values; ++m) sum += w1[j * values + m] * x[m];
    y[j] = std::tanh(sum + b1[j]);
    output += w2[j] * y[j];
  }
  double target = desired;
  if (network.hasOutputNormalization()) {
    target = target * network.outputScale()[0] + network.outputOffset()[0];
  }
  const double error = target - output;

  // Backward: through the output weights and the tanh derivative (with its offset 0.001), then
  // the first layer's transpose into every tap.
  std::vector<double> e(static_cast<std::size_t>(values), 0.0);
  for (int j = 0; j < 5; ++j) {
    const double hidden = (1.0 - y[j] * y[j] + 0.001) * (w2[j] * error);
    for (int m = 0; m < values; ++m) e[m] += w1[j * values + m] * hidden;
  }
  // The memory's recursion, from the last tap down; tap 0 stores s times its total error.
  for (int i = 0; i < kPEs; ++i) {
    const double a = mu[i], s = std::sqrt(1.0 - a * a);
    for (int k = taps - 1; k >= 1; --k) {
      const int m = k * kPEs + i;
      e[m] = a * t[m] + e[m];
      e[m - kPEs] = t[m] - a * e[m] + e[m - kPEs];
    }
    e[i] = s * (e[i] + a * t[i] / s);
  }

  std::vector<double> result(start, start + kPEs);
  for (int i = 0; i < kPEs; ++i) result[i] += 0.1 * e[i];
  state.memory = x;
  for (int m = kPEs; m < values; ++m) e[m] = 0.0;
  state.carry = e;
  return result;
}

void expectClose(const std::vector<double>& got, const std::vector<double>& want,
                 const char* what) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-12 * (1.0 + std::fabs(want[i]))) << what << " input " << i;
  }
}

TEST(LearningNetwork, InputSearchContinuesFromTheCarryOfTheLastSweep) {
  // A memory of 3 taps with parameters 0.5 comes in through a load, then 3 epochs of training;
  // each search step must use the carry the backward step before it left.
  ScratchDirectory scratch("dual-carry");
  const std::string path = scratch.file("memory.wts");
  {
    Handle writer(VESK_KIND_LEARNING);
    shapeMemory(writer, 3, 0.5);
    ASSERT_EQ(saveWeights(writer, path.c_str()), 0);
  }
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  ASSERT_EQ(loadWeights(net, path.c_str()), 0);
  const DataBlock data(250, 0.4);
  ASSERT_EQ(train(net, 3, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);

  SearchState state = searchStateOf(network);
  const double desired = 2.2;
  std::vector<double> found(kPEs);
  for (const char* call : {"first search", "second search"}) {
    const std::vector<double> expected = searchStep(network, state, data.inputs.data(), desired);
    ASSERT_EQ(getInput(net, data.inputs.data(), &desired, 1e300, found.data()), 0);
    expectClose(found, expected, call);
  }
  // The carry matters here: with a zero carry the second step would land elsewhere.
  SearchState cleared = searchStateOf(network);
  for (double& v : cleared.carry) v = 0.0;
  const std::vector<double> withoutCarry = searchStep(network, cleared, data.inputs.data(), 2.2);
  SearchState again = searchStateOf(network);
  const std::vector<double> withCarry = searchStep(network, again, data.inputs.data(), 2.2);
  EXPECT_GT(std::fabs(withCarry[0] - withoutCarry[0]), 1e-9);
}

// Where a back axon's buffer and cursor stand, and what its frames hold.
struct BufferPlace {
  const double* start;
  const double* current;
  std::ptrdiff_t frameLength;
  std::vector<double> values;
};

std::vector<BufferPlace> placesOf(VeskLearningNetwork& network) {
  std::vector<BufferPlace> places;
  for (const Soma* s : {static_cast<Soma*>(&network.inputAxonBackprop()),
                        static_cast<Soma*>(network.inputAxonBackprop().getTapStore()),
                        static_cast<Soma*>(&network.hidden1AxonBackprop()),
                        static_cast<Soma*>(&network.outputAxonBackprop())}) {
    places.push_back({s->bufferStart, s->currentFrame, s->frameLength,
                      std::vector<double>(s->bufferStart, s->bufferEnd)});
  }
  return places;
}

TEST(LearningNetwork, ALoadOfTheSameGeometryLeavesTheDualChainAlone) {
  ScratchDirectory scratch("dual-load");
  const std::string path = scratch.file("trained.wts");
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  shapeMemory(net, 3, 0.5);
  const DataBlock data(130, 0.9);
  ASSERT_EQ(train(net, 2, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  ASSERT_EQ(saveWeights(net, path.c_str()), 0);
  const std::vector<BufferPlace> before = placesOf(network);
  ASSERT_EQ(loadWeights(net, path.c_str()), 0);
  const std::vector<BufferPlace> after = placesOf(network);
  for (std::size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].start, before[k].start) << "buffer " << k;
    EXPECT_EQ(after[k].current, before[k].current) << "cursor " << k;
    EXPECT_EQ(after[k].values, before[k].values) << "frames " << k;
  }
  // One search step moves every back axon (and the carry's view) one frame on, in place.
  const double desired = 1.5;
  std::vector<double> found(kPEs);
  ASSERT_EQ(getInput(net, data.inputs.data(), &desired, 1e300, found.data()), 0);
  const std::vector<BufferPlace> searched = placesOf(network);
  for (std::size_t k = 0; k < before.size(); ++k) {
    const std::ptrdiff_t frame = before[k].frameLength;
    const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(before[k].values.size());
    EXPECT_EQ(searched[k].start, before[k].start) << "buffer " << k;
    EXPECT_EQ(searched[k].current - searched[k].start,
              (before[k].current - before[k].start + frame) % length)
        << "cursor " << k;
  }
}

TEST(LearningNetwork, ALoadThatChangesTheTapsBringsOnlyTheMemoryDualInLine) {
  ScratchDirectory scratch("dual-taps");
  const std::string path = scratch.file("three.wts");
  {
    Handle writer(VESK_KIND_LEARNING);
    shapeMemory(writer, 3, -0.3);
    ASSERT_EQ(saveWeights(writer, path.c_str()), 0);
  }
  Handle net(VESK_KIND_LEARNING);
  VeskLearningNetwork& network = learning(net);
  const DataBlock data(60, 0.2);
  ASSERT_EQ(train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
            0);
  const std::vector<BufferPlace> before = placesOf(network);
  ASSERT_EQ(loadWeights(net, path.c_str()), 0);
  const std::vector<BufferPlace> after = placesOf(network);
  // The memory's dual follows its twin's 3 taps, from a cleared buffer.
  EXPECT_EQ(network.inputAxonBackprop().peCount, 3 * kPEs);
  EXPECT_EQ(network.inputAxonBackprop().activityLength, kPEs);
  EXPECT_EQ(network.hidden1SynapseBackprop().weightCount, 5 * 3 * kPEs);
  for (double v : after[0].values) EXPECT_EQ(v, 0.0);
  // The hidden and output duals keep their buffers, cursors and frames.
  for (std::size_t k = 2; k < before.size(); ++k) {
    EXPECT_EQ(after[k].start, before[k].start) << "buffer " << k;
    EXPECT_EQ(after[k].current, before[k].current) << "cursor " << k;
    EXPECT_EQ(after[k].values, before[k].values) << "frames " << k;
  }
  // The search runs on the file's geometry with the cleared carry.
  SearchState state = searchStateOf(network);
  const double desired = 0.5;
  const std::vector<double> expected = searchStep(network, state, data.inputs.data(), desired);
  std::vector<double> found(kPEs);
  ASSERT_EQ(getInput(net, data.inputs.data(), &desired, 1e300, found.data()), 0);
  expectClose(found, expected, "search after the load");
}

TEST(LearningNetwork, EverySetUpDrawsAsTheMemoryDualsTwoResizes) {
  // The memory's dual holds 44 gradient values. A set-up sizes it to its twin in two steps: the
  // PE count first (the 44 * K values the twin delivers), which re-sizes the gradient to 44 * K,
  // then the activity length (the 44 the twin receives), which re-sizes it back to 44. A re-size
  // that changes the count draws one number per value and then clears them.
  const struct {
    int32_t taps;
    int draws;
  } cases[] = {{1, 0}, {2, 88 + 44}, {3, 132 + 44}, {5, 220 + 44}};
  const uint32_t seed = 0x5EED1234u;
  for (const auto& c : cases) {
    Handle net(VESK_KIND_LEARNING);
    shapeMemory(net, c.taps, 0.0);
    // The weights drawn right after the set-up are those of the generator moved on by the draws.
    ASSERT_EQ(::seedRandom(net, seed), 0);
    ASSERT_EQ(getResponse(net, 0, nullptr, nullptr), 0);
    ASSERT_EQ(randomizeWeights(net), 0);
    const std::vector<double> afterSetUp = forwardWeights(net);
    ASSERT_EQ(::seedRandom(net, stateAfterDraws(seed, c.draws)), 0);
    ASSERT_EQ(randomizeWeights(net), 0);
    EXPECT_EQ(afterSetUp, forwardWeights(net)) << c.taps << " taps";
  }
}

TEST(LearningNetwork, ALoadThatChangesTheTapsAndTheNextSetUpDrawAsTheirResizes) {
  ScratchDirectory scratch("dual-draws");
  const std::string path = scratch.file("three.wts");
  {
    Handle writer(VESK_KIND_LEARNING);
    shapeMemory(writer, 3, 0.2);
    ASSERT_EQ(saveWeights(writer, path.c_str()), 0);
  }
  // The load's 3 taps give the first synapse 5 x 132 new weights (660 draws, then read from the
  // file) and its dual a gradient of as many values (660, drawn and cleared); the set-up after it
  // re-sizes the memory's dual to 132 gradient values and back to 44 (176).
  const int draws = 660 + 660 + 176;
  const uint32_t seed = 77u;
  Handle net(VESK_KIND_LEARNING);
  ASSERT_EQ(::seedRandom(net, seed), 0);
  ASSERT_EQ(loadWeights(net, path.c_str()), 0);
  ASSERT_EQ(getResponse(net, 0, nullptr, nullptr), 0);
  ASSERT_EQ(randomizeWeights(net), 0);
  const std::vector<double> afterSetUp = forwardWeights(net);
  ASSERT_EQ(::seedRandom(net, stateAfterDraws(seed, draws)), 0);
  ASSERT_EQ(randomizeWeights(net), 0);
  EXPECT_EQ(afterSetUp, forwardWeights(net));
}

TEST(LearningNetwork, ASetUpClearsTheMemoryGradientOnlyWhenItResizesIt) {
  // Fewer than 200 exemplars: the gradients are accumulated and not yet used.
  const DataBlock data(20, 0.6);
  for (int32_t taps : {1, 3}) {
    Handle net(VESK_KIND_LEARNING);
    VeskLearningNetwork& network = learning(net);
    shapeMemory(net, taps, 0.4);
    ASSERT_EQ(
        train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr), 0);
    const Soma& dual = network.inputAxonBackprop();
    const std::vector<double> accumulated(dual.weights, dual.weights + dual.weightCount);
    ASSERT_NE(accumulated, std::vector<double>(kPEs, 0.0)) << taps << " taps";
    ASSERT_EQ(getResponse(net, 0, nullptr, nullptr), 0);
    const std::vector<double> kept(dual.weights, dual.weights + dual.weightCount);
    EXPECT_EQ(kept, taps == 1 ? accumulated : std::vector<double>(kPEs, 0.0)) << taps << " taps";
  }
}

}  // namespace
}  // namespace vesk
