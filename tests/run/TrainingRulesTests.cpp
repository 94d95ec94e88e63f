#include <gtest/gtest.h>

#include <cmath>

#include "InputMemoryText.h"
#include "TrainingRules.h"

namespace vesk::run {
namespace {

TEST(TrainingRules, ProbeRunsTrainTwentyThousandExemplarsAtMostTheRun) {
  EXPECT_EQ(probeEpochs(3000, 200), 100);
  EXPECT_EQ(probeEpochs(3000, 482), 42);  // 20000 / 482 = 41.5, rounded up
  EXPECT_EQ(probeEpochs(30, 200), 30);
  // One epoch of 50000 rows would be 250 updates, but a first round has 20 epochs at least,
  // and never more than the run.
  EXPECT_EQ(probeEpochs(100, 50000), 20);
  EXPECT_EQ(probeEpochs(10, 50000), 10);
}

TEST(TrainingRules, AProbeRunWhoseCostRoseIsUnstable) {
  EXPECT_TRUE(judgeProbe(0.2, {1.0, 0.5, 2.0}, {0.3}).stable);  // 2.0 is twice the first
  EXPECT_FALSE(judgeProbe(0.2, {1.0, 0.5, 2.01}, {0.3}).stable);
  EXPECT_FALSE(judgeProbe(0.2, {1.0, NAN}, {0.3}).stable);
  const ProbeRun diverged = judgeProbe(0.9, {1.0, 0.5}, {INFINITY});
  EXPECT_FALSE(diverged.stable);
  EXPECT_EQ(diverged.cost, INFINITY);
  EXPECT_FALSE(judgeProbe(0.9, {}, {}).stable);
}

TEST(TrainingRules, TheLowestStableCostIsChosenElseTheNarrowestRange) {
  struct Case {
    std::vector<ProbeRun> runs;
    std::size_t chosen;
  };
  const Case cases[] = {
      {{{0.9, 0.01, false}, {0.5, 0.05, true}, {0.2, 0.03, true}}, 2},
      {{{0.9, 0.04, true}, {0.5, 0.04, true}, {0.2, 0.05, true}}, 0},
      {{{0.9, 5.0, false}, {0.5, 2.0, false}, {0.2, INFINITY, false}}, 2},
      {{{0.9, INFINITY, false}, {0.5, INFINITY, false}}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseProbe(c.runs), c.chosen);
}

TEST(TrainingRules, BestWeightsAreJudgedAtUpdateAlignedEpochsAndTheLast) {
  // 150 rows: 4 epochs are 600 exemplars, three whole updates.
  EXPECT_TRUE(isBestCheckEpoch(4, 10, 150));
  EXPECT_FALSE(isBestCheckEpoch(5, 10, 150));
  EXPECT_TRUE(isBestCheckEpoch(10, 10, 150));
  // The lowest cost is at epoch 3, which is no check epoch; of 4, 8 and 10 epoch 8 is lowest.
  const std::vector<double> costs = {9, 8, 1, 5, 6, 7, 7, 4, 3, 4.5};
  EXPECT_EQ(bestCheckEpoch(costs, 150), 8);
  EXPECT_EQ(bestCheckEpoch(costs, 200), 3);
  EXPECT_EQ(bestCheckEpoch({NAN, INFINITY}, 200), 0);
  EXPECT_EQ(bestCheckEpoch({2, 1, 1}, 200), 2);  // the first of equal costs
}

TEST(TrainingRules, ConstantColumnsAreFoundOverEveryRow) {
  // 3 rows x 4 columns; column 1 is constant, column 3 only in its first two rows.
  const std::vector<double> block = {1, 7, 0, 5, 2, 7, 0, 5, 3, 7, 1, 6};
  EXPECT_EQ(constantColumns(block.data(), 3, 4), (std::vector<int>{1}));
  EXPECT_EQ(constantColumns(block.data(), 2, 4), (std::vector<int>{1, 2, 3}));
}

TEST(InputMemoryText, ASectionBodyIsReplacedUpToTheNextHeader) {
  const std::string text = "#VeskWeightFileVersion 243;\n\n\n\n#a X\n1 2\n\n#b Y\n3\n\n";
  EXPECT_EQ(
      withSectionBody(text, "a", "X", "7 8 9\n"),
      std::optional<std::string>("#VeskWeightFileVersion 243;\n\n\n\n#a X\n7 8 9\n\n#b Y\n3\n\n"));
  EXPECT_EQ(
      withSectionBody(text, "b", "Y", "4\n"),
      std::optional<std::string>("#VeskWeightFileVersion 243;\n\n\n\n#a X\n1 2\n\n#b Y\n4\n\n"));
  EXPECT_EQ(withSectionBody(text, "c", "Z", "5\n"), std::nullopt);
  EXPECT_EQ(withComment(text, "// two\n// lines"),
            "#VeskWeightFileVersion 243;\n\n// two\n// lines\n\n#a X\n1 2\n\n#b Y\n3\n\n");
}

}  // namespace
}  // namespace vesk::run

namespace vesk::run {
namespace {

std::vector<ProbeRun> ladder(const std::vector<double>& costs) {
  std::vector<ProbeRun> runs;
  for (std::size_t i = 0; i < costs.size(); ++i) {
    runs.push_back(ProbeRun{probeRanges()[i], costs[i], std::isfinite(costs[i]), 100});
  }
  return runs;
}

TEST(ProbeHalving, TheBetterHalfOfTheStableRangesGoesOnAndANearTieKeepsTwo) {
  const double unstable = INFINITY;
  struct Case {
    std::vector<double> costs;
    std::vector<std::size_t> survivors;
  };
  const Case cases[] = {
      // Five stable: the better three of them (ceil(5/2)), in ladder order.
      {{0.5, 0.3, 0.2, 0.25, 0.9}, {1, 2, 3}},
      // Two stable far apart (0.115 is 85 % above 0.0623): the decision is made.
      {{unstable, unstable, unstable, 0.0623, 0.115}, {}},
      // Two within 10 % (0.043 is 6.4 % above 0.0404): both train on.
      {{unstable, 0.06, 0.0404, 0.043, 0.2}, {2, 3}},
      // Three stable, the better two (ceil(3/2)).
      {{0.1, unstable, 0.3, 0.2, unstable}, {0, 3}},
      // One stable, or none: nothing to decide.
      {{unstable, 0.2, unstable, unstable, unstable}, {}},
      {{unstable, unstable, unstable, unstable, unstable}, {}},
  };
  const std::vector<std::size_t> all = {0, 1, 2, 3, 4};
  for (const Case& c : cases) {
    EXPECT_EQ(probeSurvivors(ladder(c.costs), all), c.survivors);
  }
  // Only the candidates given take part.
  EXPECT_EQ(probeSurvivors(ladder({0.5, 0.3, 0.2, 0.25, 0.9}), {0, 4}), std::vector<std::size_t>{});
}

TEST(ProbeHalving, TheMarginIsTheRunnerUpsRiseOverTheChosenCostAtTheSameEpochs) {
  std::vector<ProbeRun> runs = ladder({INFINITY, 0.06, 0.0404, 0.043, 0.2});
  // (0.043 - 0.0404) / 0.0404
  EXPECT_NEAR(probeMargin(runs, 2), 0.0026 / 0.0404, 1e-12);
  runs[3].epochs = 400;  // trained longer than the chosen one: not its runner-up
  EXPECT_NEAR(probeMargin(runs, 2), (0.06 - 0.0404) / 0.0404, 1e-12);
  EXPECT_TRUE(std::isinf(probeMargin(ladder({INFINITY, INFINITY, 0.2, INFINITY, INFINITY}), 2)));
}

TEST(ProbeHalving, TheFirstRoundHasAMinimumOfEpochsAsWellAsOfExemplars) {
  EXPECT_EQ(probeEpochs(3000, 200), 100);  // 20000 exemplars
  EXPECT_EQ(probeEpochs(3000, 2000), 20);  // 10 epochs make 20000 exemplars; 20 at least
  EXPECT_EQ(probeEpochs(15, 2000), 15);    // never more than the run's
}

}  // namespace
}  // namespace vesk::run
