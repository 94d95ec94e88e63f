#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "control/Control.h"
#include "core/Random.h"
#include "core/SpatialAccess.h"
#include "criteria/Criterion.h"

namespace vesk {
namespace {

void supplyValue(double* window, int32_t rows, int32_t columns, void* context) {
  const double* value = static_cast<const double*>(context);
  for (int32_t k = 0; k < rows * columns; ++k) window[k] = *value;
}

// A 1-PE criterion configured as the learning network configures it, fed desired values through
// a FunctionIO, on a control whose epoch counter the best-cost test reads.
class CriterionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seedRandom(11);
    criterion.setCostTracking(1);
    criterion.setCheckInterval(1);
    criterion.setCheckOnNoImprovement(1);
    criterion.setBestCost(1e9);
    criterion.setNetworkWeightCount(275);
    criterion.setRows(1);
    io.setCallback(&supplyValue, &desiredValue);
    criterion.attachDesiredSource(&io);
    criterion.setControl(&control);
  }

  // One exemplar: output y arrives in the frame, the criterion activates.
  void exemplar(double desired, double y) {
    desiredValue = desired;
    criterion.currentFrame[0] = y;
    criterion.activate();
  }

  StaticControl control;
  L2Criterion criterion;
  FunctionIO io;
  double desiredValue = 0.0;
};

TEST_F(CriterionTest, CostsTheExemplarAndInjectsTheError) {
  // desired 1.0, output 0.5: cost 0.5 * 0.5 * 0.5 = 0.125, error 0.5 in the frame and lastError.
  exemplar(1.0, 0.5);
  EXPECT_EQ(criterion.getCostSum(), 0.125);
  EXPECT_EQ(criterion.getExemplarCount(), 1);
  EXPECT_EQ(criterion.currentFrame[0], 0.5);
  EXPECT_EQ(criterion.getLastError()[0], 0.5);
  EXPECT_EQ(criterion.getDesired()[0], 1.0);
  // The advance of a firing cycle forgets the desired values.
  criterion.advance();
  EXPECT_EQ(criterion.getDesired()[0], 0.0);
}

TEST_F(CriterionTest, EpochCostAveragesTheCountedExemplars) {
  // Costs 0.125 (error 0.5) and 0.375 (error sqrt(0.75)): average 0.25.
  exemplar(1.0, 0.5);
  exemplar(std::sqrt(0.75), 0.0);
  EXPECT_DOUBLE_EQ(criterion.epochCost(0), 0.25);  // reading without reset keeps the sums
  EXPECT_EQ(criterion.getExemplarCount(), 2);
  const double cost = criterion.epochCost(1);
  EXPECT_DOUBLE_EQ(cost, 0.25);
  EXPECT_EQ(criterion.getExemplarCount(), 0);
  EXPECT_EQ(criterion.getCostSum(), 0.0);
  // Nothing counted since: the previous average again.
  EXPECT_EQ(criterion.epochCost(1), cost);
  EXPECT_EQ(criterion.getMinTrainingCost(), cost);
}

TEST_F(CriterionTest, WithoutCostTrackingNothingIsCountedButTheErrorIsInjected) {
  exemplar(1.0, 0.5);
  const double cost = criterion.epochCost(1);
  criterion.setCostTracking(0);
  exemplar(3.0, 1.0);
  EXPECT_EQ(criterion.currentFrame[0], 2.0);
  EXPECT_EQ(criterion.getExemplarCount(), 0);
  EXPECT_EQ(criterion.epochCost(1), cost);
  control.epoch = 1;
  EXPECT_EQ(criterion.checkBestCost(0.01, 1), 0);
}

TEST_F(CriterionTest, WithoutDesiredSourceTheErrorIsAgainstZero) {
  L2Criterion bare;
  bare.setRows(1);
  bare.currentFrame[0] = 0.25;
  bare.activate();
  EXPECT_EQ(bare.currentFrame[0], -0.25);
}

struct BestCostCase {
  const char* what;
  int32_t epoch;
  int32_t checkInterval;
  double lastChecked;  // cost given to the previous test (1e9: none)
  double bestCost;
  double cost;
  int32_t force;
  int32_t accepted;
  double pendingAfter;
};

void PrintTo(const BestCostCase& c, std::ostream* os) { *os << c.what; }

class BestCostTest : public CriterionTest, public ::testing::WithParamInterface<BestCostCase> {};

TEST_P(BestCostTest, AcceptsOnlyDueCostsBelowTheBest) {
  const BestCostCase& c = GetParam();
  criterion.setCheckInterval(c.checkInterval);
  criterion.setBestCost(c.bestCost);
  if (c.lastChecked != 1e9) {
    // Leave lastCheckedCost at c.lastChecked with a test that is not due.
    control.epoch = 1;
    criterion.setCheckInterval(1000);
    criterion.checkBestCost(c.lastChecked, 0);
    ASSERT_EQ(criterion.getLastCheckedCost(), c.lastChecked);
    criterion.setCheckInterval(c.checkInterval);
  }
  control.epoch = c.epoch;
  EXPECT_EQ(criterion.checkBestCost(c.cost, c.force), c.accepted) << c.what;
  EXPECT_EQ(criterion.getPendingCost(), c.pendingAfter) << c.what;
  EXPECT_EQ(criterion.getLastCheckedCost(), c.cost) << c.what;
  EXPECT_EQ(criterion.getBestCost(), c.accepted ? c.cost : c.bestCost) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Criterion, BestCostTest,
    ::testing::Values(
        // what, epoch, interval, lastChecked, best, cost, force, accepted, pending
        BestCostCase{"due on the interval", 10, 10, 0.5, 1e9, 0.4, 0, 1, 1e9},
        BestCostCase{"falling cost between intervals", 9, 10, 0.5, 1e9, 0.4, 0, 0, 0.4},
        BestCostCase{"first test, not on the interval", 1, 3, 1e9, 1e9, 0.5, 0, 0, 0.5},
        BestCostCase{"cost did not fall", 2, 3, 0.5, 1e9, 0.6, 0, 1, 1e9},
        BestCostCase{"equal cost is due", 2, 3, 0.5, 1e9, 0.5, 0, 1, 1e9},
        BestCostCase{"due but equal to the best", 3, 3, 0.6, 0.4, 0.4, 0, 0, 1e9},
        BestCostCase{"due but above the best", 3, 3, 0.6, 0.1, 0.4, 0, 0, 1e9},
        BestCostCase{"forced", 1, 3, 1e9, 1e9, 0.3, 1, 1, 1e9},
        BestCostCase{"forced pending 1e9 against best 1e9", 1, 3, 1e9, 1e9, 1e9, 1, 0, 1e9},
        BestCostCase{"at the floor", 3, 3, 1e9, 1e9, 1e-40, 0, 0, 1e9},
        BestCostCase{"just above the floor", 3, 3, 1e9, 1e9, 2e-40, 0, 1, 1e9},
        BestCostCase{"zero", 3, 3, 1e9, 1e9, 0.0, 0, 0, 1e9}));

TEST_F(CriterionTest, BestCostFollowsTheTrainingSequences) {
  // Interval 3 (the run's epochs), costs 0.5, 0.6, 0.4: epoch 1 not due, epoch 2 due because the
  // cost rose (accepts 0.6 below 1e9), epoch 3 due on the interval (accepts 0.4).
  criterion.setCheckInterval(3);
  const double costs[3] = {0.5, 0.6, 0.4};
  const int32_t expected[3] = {0, 1, 1};
  for (int32_t e = 1; e <= 3; ++e) {
    control.epoch = e;
    EXPECT_EQ(criterion.checkBestCost(costs[e - 1], 0), expected[e - 1]) << "epoch " << e;
  }
  EXPECT_EQ(criterion.getBestCost(), 0.4);
  // Interval 10 with a cost falling every epoch: nothing due before epoch 10, and the pending
  // cost is always the latest one.
  L2Criterion falling;
  falling.setControl(&control);
  falling.setCostTracking(1);
  falling.setCheckInterval(10);
  falling.setCheckOnNoImprovement(1);
  double cost = 1.0;
  for (int32_t e = 1; e <= 9; ++e) {
    control.epoch = e;
    cost *= 0.5;
    EXPECT_EQ(falling.checkBestCost(cost, 0), 0);
    EXPECT_EQ(falling.getPendingCost(), cost);
  }
  control.epoch = 10;
  EXPECT_EQ(falling.checkBestCost(cost * 0.5, 0), 1);
  // The final forced test on the pending cost (1e9 after a due test) accepts nothing.
  EXPECT_EQ(falling.checkBestCost(falling.getPendingCost(), 1), 0);
}

TEST_F(CriterionTest, CrossValidationParksAndRestoresTheTrainingSumsExactly) {
  exemplar(1.0, 0.5);
  exemplar(0.3, 0.1);
  const double sum = criterion.getCostSum();
  // Entering and leaving with no exemplar in between.
  const double previousCv = criterion.getCrossValidationCost();
  EXPECT_EQ(criterion.setCrossValidation(1), 0.0);
  EXPECT_EQ(criterion.setCrossValidation(0), previousCv);
  EXPECT_EQ(criterion.getCostSum(), sum);
  EXPECT_EQ(criterion.getExemplarCount(), 2);
  // A pass with exemplars: its cost is its own, the training sums come back bit for bit.
  criterion.epochCost(0);  // training average; the minimum fell, so trainingImproved is set
  criterion.setCrossValidation(1);
  EXPECT_EQ(criterion.getCrossValidationMode(), 1);
  control.epoch = 1;
  EXPECT_EQ(criterion.checkBestCost(1e-3, 1), 0);  // never judged inside the pass
  exemplar(2.0, 1.0);                              // cost 0.5
  EXPECT_EQ(criterion.setCrossValidation(0), 0.5);
  EXPECT_EQ(criterion.getCrossValidationCost(), 0.5);
  EXPECT_EQ(criterion.getCrossValidationCostAtMin(), 0.5);
  EXPECT_EQ(criterion.getCostSum(), sum);
  EXPECT_EQ(criterion.getExemplarCount(), 2);
  EXPECT_EQ(criterion.getCrossValidationMode(), 0);
  criterion.epochEnded();
  EXPECT_EQ(criterion.getSavedCostSum(), 0.0);
  EXPECT_EQ(criterion.getSavedExemplarCount(), 0);
}

TEST_F(CriterionTest, CrossValidationCannotBeEnteredTwiceOrLeftWithoutEntering) {
  exemplar(1.0, 0.5);
  const double sum = criterion.getCostSum();
  // Leaving without having entered keeps the training sums.
  criterion.setCrossValidation(0);
  EXPECT_EQ(criterion.getCostSum(), sum);
  EXPECT_EQ(criterion.getExemplarCount(), 1);
  // Entering twice keeps the first park.
  criterion.setCrossValidation(1);
  exemplar(2.0, 1.0);
  criterion.setCrossValidation(1);
  criterion.setCrossValidation(0);
  EXPECT_EQ(criterion.getCostSum(), sum);
  EXPECT_EQ(criterion.getExemplarCount(), 1);
}

TEST_F(CriterionTest, ReportBestCostsReportsTheMinima) {
  exemplar(1.0, 0.5);  // 0.125
  criterion.epochCost(1);
  exemplar(2.0, 1.0);  // 0.5
  criterion.reportBest();
  EXPECT_EQ(criterion.epochCost(1), 0.125);
  EXPECT_EQ(criterion.getTrainingCost(), 0.125);
}

TEST_F(CriterionTest, WeightCountCheckForgetsTheBestCostOnlyWhenTheNetworkChanged) {
  criterion.setBestCost(0.2);
  criterion.checkWeightCount();  // first run
  EXPECT_EQ(criterion.getBestCost(), 0.2);
  criterion.checkWeightCount();  // same size
  EXPECT_EQ(criterion.getBestCost(), 0.2);
  criterion.setNetworkWeightCount(300);
  criterion.checkWeightCount();
  EXPECT_EQ(criterion.getBestCost(), 1e9);
}

TEST_F(CriterionTest, ResetAndRandomizeClearTheBookkeepingButNotTheBestCost) {
  exemplar(1.0, 0.5);
  criterion.epochCost(0);
  criterion.setBestCost(0.3);
  control.epoch = 1;
  criterion.checkBestCost(0.7, 0);
  criterion.randomizeWeights();
  EXPECT_EQ(criterion.getMinTrainingCost(), 1e9);
  EXPECT_EQ(criterion.getCrossValidationCostAtMin(), 1e9);
  EXPECT_EQ(criterion.getExemplarCount(), 1);
  criterion.reset();
  EXPECT_EQ(criterion.getExemplarCount(), 0);
  EXPECT_EQ(criterion.getCostSum(), 0.0);
  EXPECT_EQ(criterion.getTrainingCost(), 0.0);
  EXPECT_EQ(criterion.getLastCheckedCost(), 1e9);
  EXPECT_EQ(criterion.getBestCost(), 0.3);
  EXPECT_EQ(criterion.currentFrame[0], 0.0);
}

TEST_F(CriterionTest, RegistersAsAxonAndCriterion) {
  criterion.attachToControl();
  ASSERT_EQ(control.criteria.size(), 1u);
  EXPECT_EQ(control.criteria[0], &criterion);
  EXPECT_EQ(control.axons.size(), 1u);
  EXPECT_TRUE(criterion.isKindOf("Criterion"));
  EXPECT_TRUE(criterion.isKindOf("Axon"));
  EXPECT_FALSE(criterion.isKindOf("L2Criterion"));
  EXPECT_FALSE(criterion.isKindOf(nullptr));
  EXPECT_STREQ(criterion.className(), "L2Criterion");
  criterion.release();
  EXPECT_TRUE(control.criteria.empty());
  EXPECT_TRUE(control.axons.empty());
}

}  // namespace
}  // namespace vesk
