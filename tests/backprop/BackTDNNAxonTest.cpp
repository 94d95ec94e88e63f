#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "backprop/BackTDNNAxon.h"
#include "components/TDNNAxon.h"
#include "core/Random.h"

namespace vesk {
namespace {

std::vector<double> values(const double* p, int n) { return std::vector<double>(p, p + n); }

// A memory twin of N PEs and K taps and its back axon, with every input of one backward step set
// by hand: e (incoming tap errors), t (the carry), x (the twin's taps) and mu.
template <typename Twin, typename Back>
struct MemoryPair {
  MemoryPair(int32_t n, int32_t k) {
    seedRandom(17);
    twin.setRows(n);
    twin.setTaps(k);
    back.attachTwin(&twin);
    back.randomizeWeights();
  }
  void set(const std::vector<double>& e, const std::vector<double>& t,
           const std::vector<double>& x) {
    for (size_t m = 0; m < e.size(); ++m) back.currentFrame[m] = e[m];
    for (size_t m = 0; m < t.size(); ++m) back.getTapStore()->currentFrame[m] = t[m];
    for (size_t m = 0; m < x.size(); ++m) twin.currentFrame[m] = x[m];
  }
  std::vector<double> e() const { return values(back.currentFrame, back.peCount); }

  Twin twin;
  Back back;
};

TEST(BackTDNNAxon, TakesOneErrorPerTapAndDeliversTapZero) {
  MemoryPair<LaguarreAxon, BackLaguarreAxon> pair(2, 3);
  EXPECT_EQ(pair.back.peCount, 6);
  EXPECT_EQ(pair.back.activityLength, 2);
  EXPECT_EQ(pair.back.weightCount, 2);  // one mu gradient per PE
  MemoryPair<TDNNAxon, BackTDNNAxon> delay(2, 3);
  EXPECT_EQ(delay.back.weightCount, 0);
  EXPECT_STREQ(delay.back.className(), "Axon");
}

TEST(BackTDNNAxon, TapReceivesTheCarriedErrorOfTheNextTap) {
  // N 1, K 3, e = (1, 2, 3), t = (0, 10, 20): e = (1 + 10, 2 + 20, 3) = (11, 22, 3).
  MemoryPair<TDNNAxon, BackTDNNAxon> pair(1, 3);
  pair.set({1, 2, 3}, {0, 10, 20}, {0, 0, 0});
  pair.back.activate();
  EXPECT_EQ(pair.e(), (std::vector<double>{11, 22, 3}));
}

TEST(BackGammaAxon, SplitsTheCarryByMuAndSumsTheMuGradient) {
  // N 1, K 2, mu 0.5, e = (1, 1), t = (0, 4), x = (3, 1); c = t[1] = 4:
  // e0 = 0.5 * 4 + 1 = 3, e1 = (1 - 0.5) * 4 + 1 = 3, g += (3 - 1) * 4 = 8.
  MemoryPair<GammaAxon, BackGammaAxon> pair(1, 2);
  pair.twin.weights[0] = 0.5;
  pair.set({1, 1}, {0, 4}, {3, 1});
  pair.back.activate();
  EXPECT_EQ(pair.e(), (std::vector<double>{3, 3}));
  EXPECT_EQ(pair.back.weights[0], 8.0);
  // One tap: nothing changes and the gradient receives nothing.
  MemoryPair<GammaAxon, BackGammaAxon> single(1, 1);
  single.twin.weights[0] = 0.5;
  single.set({2}, {7}, {5});
  single.back.activate();
  EXPECT_EQ(single.e(), (std::vector<double>{2}));
  EXPECT_EQ(single.back.weights[0], 0.0);
}

TEST(BackLaguarreAxon, OneTapScalesTheErrorAndCarry) {
  // K 1, mu 0.6 (s = 0.8), e = (1), t = (0.5), x = (2):
  // e = 0.8 * (1 + 0.6 * 0.5 / 0.8) = 0.8 + 0.3 = 1.1; g += 2 * 0.5 / 0.8 = 1.25.
  MemoryPair<LaguarreAxon, BackLaguarreAxon> pair(1, 1);
  pair.twin.weights[0] = 0.6;
  pair.set({1}, {0.5}, {2});
  pair.back.activate();
  EXPECT_NEAR(pair.e()[0], 1.1, 1e-15);
  EXPECT_NEAR(pair.back.weights[0], 1.25, 1e-15);
}

TEST(BackLaguarreAxon, AChangedMuTakesEffectOnTheNextStep) {
  // The one-tap step above with mu 0.6 (e 1.1), then with the twin's mu written as 0 (s = 1):
  // e = 1 + 0 * 0.5 / 1 = 1, g += 2 * 0.5 / 1 = 1 more.
  MemoryPair<LaguarreAxon, BackLaguarreAxon> pair(1, 1);
  pair.twin.weights[0] = 0.6;
  pair.set({1}, {0.5}, {2});
  pair.back.activate();
  EXPECT_NEAR(pair.e()[0], 1.1, 1e-15);
  pair.twin.weights[0] = 0.0;
  pair.set({1}, {0.5}, {2});
  pair.back.activate();
  EXPECT_EQ(pair.e()[0], 1.0);
  EXPECT_NEAR(pair.back.weights[0], 1.25 + 1.0, 1e-15);
}

TEST(BackLaguarreAxon, ZeroMuIsTheDelayLine) {
  // mu 0 (s = 1), N 2, K 2: e[m - N] += t[m] for m >= N, tap 0 unchanged otherwise;
  // g[i] = t[N + i] * x[N + i] - e[N + i] * x[i] + x[i] * t[i].
  MemoryPair<LaguarreAxon, BackLaguarreAxon> pair(2, 2);
  pair.set({1, 2, 3, 4}, {0.5, -1, 10, 20}, {2, 3, 5, 7});
  pair.back.activate();
  EXPECT_EQ(pair.e(), (std::vector<double>{11, 22, 3, 4}));
  EXPECT_EQ(pair.back.weights[0], 10.0 * 5 - 3.0 * 2 + 2 * 0.5);   // 45
  EXPECT_EQ(pair.back.weights[1], 20.0 * 7 - 4.0 * 3 + 3 * -1.0);  // 125
}

TEST(BackLaguarreAxon, TwoTapsWithNonZeroMuByHand) {
  // N 1, K 2, a = 0.5, s = sqrt(0.75); e = (1, 2), t = (0.4, 0.3), x = (3, 5).
  // k = 1: e1 = 0.5 * 0.3 + 2 = 2.15; e0 = 0.3 - 0.5 * 2.15 + 1 = 0.225;
  //        g = 0.3 * 5 - 2.15 * 3 = -4.95.
  // k = 0: e0 = s * (0.225 + 0.5 * 0.4 / s) = 0.225 s + 0.2;  g = -4.95 + 3 * 0.4 / s.
  MemoryPair<LaguarreAxon, BackLaguarreAxon> pair(1, 2);
  pair.twin.weights[0] = 0.5;
  pair.set({1, 2}, {0.4, 0.3}, {3, 5});
  pair.back.activate();
  const double s = std::sqrt(0.75);
  EXPECT_NEAR(pair.e()[1], 2.15, 1e-15);
  EXPECT_NEAR(pair.e()[0], 0.225 * s + 0.2, 1e-15);
  EXPECT_NEAR(pair.back.weights[0], -4.95 + 1.2 / s, 1e-14);
}

TEST(BackTDNNAxon, SweepEndClearsTheCarriedTapsButTapZero) {
  MemoryPair<LaguarreAxon, BackLaguarreAxon> pair(2, 3);
  pair.back.beginBackward();
  pair.set({}, {1, 2, 3, 4, 5, 6}, {});
  pair.back.restoreTwinFrame();
  EXPECT_EQ(values(pair.back.getTapStore()->currentFrame, 6),
            (std::vector<double>{1, 2, 0, 0, 0, 0}));
}

TEST(BackTDNNAxon, TheFrameJustComputedBecomesTheNextCarry) {
  // Delay line, N 1, K 2, zero carry: e passes unchanged; after the advance the carry is the
  // frame just computed.
  MemoryPair<TDNNAxon, BackTDNNAxon> pair(1, 2);
  pair.back.beginBackward();
  pair.set({1.5, 2.5}, {0, 0}, {});
  pair.back.fire();
  EXPECT_EQ(values(pair.back.getTapStore()->currentFrame, 2), (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(values(pair.back.currentFrame, 2), (std::vector<double>{0, 0}));  // fresh frame
  pair.back.restoreTwinFrame();
  EXPECT_EQ(values(pair.back.getTapStore()->currentFrame, 2), (std::vector<double>{1.5, 0}));
}

TEST(BackLaguarreAxon, FollowingItsTwinDrawsAsThePECountAndThenTheActivityLengthResizeIt) {
  // The gradient holds one value per value of the activity length. Following the twin (N PEs, K
  // taps) first takes its N * K delivered values as the PE count and activity length, then its N
  // received values as the activity length; a re-size that changes the gradient's count draws one
  // number per value and leaves zeros.
  const struct {
    int32_t held;  // gradient values before
    int32_t n, k;
    int draws;
  } cases[] = {
      {2, 2, 3, 6 + 2},  // 2 -> 6 -> 2
      {4, 2, 3, 6 + 2},  // 4 -> 6 -> 2
      {6, 2, 3, 0 + 2},  // 6 -> 6 -> 2
      {5, 2, 1, 2 + 0},  // 5 -> 2 -> 2
      {2, 2, 1, 0 + 0},  // nothing re-sized: the gradient is kept
  };
  for (const auto& c : cases) {
    LaguarreAxon twin;
    twin.setRows(c.n);
    twin.setTaps(c.k);
    BackLaguarreAxon back;
    back.setRows(c.held);
    ASSERT_EQ(back.weightCount, c.held);
    for (int32_t i = 0; i < c.held; ++i) back.weights[i] = 1.0;
    const uint32_t seed = 4242u;
    seedRandom(seed);
    back.attachTwin(&twin);
    uint32_t expected = seed;  // state = state * 214013 + 2531011 (mod 2^32) per draw
    for (int d = 0; d < c.draws; ++d) expected = expected * 214013u + 2531011u;
    EXPECT_EQ(randomState(), expected) << c.held << " " << c.n << "x" << c.k;
    ASSERT_EQ(back.weightCount, c.n);
    const double left = c.draws > 0 ? 0.0 : 1.0;
    EXPECT_EQ(values(back.weights, c.n), std::vector<double>(static_cast<size_t>(c.n), left))
        << c.held << " " << c.n << "x" << c.k;
  }
}

}  // namespace
}  // namespace vesk
