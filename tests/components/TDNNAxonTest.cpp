#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "core/Random.h"

namespace vesk {
namespace {

class TDNNAxonTest : public ::testing::Test {
 protected:
  void SetUp() override { seedRandom(13); }
};

// The frame the last fire computed: one frame behind the cursor, read without moving it.
std::vector<double> lastFrame(const Axon& axon) {
  const double* frame = axon.currentFrame == axon.bufferStart
                            ? axon.bufferEnd - axon.frameLength
                            : axon.currentFrame - axon.frameLength;
  return std::vector<double>(frame, frame + axon.activityLength);
}

// Feeds one value per PE into tap 0 and fires one cycle.
std::vector<double> cycle(Axon& axon, const std::vector<double>& inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) *axon.itemAt(static_cast<int32_t>(i)) = inputs[i];
  axon.fire();
  return lastFrame(axon);
}

using Frames = std::vector<std::vector<double>>;

void expectSequence(Axon& axon, const std::vector<double>& inputs, const Frames& expected) {
  for (size_t t = 0; t < inputs.size(); ++t) {
    const std::vector<double> frame = cycle(axon, {inputs[t]});
    ASSERT_EQ(frame.size(), expected[t].size());
    for (size_t k = 0; k < frame.size(); ++k) {
      EXPECT_NEAR(frame[k], expected[t][k], 1e-15) << "cycle " << t << " tap " << k;
    }
  }
}

TEST_F(TDNNAxonTest, DelayLineSequence) {
  TDNNAxon axon;
  axon.setRows(1);
  axon.setTaps(3);
  expectSequence(axon, {1, 2, 3, 4}, {{1, 0, 0}, {2, 1, 0}, {3, 2, 1}, {4, 3, 2}});
}

TEST_F(TDNNAxonTest, GammaSequences) {
  GammaAxon delay;  // mu 1.0: a delay line
  delay.setRows(1);
  delay.setTaps(3);
  EXPECT_EQ(delay.weights[0], 1.0);
  expectSequence(delay, {1, 2, 3, 4}, {{1, 0, 0}, {2, 1, 0}, {3, 2, 1}, {4, 3, 2}});

  GammaAxon half;  // x_1 = 0.5 * p_0 + 0.5 * p_1
  half.setRows(1);
  half.setTaps(2);
  half.weights[0] = 0.5;
  expectSequence(half, {1, 0, 0}, {{1, 0}, {0, 0.5}, {0, 0.25}});
}

TEST_F(TDNNAxonTest, LaguerreSequences) {
  LaguarreAxon plain;  // mu 0: a delay line
  plain.setRows(1);
  plain.setTaps(2);
  EXPECT_EQ(plain.weights[0], 0.0);
  expectSequence(plain, {1, 0}, {{1, 0}, {0, 1}});

  LaguarreAxon half;
  half.setRows(1);
  half.setTaps(2);
  half.weights[0] = 0.5;
  const double c = std::sqrt(0.75);
  // tap 0 = sqrt(1 - 0.25) * 1; tap 1 = 0 + 0 - 0.5 * tap 0
  expectSequence(half, {1}, {{c, -0.5 * c}});
}

// Impulse responses of the discrete Laguerre bank, truncated to length samples:
// L0(z) = sqrt(1 - a^2) / (1 - a z^-1) gives h0[n] = sqrt(1 - a^2) a^n, and each further tap
// multiplies by the all-pass (z^-1 - a) / (1 - a z^-1), whose impulse response is g[0] = -a,
// g[n] = (1 - a^2) a^(n-1).
std::vector<std::vector<double>> laguerreImpulseResponses(double a, int taps, int length) {
  std::vector<double> g(length);
  g[0] = -a;
  for (int n = 1; n < length; ++n) g[n] = (1 - a * a) * std::pow(a, n - 1);
  std::vector<std::vector<double>> h(taps, std::vector<double>(length, 0.0));
  for (int n = 0; n < length; ++n) h[0][n] = std::sqrt(1 - a * a) * std::pow(a, n);
  for (int k = 1; k < taps; ++k) {
    for (int n = 0; n < length; ++n) {
      for (int m = 0; m <= n; ++m) h[k][n] += h[k - 1][m] * g[n - m];
    }
  }
  return h;
}

TEST_F(TDNNAxonTest, LaguerreMemoryMatchesTheClosedFormFilterBank) {
  const std::vector<double> mu = {0.3, -0.6, 0.9, 0.0};
  const int32_t n = static_cast<int32_t>(mu.size());
  const int taps = 4;
  const int length = 40;
  LaguarreAxon axon;
  axon.setHistoryLength(2);
  axon.setRows(n);
  axon.setTaps(taps);
  for (int32_t i = 0; i < n; ++i) axon.weights[i] = mu[i];

  std::vector<std::vector<double>> u(n, std::vector<double>(length));
  for (int32_t i = 0; i < n; ++i) {
    for (int t = 0; t < length; ++t) u[i][t] = drawRandom() / 16383.5 - 1.0;
  }
  std::vector<std::vector<std::vector<double>>> h(n);
  for (int32_t i = 0; i < n; ++i) h[i] = laguerreImpulseResponses(mu[i], taps, length);

  for (int t = 0; t < length; ++t) {
    std::vector<double> inputs(n);
    for (int32_t i = 0; i < n; ++i) inputs[i] = u[i][t];
    const std::vector<double> frame = cycle(axon, inputs);
    for (int32_t i = 0; i < n; ++i) {
      for (int k = 0; k < taps; ++k) {
        // tap k of PE i at time t: the convolution of the input with h_k
        double expected = 0.0;
        for (int m = 0; m <= t; ++m) expected += h[i][k][m] * u[i][t - m];
        EXPECT_NEAR(frame[k * n + i], expected, 1e-12) << "t " << t << " PE " << i << " tap " << k;
      }
    }
  }
}

TEST_F(TDNNAxonTest, LaguerreTakesAChangedMuOnTheNextCycleWhateverItsWidth) {
  // Tap 0 from a zeroed memory is u * sqrt(1 - mu^2): a mu written between cycles, or a NaN,
  // must reach the next cycle, for widths within and beyond the store of roots.
  for (int32_t pes : {1, 44, LaguarreRoots::kCapacity, LaguarreRoots::kCapacity + 3}) {
    LaguarreAxon axon;
    axon.setRows(pes);
    for (double mu : {0.0, 0.6, -0.6, 0.28, std::numeric_limits<double>::quiet_NaN()}) {
      for (int32_t i = 0; i < pes; ++i) axon.weights[i] = i % 2 ? mu : 0.8;
      axon.reset();
      const std::vector<double> frame = cycle(axon, std::vector<double>(pes, 2.0));
      for (int32_t i = 0; i < pes; ++i) {
        const double a = i % 2 ? mu : 0.8;
        const double expected = 2.0 * std::sqrt(1.0 - a * a);  // a * 0 + u * c
        if (std::isnan(a)) {
          EXPECT_TRUE(std::isnan(frame[i])) << pes << " PEs, PE " << i;
        } else {
          EXPECT_EQ(frame[i], expected) << pes << " PEs, PE " << i << ", mu " << a;
        }
      }
    }
  }
}

TEST_F(TDNNAxonTest, TapLayoutAndGeometry) {
  LaguarreAxon axon;
  axon.setHistoryLength(2);
  axon.setRows(44);
  EXPECT_EQ(axon.peCount, 44);
  EXPECT_EQ(axon.activityLength, 44);
  EXPECT_EQ(axon.weightCount, 44);
  EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 3 * 44);
  axon.setTaps(2);
  EXPECT_EQ(axon.activityLength, 88);
  EXPECT_EQ(axon.frameLength, 88);
  EXPECT_EQ(axon.tapCount(), 2);
  EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 3 * 88);
  for (double* p = axon.bufferStart; p < axon.bufferEnd; ++p) EXPECT_EQ(*p, 0.0);
  // tapStore views the same buffer one frame behind the cursor.
  EXPECT_EQ(axon.tapStore->bufferStart, axon.bufferStart);
  EXPECT_EQ(axon.tapStore->currentFrame, axon.bufferEnd - 88);
  axon.advance();
  EXPECT_EQ(axon.tapStore->currentFrame, axon.bufferStart);
  axon.stepBack();
  axon.stepBack();
  EXPECT_EQ(axon.currentFrame, axon.bufferEnd - 88);
  EXPECT_EQ(axon.tapStore->currentFrame, axon.bufferEnd - 2 * 88);
}

TEST_F(TDNNAxonTest, SetTapsIgnoresZeroAndTheCurrentCount) {
  TDNNAxon axon;
  axon.setRows(3);
  axon.setTaps(2);
  const double* buffer = axon.bufferStart;
  axon.setTaps(2);
  EXPECT_EQ(axon.bufferStart, buffer);
  axon.setTaps(0);
  EXPECT_EQ(axon.bufferStart, buffer);
  EXPECT_EQ(axon.taps, 2);
}

TEST_F(TDNNAxonTest, HistoryNeverFallsBelowTheTapSpacing) {
  TDNNAxon axon;
  axon.setRows(1);
  EXPECT_EQ(axon.historyLength, 2);  // raised by the tap store's view
  axon.setHistoryLength(1);
  EXPECT_EQ(axon.historyLength, 2);
  axon.setHistoryLength(4);
  EXPECT_EQ(axon.historyLength, 4);
  axon.setHistoryLength(0);  // applied, then raised again by the allocation
  EXPECT_EQ(axon.historyLength, 2);
  EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 3);
}

TEST_F(TDNNAxonTest, FileTapsOutOfRangeAreRefusedAndTheAxonStaysUsable) {
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"0\n2 1\n1\n", "Number of taps in TDNNAxon out of range. Read 0, valid range is 1-1000000."},
      {"2000000\n",
       "Number of taps in TDNNAxon out of range. Read 2000000, valid range is 1-1000000."},
      {"-1\n", "Number of taps in TDNNAxon out of range. Read -1, valid range is 1-1000000."},
  };
  for (const Case& c : cases) {
    LaguarreAxon axon;
    axon.setRows(2);
    axon.setTaps(2);
    axon.weights[1] = 0.5;
    WeightReader reader(c.body);
    testing::internal::CaptureStderr();
    axon.readSection(reader, 243);
    // Every message is a line of its own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(axon.taps, 2);
    EXPECT_EQ(axon.activityLength, 4);
    EXPECT_EQ(axon.weights[1], 0.5);
    EXPECT_EQ(axon.bufferEnd - axon.bufferStart, 3 * 4);
    // Still runs: one cycle from a zeroed memory, mu (0, 0.5).
    const std::vector<double> frame = cycle(axon, {1.0, 1.0});
    EXPECT_EQ(frame[0], 1.0);
    EXPECT_NEAR(frame[1], std::sqrt(0.75), 1e-15);
  }
}

TEST_F(TDNNAxonTest, TapsWhoseBufferDoesNotFitAreRefused) {
  TDNNAxon axon;
  axon.setRows(5000);
  // 5000 PEs * 1000000 taps = 5 * 10^9 values per frame: beyond a 32-bit count.
  WeightReader reader("1000000\n5000 1\n1\n0 \n0 \n");
  testing::internal::CaptureStderr();
  axon.readSection(reader, 243);
  EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(axon.taps, 1);
  EXPECT_EQ(axon.activityLength, 5000);
  axon.setTaps(1000000);  // refused as a direct call too
  EXPECT_EQ(axon.taps, 1);
}

TEST_F(TDNNAxonTest, SectionBodyOfTheInputLayer) {
  LaguarreAxon axon;
  axon.setHistoryLength(2);
  axon.setRows(2);
  axon.setTaps(2);
  axon.weights[0] = 0.25;
  axon.weights[1] = -0.5;
  cycle(axon, {1.0, 2.0});
  WeightWriter file;
  axon.writeSection(file, 1);
  // taps; rows and columns; active; the mu block; the memory block (the frame tapStore views
  // next cycle: the one just computed); an empty line.
  const double c0 = std::sqrt(1 - 0.0625);
  const double c1 = std::sqrt(1 - 0.25);
  WeightWriter expected;
  expected.put("2\n2 1\n1\n2 ");
  for (double v : {0.25, -0.5}) {
    expected.putReal(v);
    expected.put(" ");
  }
  expected.put("\n4 ");
  for (double v : {1.0 * c0, 2.0 * c1, -0.25 * (1.0 * c0), 0.5 * (2.0 * c1)}) {
    expected.putReal(v);
    expected.put(" ");
  }
  expected.put("\n\n");
  EXPECT_EQ(file.text(), expected.text());

  // A loaded axon continues from the saved memory exactly as the original does.
  LaguarreAxon copy;
  copy.setHistoryLength(2);
  copy.setRows(2);
  WeightReader reader(file.text());
  copy.readSection(reader, 243);
  ASSERT_FALSE(reader.failed());
  EXPECT_EQ(copy.taps, 2);
  EXPECT_EQ(copy.weights[1], -0.5);
  const std::vector<double> a = cycle(axon, {0.5, -1.0});
  const std::vector<double> b = cycle(copy, {0.5, -1.0});
  EXPECT_EQ(a, b);
}

TEST_F(TDNNAxonTest, MemoryBlockFromVersion124On) {
  const char* body = "2\n1 1\n0 \n2 7 8\n";  // no active flag before version 224
  TDNNAxon recent;
  recent.setRows(1);
  WeightReader reader(body);
  recent.readSection(reader, 124);
  EXPECT_EQ(recent.tapStore->currentFrame[0], 7.0);
  EXPECT_EQ(recent.tapStore->currentFrame[1], 8.0);

  TDNNAxon old;
  old.setRows(1);
  WeightReader oldReader(body);
  old.readSection(oldReader, 123);
  EXPECT_EQ(old.tapStore->currentFrame[0], 0.0);
  int32_t next = 0;
  ASSERT_TRUE(oldReader.readInt(next));
  EXPECT_EQ(next, 2);  // the block was left unread
}

TEST_F(TDNNAxonTest, AMemoryBlockMustHoldExactlyTheFrame) {
  // Rows of {block, values taken into the frame of 2, reader failed}; the frame starts at 5, 6.
  const struct {
    const char* block;
    double first, second;
    bool failed;
  } cases[] = {
      {"2 1 2\n", 1.0, 2.0, false},
      {"3 1 2 3\n", 5.0, 6.0, true},  // longer than the frame: refused before any value
      {"1 1\n", 5.0, 6.0, true},      // shorter
      {"2 1\n", 1.0, 6.0, true},      // the values run out: those read stay
      {"2 1 2x\n", 1.0, 6.0, true},   // a value that is not wholly a number
      {"2 1 2", 1.0, 6.0, true},      // the text ends inside the last value
      {"2147483647 4\n", 5.0, 6.0, true},
  };
  for (const auto& c : cases) {
    TDNNAxon axon;
    axon.setRows(1);
    axon.setTaps(2);
    axon.tapStore->currentFrame[0] = 5.0;
    axon.tapStore->currentFrame[1] = 6.0;
    WeightReader reader(c.block);
    axon.readState(reader, 243);
    EXPECT_EQ(axon.tapStore->currentFrame[0], c.first) << c.block;
    EXPECT_EQ(axon.tapStore->currentFrame[1], c.second) << c.block;
    EXPECT_EQ(reader.failed(), c.failed) << c.block;
  }
}

TEST_F(TDNNAxonTest, ResetClearsTheMemoryAndRandomizeRestoresMu) {
  LaguarreAxon laguerre;
  laguerre.setRows(1);
  laguerre.setTaps(2);
  cycle(laguerre, {1.0});
  laguerre.reset();
  EXPECT_EQ(cycle(laguerre, {1.0}), (std::vector<double>{1.0, 0.0}));  // as from a zeroed memory
  laguerre.weights[0] = 0.7;
  const uint32_t before = randomState();
  laguerre.randomizeWeights();
  EXPECT_EQ(laguerre.weights[0], 0.0);
  EXPECT_NE(randomState(), before);  // one draw per value is still consumed

  GammaAxon gamma;
  gamma.setRows(3);
  gamma.weights[2] = 0.3;
  gamma.randomizeWeights();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(gamma.weights[i], 1.0);
}

TEST_F(TDNNAxonTest, SanitizeClampsMu) {
  const double inf = std::numeric_limits<double>::infinity();
  GammaAxon gamma;
  gamma.setRows(5);
  const double gammaIn[5] = {inf, -inf, std::nan(""), 0.05, 1.0};
  const double gammaOut[5] = {1.9, 0.1, 0.0, 0.1, 1.0};
  for (int32_t i = 0; i < 5; ++i) gamma.weights[i] = gammaIn[i];
  gamma.sanitizeWeights();
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(gamma.weights[i], gammaOut[i]) << i;

  LaguarreAxon laguerre;
  laguerre.setRows(5);
  const double laguerreIn[5] = {inf, -inf, std::nan(""), 0.995, -0.5};
  const double laguerreOut[5] = {0.99, -0.99, 0.0, 0.99, -0.5};
  for (int32_t i = 0; i < 5; ++i) laguerre.weights[i] = laguerreIn[i];
  laguerre.sanitizeWeights();
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(laguerre.weights[i], laguerreOut[i]) << i;
}

TEST_F(TDNNAxonTest, SynapseFollowsANewTapCountOnRelink) {
  LaguarreAxon input;
  input.setHistoryLength(2);
  input.setRows(2);
  FullSynapse synapse;
  TanhAxon hidden;
  hidden.setRows(3);
  input.connectOutput(&synapse);
  synapse.connectInput(&input);
  synapse.connectOutput(&hidden);
  hidden.connectInput(&synapse);
  ASSERT_EQ(synapse.weightCount, 6);
  input.setTaps(2);
  synapse.relinkInput();
  EXPECT_EQ(synapse.activityLength, 4);
  EXPECT_EQ(synapse.weightCount, 12);
  EXPECT_EQ(synapse.bufferStart, input.bufferStart);
  synapse.weights[11] = 42.0;
  synapse.relinkInput();
  EXPECT_EQ(synapse.weights[11], 42.0);
}

TEST_F(TDNNAxonTest, ClassIdentity) {
  TDNNAxon tdnn;
  GammaAxon gamma;
  LaguarreAxon laguerre;
  EXPECT_STREQ(tdnn.className(), "TDNNAxon");
  EXPECT_STREQ(gamma.className(), "GammaAxon");
  EXPECT_STREQ(laguerre.className(), "LaguarreAxon");
  for (const Axon* a : {static_cast<const Axon*>(&tdnn), static_cast<const Axon*>(&gamma),
                        static_cast<const Axon*>(&laguerre)}) {
    EXPECT_TRUE(a->isKindOf("Axon"));
    EXPECT_FALSE(a->isKindOf("TDNNAxon"));
    EXPECT_FALSE(a->isKindOf("Soma"));
    EXPECT_EQ(a->activationKind(), 4);
  }
  tdnn.setRows(1);
  EXPECT_EQ(tdnn.weightCount, 0);
}

TEST_F(TDNNAxonTest, ReleaseDropsTheTapStoreView) {
  LaguarreAxon axon;
  axon.setRows(2);
  axon.release();
  EXPECT_EQ(axon.tapStore->bufferStart, nullptr);
  EXPECT_EQ(axon.bufferStart, nullptr);
  EXPECT_EQ(axon.weights, nullptr);
}

}  // namespace
}  // namespace vesk
