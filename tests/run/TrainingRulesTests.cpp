#include <gtest/gtest.h>

#include <cmath>

#include "InputMemoryText.h"
#include "TrainingRules.h"

namespace vesk::run {
namespace {

TEST(TrainingRules, AProbeRunWhoseCostRoseFourTimesItsFirstBlewUp) {
  EXPECT_FALSE(trainingCostRose({1.0, 0.5, 4.0}));  // a spike to four times the first: recovered
  EXPECT_TRUE(trainingCostRose({1.0, 0.5, 4.01, 0.2}));
  EXPECT_TRUE(trainingCostRose({1.0, NAN}));
  EXPECT_TRUE(trainingCostRose({1.0, INFINITY}));
  EXPECT_FALSE(trainingCostRose({}));
}

TEST(TrainingRules, TheStandardErrorOfAMeanOfSquaredErrorsIsRelativeToTheMean) {
  // 1, 2, 3, 4: mean 2.5, sample deviation sqrt(5/3), over sqrt(4).
  EXPECT_NEAR(relativeStandardError({1, 2, 3, 4}), std::sqrt(5.0 / 3.0) / (2.5 * 2.0), 1e-15);
  EXPECT_EQ(relativeStandardError({7, 7, 7}), 0.0);
  EXPECT_EQ(relativeStandardError({3}), 0.0);  // one value has no spread to measure
  EXPECT_EQ(relativeStandardError({0, 0}), 0.0);
  EXPECT_EQ(relativeStandardError({1, INFINITY}), INFINITY);
}

std::vector<ProbeRun> ladder(const std::vector<double>& costs, double relativeError) {
  std::vector<ProbeRun> runs;
  for (std::size_t i = 0; i < costs.size(); ++i) {
    runs.push_back(
        ProbeRun{probeRanges()[i], costs[i], std::isfinite(costs[i]), 1000, 500, relativeError});
  }
  return runs;
}

TEST(TrainingRules, TheNarrowestRangeWithinHalfAStandardErrorOfTheLowestIsChosen) {
  const double unstable = INFINITY;
  struct Case {
    std::vector<double> costs;
    double relativeError;
    std::size_t chosen;
  };
  const Case cases[] = {
      // The lowest, 0.025 at +-0.5, with a standard error of 36 %: up to 0.0295 is as good.
      {{unstable, 0.025, 0.0279, 0.035, 0.0307}, 0.36, 2},
      {{unstable, 0.025, 0.0279, 0.035, 0.0294}, 0.36, 4},
      // Without spread (or one row) only the lowest; of equal costs the narrower.
      {{0.03, 0.02, 0.021, 0.04, 0.05}, 0.0, 1},
      {{0.03, 0.02, 0.02, 0.04, 0.05}, 0.0, 2},
      // An error that is not finite widens nothing.
      {{0.03, 0.02, 0.021, 0.04, 0.05}, INFINITY, 1},
      // No stable range: the narrowest.
      {{unstable, unstable, unstable, unstable, unstable}, 0.1, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseProbe(ladder(c.costs, c.relativeError)), c.chosen) << c.costs[4];
  }
  EXPECT_NEAR(probeTolerance(ladder({unstable, 0.025, 0.0279, 0.035, 0.0307}, 0.36)), 0.025 * 1.18,
              1e-15);
  EXPECT_EQ(probeTolerance(ladder({unstable, unstable}, 0.1)), INFINITY);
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
