#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "learning/LearningGlobals.h"
#include "learning/SecondOrderFixture.h"

namespace vesk {
namespace {

using LMGlobalsTest = testing::SecondOrderChain;

LMGlobals& lmState(StaticControl& control) {
  return *dynamic_cast<LMGlobals*>(control.secondOrderState.get());
}

TEST(LearningGlobals, BaseStepsOnlyClearTheFirstStepFlag) {
  LearningGlobals state;
  EXPECT_EQ(state.firstStep, 1);
  EXPECT_EQ(state.initialized, 0);
  EXPECT_EQ(state.passCompleted, 0);
  DynamicControl control;
  state.attachControl(&control);
  EXPECT_EQ(state.control, &control);
  state.passDone(1);
  EXPECT_EQ(state.firstStep, 0);
  state.firstStep = 1;
  state.beforeUpdate();
  EXPECT_EQ(state.firstStep, 0);
}

TEST_F(LMGlobalsTest, PrepareSizesTheStateToTheWeightMap) {
  build(3);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  ASSERT_NE(dynamic_cast<LMGlobals*>(control.secondOrderState.get()), nullptr);
  LMGlobals& state = lmState(control);
  EXPECT_EQ(control.totalWeightCount, 3);
  EXPECT_EQ(control.channelRows, 1);
  EXPECT_EQ(state.stateWeightCount, 3);
  EXPECT_EQ(state.stateChannelCount, 1);
  EXPECT_EQ(state.mu, 0.01);
  EXPECT_EQ(state.referenceCost, 9999.9);
  EXPECT_EQ(state.resetRequested, 0);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(state.hessian[k], 0.0);

  // Unchanged sizes and no reset request: a second prepare changes nothing.
  state.hessian[4] = 2.5;
  state.mu = 0.5;
  state.referenceCost = 0.25;
  const double* hessian = state.hessian.get();
  control.prepareLearning(true);
  EXPECT_EQ(&lmState(control), &state);
  EXPECT_EQ(state.hessian.get(), hessian);
  EXPECT_EQ(state.hessian[4], 2.5);
  EXPECT_EQ(state.mu, 0.5);
  EXPECT_EQ(state.referenceCost, 0.25);
}

TEST_F(LMGlobalsTest, TakesTheInitialDampingOfTheControl) {
  build(2);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.setInitialDamping(0.25);
  control.prepareLearning(true);
  EXPECT_EQ(lmState(control).initialMu, 0.25);
  EXPECT_EQ(lmState(control).mu, 0.25);
  control.setInitialDamping(0.5);  // an existing state follows the setting
  EXPECT_EQ(lmState(control).initialMu, 0.5);
}

// Two exemplars on one bias b (y = b, so dy/db = 1) with errors e1 and e2: the back axon sums
// e × 1 into the accumulator, and the step solves (Σ JᵀJ + μ I) Δ = Jᵀe with J = 1 per exemplar:
// Δ = (e1 + e2) / (2 + μ), μ being 0.01 / 10 after the first (accepted) step.
TEST_F(LMGlobalsTest, OneStepSolvesTheDampedNormalEquation) {
  build(1);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  LMGlobals& state = lmState(control);
  const double b = forward.weights[0];
  const double errors[] = {0.5, -0.125};
  criterion.epochCost(1);
  for (double e : errors) {
    costExemplar(e);
    dual.weights[0] += e;  // what the backward sweep adds for this exemplar
    control.backwardStepDone();
    EXPECT_DOUBLE_EQ(state.jacobian[0], 1.0);
  }
  EXPECT_DOUBLE_EQ(state.hessian[0], 2.0);
  control.beforeUpdate();
  EXPECT_DOUBLE_EQ(state.mu, 0.001);
  EXPECT_DOUBLE_EQ(state.gradientVector[0], 0.375);
  EXPECT_DOUBLE_EQ(state.inverse[0], 1.0 / 2.001);
  EXPECT_DOUBLE_EQ(forward.weights[0], b + 0.375 / 2.001);
  // The accepted point is remembered, and the next interval starts from nothing.
  EXPECT_EQ(state.savedWeights[0], b);
  EXPECT_EQ(state.savedAccumulators[0], 0.375);
  EXPECT_EQ(state.savedHessian[0], 2.0);
  EXPECT_EQ(state.savedValid, 1);
  EXPECT_EQ(state.referenceCost, (0.5 * 0.5 * 0.5 + 0.5 * 0.125 * 0.125) / 2);
  EXPECT_EQ(state.hessian[0], 0.0);
  EXPECT_EQ(state.previousAccumulators[0], 0.0);
  EXPECT_EQ(dual.weights[0], 0.0);
  EXPECT_EQ(state.firstStep, 0);
}

TEST_F(LMGlobalsTest, ACostEqualToTheReferenceIsAccepted) {
  build(2);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  LMGlobals& state = lmState(control);
  state.savedValid = 1;
  state.mu = 0.5;
  state.referenceCost = 0.125;  // the cost of an error of 0.5
  setTrainingCost(0.5);
  control.beforeUpdate();
  EXPECT_EQ(state.mu, 0.05);
  EXPECT_EQ(state.referenceCost, 0.125);
}

TEST_F(LMGlobalsTest, RejectionsRaiseTheDampingTenfoldUpToTheCap) {
  build(2);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  LMGlobals& state = lmState(control);
  // An accepted state to return to.
  state.savedValid = 1;
  state.savedWeights[0] = 0.75;
  state.savedWeights[1] = -0.25;
  state.savedAccumulators[1] = 0.5;
  state.savedHessian[3] = 3.0;
  state.referenceCost = 0.1;
  state.mu = 1e8;
  const double expected[] = {1e9, 1e10, 1e10};
  for (double mu : expected) {
    forward.weights[0] = 9.0;
    setTrainingCost(0.5);  // 0.125 > 0.1: the cost rose
    control.beforeUpdate();
    EXPECT_EQ(state.mu, mu);
    EXPECT_EQ(state.referenceCost, 0.1);
    // The step restarts from the saved point: Δ = inverse × saved gradient, with the saved
    // Hessian diag(0, 3) plus μ.
    EXPECT_DOUBLE_EQ(forward.weights[0], 0.75);
    EXPECT_DOUBLE_EQ(forward.weights[1], -0.25 + 0.5 / (3.0 + mu));
  }
}

// A falling cost after a rejection is accepted again, and the damping comes down tenfold.
TEST_F(LMGlobalsTest, AnAcceptedStepLowersTheDampingTenfold) {
  build(1);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  LMGlobals& state = lmState(control);
  setTrainingCost(0.5);
  control.beforeUpdate();  // first step: accepted, 0.01 -> 0.001
  EXPECT_DOUBLE_EQ(state.mu, 0.001);
  setTrainingCost(1.0);  // cost 0.5 > 0.125: rejected
  control.beforeUpdate();
  EXPECT_DOUBLE_EQ(state.mu, 0.01);
  setTrainingCost(0.25);  // cost 0.03125 < 0.125: accepted
  control.beforeUpdate();
  EXPECT_DOUBLE_EQ(state.mu, 0.001);
  EXPECT_EQ(state.referenceCost, 0.03125);
}

// After convergence every step costs the same and is accepted, each dividing μ by 10: from 0.01
// it would reach 0 after 322 steps, and 0 × 10 would never rise again. The floor stops the fall,
// and a rejection raises μ from there tenfold, also from a stored μ of 0.
TEST_F(LMGlobalsTest, TheDampingStopsAtItsFloorAndRisesFromIt) {
  build(1);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  LMGlobals& state = lmState(control);
  ASSERT_GT(LMGlobals::kMinDamping, 0.0);
  double expected = 0.01;
  for (int step = 0; step < 400; ++step) {
    setTrainingCost(0.5);  // the same cost every time: accepted
    control.beforeUpdate();
    expected = std::max(expected / 10.0, LMGlobals::kMinDamping);
    ASSERT_EQ(state.mu, expected) << step;
  }
  EXPECT_EQ(state.mu, LMGlobals::kMinDamping);

  const double risen[] = {10.0 * LMGlobals::kMinDamping, 100.0 * LMGlobals::kMinDamping};
  for (double mu : risen) {
    setTrainingCost(1.0);  // cost 0.5 > 0.125: rejected
    control.beforeUpdate();
    EXPECT_DOUBLE_EQ(state.mu, mu);
  }

  state.mu = 0.0;
  setTrainingCost(1.0);
  control.beforeUpdate();
  EXPECT_EQ(state.mu, LMGlobals::kMinDamping);
}

// Without an accepted step the saved weights hold zeros: a first step whose cost lies above the
// reference 9999.9 must not return the network to them.
TEST_F(LMGlobalsTest, AFirstStepAboveTheReferenceCostKeepsTheWeights) {
  build(2);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  LMGlobals& state = lmState(control);
  forward.weights[0] = 0.5;
  forward.weights[1] = -0.5;
  setTrainingCost(1000.0);  // cost 500000
  control.beforeUpdate();
  EXPECT_EQ(state.savedValid, 1);
  EXPECT_EQ(state.referenceCost, 500000.0);
  EXPECT_EQ(forward.weights[0], 0.5);  // no gradient, so no step
  EXPECT_EQ(forward.weights[1], -0.5);
}

TEST_F(LMGlobalsTest, NoStepWhileTheControlIsNotLearning) {
  build(1);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(false);
  LMGlobals& state = lmState(control);
  dual.weights[0] = 0.5;
  setTrainingCost(0.5);
  const double b = forward.weights[0];
  control.beforeUpdate();
  EXPECT_EQ(forward.weights[0], b);
  EXPECT_EQ(dual.weights[0], 0.5);
  EXPECT_EQ(state.mu, 0.01);
  EXPECT_EQ(state.firstStep, 0);
}

TEST_F(LMGlobalsTest, ATinyErrorDividesAsPlusOneEMinusEighty) {
  build(1);
  control.learningMethod = LearningMethod::kLevenbergMarquardt;
  control.prepareLearning(true);
  criterion.getDesired()[0] = -1e-90;
  *criterion.itemAt(0) = 0.0;
  criterion.activate();
  dual.weights[0] = 2e-80;
  control.backwardStepDone();
  EXPECT_DOUBLE_EQ(lmState(control).jacobian[0], 2.0);
}

TEST(LMGlobals, BlockTextFollowsTheStoredOrder) {
  LMGlobals state;
  state.initialized = 1;
  state.firstStep = 0;
  state.passCompleted = 1;
  state.initialMu = 0.25;
  state.mu = 0.5;
  state.referenceCost = 2.0;
  state.stateWeightCount = 1;
  state.stateChannelCount = 1;
  state.savedValid = 1;
  state.allocateState();
  state.exemplarProducts[0] = 1.0;
  state.hessian[0] = 2.0;
  state.savedHessian[0] = 3.0;
  state.inverse[0] = 4.0;
  state.jacobian[0] = 5.0;
  state.savedAccumulators[0] = 6.0;
  state.previousAccumulators[0] = 7.0;
  state.savedWeights[0] = 8.0;
  state.stepVector[0] = 9.0;
  state.gradientVector[0] = 10.0;
  WeightWriter file;
  state.writeBlock(file);
  EXPECT_EQ(file.text(),
            "1\n0\n1\n"
            "2.5000000000000000e-01\n5.0000000000000000e-01\n2.0000000000000000e+00\n"
            "1\n1\n0\n0\n1\n"
            "1.0000000000000000e+00 2.0000000000000000e+00 3.0000000000000000e+00 "
            "4.0000000000000000e+00\n"
            "5.0000000000000000e+00 6.0000000000000000e+00 7.0000000000000000e+00\n"
            "8.0000000000000000e+00 9.0000000000000000e+00 1.0000000000000000e+01 "
            "8.0000000000000000e+00\n");

  LMGlobals copy;
  WeightReader reader(file.text());
  ASSERT_TRUE(copy.readBlock(reader));
  WeightWriter again;
  copy.writeBlock(again);
  EXPECT_EQ(again.text(), file.text());
}

TEST(LMGlobals, TheSecondSavedWeightOfAPairIsTheOneKept) {
  LMGlobals state;
  WeightReader reader("0 0 0 0 0 0 1 0 0 0 0  0 0 0 0  1.5 2 3 4.5\n");
  ASSERT_TRUE(state.readBlock(reader));
  EXPECT_EQ(state.savedWeights[0], 4.5);
  EXPECT_EQ(state.stepVector[0], 2.0);
  EXPECT_EQ(state.gradientVector[0], 3.0);
}

TEST(LMGlobals, SizesTheTextCannotHoldAreRefusedBeforeAllocating) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // After the eleven scalars, n = 1 and m = 0 need 8 values, so at least 16 characters
  // (each block ends with a line feed, as a file's does).
  const Case cases[] = {
      {"0 1 0 0.01 0.01 9999.9 100000 1 0 0 0 1 2 3 4\n", false},
      {"0 1 0 0.01 0.01 9999.9 -1 0 0 0 0\n", false},
      {"0 1 0 0.01 0.01 9999.9 0 -1 0 0 0\n", false},
      {"0 1 0 0.01 0.01 9999.9 1 0 0 0 0 1 2 3 4 5 6 7\n", false},  // 15 characters left
      {"0 1 0 0.01 0.01 9999.9 1 0 0 0 0 1 2 3 4 5 6 7 8\n", true},
      {"0 1 0 0.01 0.01 9999.9 0 2000000000 0 0 0\n", true},  // nothing sized by m alone
      {"0 1 0 0.01 0.01 9999.9 2000000000 2000000000 0 0 0 1\n", false},
  };
  for (const Case& c : cases) {
    LMGlobals state;
    WeightReader reader(c.text);
    EXPECT_EQ(state.readBlock(reader), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(state.exemplarProducts, nullptr) << c.text;
      EXPECT_EQ(state.savedAccumulators, nullptr) << c.text;
    }
  }
}

TEST(LMGlobals, ReleaseStateFreesEverything) {
  LMGlobals state;
  state.stateWeightCount = 2;
  state.stateChannelCount = 1;
  state.allocateState();
  state.weightsSwapped = 1;
  state.savedValid = 1;
  state.release();
  EXPECT_EQ(state.exemplarProducts, nullptr);
  EXPECT_EQ(state.jacobian, nullptr);
  EXPECT_EQ(state.stateWeightCount, 0);
  EXPECT_EQ(state.stateChannelCount, 0);
  EXPECT_EQ(state.weightsSwapped, 0);
  EXPECT_EQ(state.savedValid, 0);
}

}  // namespace
}  // namespace vesk
