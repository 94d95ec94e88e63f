// The recall network against the fixed design: its constants, a plain-loop computation of the
// same network written here independently, the memory across calls, normalization and
// sensitivity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "components/Axon.h"
#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "control/Control.h"
#include "core/Random.h"
#include "network/NetworkFixtures.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"

namespace vesk {
namespace {

using fixtures::exemplarBlock;
using fixtures::kInputs;
constexpr int kHidden = 5;

// Copying the bytes is the defined way to read a double's bits; a pointer cast would break the
// aliasing rules. Comparing bits shows a difference in the last place that a printed value would
// hide.
uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::vector<double> weightsOf(const Soma& component) {
  return std::vector<double>(component.weights, component.weights + component.weightCount);
}

// The network as one plain loop: Laguerre taps per channel, the first layer W1 x, tanh with the
// hidden biases, the second layer and the output bias.
class ReferenceNetwork {
 public:
  // The previous frame starts at zero, like a cleared memory. Tap k of channel i sits at k * 44 +
  // i, the layout the first layer's columns follow.
  ReferenceNetwork(int taps, std::vector<double> mu, std::vector<double> w1, std::vector<double> b1,
                   std::vector<double> w2, double b2)
      : taps_(taps),
        mu_(mu),
        w1_(w1),
        b1_(b1),
        w2_(w2),
        b2_(b2),
        previous_(static_cast<std::size_t>(taps) * kInputs, 0.0) {}

  // Answers one row and moves the memory on, so rows must be passed once each and in order. With a
  // = 0 the factor c is 1, tap 0 is the input itself and tap k is the previous frame's tap k - 1:
  // a plain delay line.
  double respond(const double* input) {
    const int n = kInputs;
    std::vector<double> x(previous_.size());
    for (int i = 0; i < n; ++i) {
      const double a = mu_[i];
      const double c = std::sqrt(1.0 - a * a);
      // Tap 0 filters the input; each later tap is the all-pass section of the one before.
      x[i] = a * previous_[i] + input[i] * c;
      // Taps go upwards because each one needs the current value of the tap before it as well as
      // the previous one.
      for (int k = 1; k < taps_; ++k) {
        x[k * n + i] =
            a * previous_[k * n + i] + previous_[(k - 1) * n + i] - a * x[(k - 1) * n + i];
      }
    }
    // Replaced only after every tap has been computed, since the recursion still reads the old
    // frame.
    previous_ = x;
    double output = 0.0;
    const int columns = taps_ * n;
    for (int h = 0; h < kHidden; ++h) {
      double z = 0.0;
      // The matrix is stored by hidden unit: with 3 taps each unit owns 132 consecutive weights.
      for (int m = 0; m < columns; ++m) z += w1_[h * columns + m] * x[m];
      output += w2_[h] * std::tanh(z + b1_[h]);
    }
    return output + b2_;
  }

 private:
  int taps_;
  std::vector<double> mu_, w1_, b1_, w2_;
  double b2_;
  std::vector<double> previous_;
};

class RecallNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    network.initialize();
    // Seeding has to follow initialize, which draws weights from a clock-based seed. The fixed
    // seed and the fresh draw give each test the same starting weights.
    seedRandom(20261218);
    network.randomizeWeights();
  }
  void TearDown() override { network.destroyComponents(); }

  VeskRecallNetwork network;
};

TEST_F(RecallNetwork, HoldsTheDesignConstants) {
  // Compared by bits because the range is the rounded decimal 0.0181818181818182; one computed as
  // 1.0 / 55 differs in the last places and would change the drawn weights.
  EXPECT_EQ(bitsOf(network.hidden1Synapse().randomRange), 0x3F929E4129E412A3u);
  EXPECT_EQ(network.outputSynapse().randomRange, 2.4);
  EXPECT_EQ(network.inputAxon().peCount, 44);
  EXPECT_EQ(network.inputAxon().historyLength, 2);
  EXPECT_EQ(network.inputAxon().tapCount(), 1);
  EXPECT_EQ(network.hidden1Synapse().weightCount, 5 * 44);
  EXPECT_EQ(network.hidden1Axon().weightCount, 5);
  EXPECT_EQ(network.outputSynapse().weightCount, 5);
  EXPECT_EQ(network.outputAxon().weightCount, 1);
  // The memory parameters stay 0 after a randomization, although it still takes 44 numbers from
  // the generator for them.
  for (double mu : weightsOf(network.inputAxon())) EXPECT_EQ(mu, 0.0);
  for (double w : weightsOf(network.hidden1Synapse())) EXPECT_LE(std::fabs(w), 0.0181818181818182);
  int32_t inputs = 0, outputs = 0;
  network.getInputOutputInfo(&inputs, &outputs);
  EXPECT_EQ(inputs, 44);
  EXPECT_EQ(outputs, 1);
  EXPECT_EQ(network.control().passesPerEpoch, 1);
  EXPECT_EQ(network.control().learningMethod, LearningMethod::kRules);
  EXPECT_FALSE(network.control().lsInitPending);
  EXPECT_EQ(network.control().initialDamping, 0.01);
}

TEST_F(RecallNetwork, SeededRandomizationIsRepeatable) {
  seedRandom(77);
  network.randomizeWeights();
  const std::vector<double> first = weightsOf(network.hidden1Synapse());
  const std::vector<double> biases = weightsOf(network.hidden1Axon());
  seedRandom(77);
  network.randomizeWeights();
  EXPECT_EQ(weightsOf(network.hidden1Synapse()), first);
  EXPECT_EQ(weightsOf(network.hidden1Axon()), biases);
  // The draw order: every weight of the first synapse comes before the hidden biases.
  seedRandom(77);
  // Skips 44 + 220 = 264 numbers, so the next draw is the one the first hidden bias was made from.
  for (int k = 0; k < 44 + 5 * 44; ++k) drawRandom();  // inputAxon's mu draws, then the matrix
  const double r = drawRandom();
  // Maps a draw of 0 to -0.5 and one of 32767 to 0.5. The comparison is exact, so the expression
  // must keep this form; an algebraically equal one could round differently.
  EXPECT_EQ(biases[0], r * ((2.0 * 0.5) / 32767.0) - 0.5 + 0.0);
}

// A new network seeds itself from the clock in whole seconds, so two made within one second draw
// the same weights. The time is read before and after, and an attempt counts only if it did not
// change.
TEST(RecallNetworkCreation, NetworksMadeInTheSameSecondAreIdentical) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    VeskRecallNetwork a, b;
    a.initialize();
    b.initialize();
    const bool sameSecond = std::time(nullptr) == before;
    const bool same = weightsOf(a.hidden1Synapse()) == weightsOf(b.hidden1Synapse()) &&
                      weightsOf(a.outputAxon()) == weightsOf(b.outputAxon());
    a.destroyComponents();
    b.destroyComponents();
    if (!sameSecond) continue;  // the clock ticked in between: try again
    EXPECT_TRUE(same);
    return;
  }
}

TEST_F(RecallNetwork, MatchesAPlainComputationWithMemory) {
  // Three taps and non-zero memory parameters.
  network.inputAxon().setTaps(3);
  network.getResponse(0, nullptr, nullptr);  // the set-up relinks the first synapse to 44 x 3
  ASSERT_EQ(network.hidden1Synapse().weightCount, 5 * 44 * 3);
  std::vector<double> mu(kInputs);
  // Runs from -0.6 to 0.561 over the 44 channels. The values must stay strictly between -1 and 1,
  // or sqrt(1 - a * a) would no longer be a positive number.
  for (int i = 0; i < kInputs; ++i) mu[i] = -0.6 + 0.027 * i;
  std::copy(mu.begin(), mu.end(), network.inputAxon().weights);
  // Larger first-layer weights than the design's draw, so the hidden layer is far from linear.
  for (int k = 0; k < network.hidden1Synapse().weightCount; ++k) {
    // Takes the largest possible weight from about 0.018 to about 0.73.
    network.hidden1Synapse().weights[k] *= 40.0;
  }
  // Built after the scaling and the mu copy, because the reference takes its own copies of the
  // weights and would not see a later change.
  ReferenceNetwork reference(3, mu, weightsOf(network.hidden1Synapse()),
                             weightsOf(network.hidden1Axon()), weightsOf(network.outputSynapse()),
                             network.outputAxon().weights[0]);

  const int n = 40;
  const std::vector<double> inputs = exemplarBlock(n, 0.3);
  std::vector<double> outputs(n);
  // Two calls: the memory carries over from the first block into the second.
  network.getResponse(25, inputs.data(), outputs.data());
  // The remaining 15 rows start 25 * 44 = 1100 values into the block. The reference runs through
  // all 40 without a break, so a memory cleared between the calls would show from row 25 on.
  network.getResponse(n - 25, inputs.data() + 25 * kInputs, outputs.data() + 25);
  for (int r = 0; r < n; ++r) {
    const double expected =
        reference.respond(inputs.data() + static_cast<std::size_t>(r) * kInputs);
    // The two computations may add in a different order, so the tolerance is 1e-12 absolute for
    // outputs up to 1 and relative above that.
    EXPECT_NEAR(outputs[r], expected, 1e-12 * std::max(1.0, std::fabs(expected))) << "row " << r;
  }
}

TEST_F(RecallNetwork, MemoryCarriesOverAndResetClearsIt) {
  // With mu 0 the second tap holds the previous row. The first call finds zeros there and the
  // second finds the same input again, so equal rows give different outputs.
  network.inputAxon().setTaps(2);
  network.getResponse(0, nullptr, nullptr);
  const std::vector<double> input = exemplarBlock(1, 0.0);
  double first = 0, second = 0;
  network.getResponse(1, input.data(), &first);
  network.getResponse(1, input.data(), &second);
  EXPECT_NE(first, second);

  network.resetNetwork();
  const std::vector<double> block = exemplarBlock(5, 1.0);
  std::vector<double> a(5), b(5);
  seedRandom(5);
  network.resetNetwork();
  network.getResponse(5, block.data(), a.data());
  // The reset draws new weights, so the same seed is needed again to get the same network. Only
  // memory left over from the first block could then make the outputs differ.
  seedRandom(5);
  network.resetNetwork();
  network.getResponse(5, block.data(), b.data());
  EXPECT_EQ(a, b);
}

TEST_F(RecallNetwork, ZeroExemplarsWriteNothing) {
  double untouched = 42.0;
  // No rows are read or written, but the call still does its set-up; other tests use it for
  // exactly that after changing the taps.
  EXPECT_EQ(network.getResponse(0, nullptr, &untouched), 0);
  EXPECT_EQ(untouched, 42.0);
  EXPECT_EQ(network.control().epoch, 1);
}

TEST_F(RecallNetwork, SensitivityAgreesWithSeparateResponses) {
  // The default memory (one tap, mu 0) keeps no history, so responses depend on the row only.
  const int n = 3;
  const double dither = 0.05;
  const std::vector<double> inputs = exemplarBlock(n, 0.7);
  // Starts at -1, which a sum of absolute differences cannot be, so an entry left unwritten fails
  // the comparison.
  std::vector<double> matrix(kInputs, -1.0);
  double* matrixPointer = matrix.data();
  EXPECT_EQ(network.getSensitivity(n, inputs.data(), &matrixPointer, dither), 0);

  for (int i = 0; i < kInputs; ++i) {
    double expected = 0.0;
    for (int e = 0; e < n; ++e) {
      // A fresh copy for each input and exemplar, so only one input is shifted at a time and the
      // dither does not build up.
      std::vector<double> row(inputs.begin() + e * kInputs, inputs.begin() + (e + 1) * kInputs);
      double base = 0, probe = 0;
      network.getResponse(1, row.data(), &base);
      row[i] += dither;
      network.getResponse(1, row.data(), &probe);
      // The sensitivity is the plain sum over the rows, neither averaged nor divided by the
      // dither: changes of 0.01, -0.02 and 0.03 give 0.06.
      expected += std::fabs(probe - base);
    }
    EXPECT_NEAR(matrix[i], expected, 1e-15) << "input " << i;
  }
  // Rules out the case where both sides agree only because they are zero.
  EXPECT_GT(matrix[0], 0.0);
}

TEST_F(RecallNetwork, SensitivityIsZeroWithoutDitherOrExemplars) {
  const std::vector<double> inputs = exemplarBlock(4, 0.2);
  std::vector<double> matrix(kInputs, -1.0);
  double* matrixPointer = matrix.data();
  // Without dither the shifted row equals the original, so the differences are exactly 0.
  network.getSensitivity(4, inputs.data(), &matrixPointer, 0.0);
  for (double s : matrix) EXPECT_EQ(s, 0.0);
  // Filled with -1 again because the call above left zeros; otherwise it would not show that a
  // call without exemplars still clears the matrix.
  std::fill(matrix.begin(), matrix.end(), -1.0);
  EXPECT_EQ(network.getSensitivity(0, nullptr, &matrixPointer, 0.1), 0);
  for (double s : matrix) EXPECT_EQ(s, 0.0);
}

}  // namespace
}  // namespace vesk
