#include <gtest/gtest.h>

#include <cmath>

#include "learning/CGGlobals.h"
#include "learning/SecondOrderFixture.h"

namespace vesk {
namespace {

class CGGlobalsTest : public testing::SecondOrderChain {
 protected:
  // A fresh state over n weights under method 1, prepared for learning, with E = exemplars ×
  // training cost = 1.0 (two exemplars per epoch, one costed exemplar of error 1: cost 0.5).
  CGGlobals& prepared(int32_t n) {
    build(n);
    control.learningMethod = LearningMethod::kConjugateGradient;
    control.exemplarCount = 2;
    control.createSecondOrderState();
    control.prepareLearning(true);
    setTrainingCost(1.0);
    criterion.epochCost(0);
    return *dynamic_cast<CGGlobals*>(control.secondOrderState.get());
  }
};

TEST_F(CGGlobalsTest, AttachControlStartsTheScalarsAfresh) {
  CGGlobals& state = prepared(2);
  EXPECT_EQ(state.control, &control);
  EXPECT_EQ(state.lambda, 0.01);
  EXPECT_EQ(state.lambdaBar, 0.0);
  EXPECT_EQ(state.sigmaZero, 0.0001);
  EXPECT_EQ(state.baseError, 1e10);
  EXPECT_EQ(state.currentError, 0.0);
  EXPECT_EQ(state.curvature, 0.0);
  EXPECT_EQ(state.firstStep, 0);
  EXPECT_EQ(state.initialized, 0);
  EXPECT_EQ(state.passCompleted, 0);
  EXPECT_EQ(state.lastStepSucceeded, 0);
  EXPECT_EQ(state.trialPending, 0);
  EXPECT_EQ(state.weightsSaved, 0);
  EXPECT_EQ(state.restartPeriod, 0);
  EXPECT_EQ(state.lastStepEpoch, 0);
  EXPECT_EQ(state.weightValueCount, 2);
}

TEST_F(CGGlobalsTest, PrepareReseedsTheGeneratorWithOne) {
  prepared(1);
  seedRandom(1);
  const int32_t first = drawRandom();
  seedRandom(99);
  drawRandom();
  control.prepareLearning(true);
  EXPECT_EQ(drawRandom(), first);
}

// Δ = 2 (baseError - E) / (Σ direction × baseGradient) / alpha, here with E = 1, one weight of
// direction 1 and base gradient 1, and alpha 1: baseError 1.4, 1.05 and 0.9 give Δ = 0.8, 0.1
// and -0.2. The trial point is the weight 9; the base point 0.25.
TEST_F(CGGlobalsTest, TheJudgedStepSetsLambda) {
  struct Case {
    double baseError;
    double lambda;
    double lambdaBar;
    int32_t succeeded;
  };
  const Case cases[] = {
      {1.4, 0.005, 0.0, 1},  // Δ = 0.8: accepted, λ halved
      {1.05, 0.04, 0.0, 1},  // Δ = 0.1: accepted, λ × 4
      {0.9, 0.04, 0.01, 0},  // Δ = -0.2: rejected, λ̄ = old λ, λ × 4, back to the base
  };
  for (const Case& c : cases) {
    CGGlobals& state = prepared(1);
    state.initialized = 1;
    state.passCompleted = 1;
    state.restartPeriod = 1;
    state.direction[0] = 1.0;
    state.baseGradient[0] = 1.0;
    state.directionSlope = 1.0;
    state.alpha = 1.0;
    state.sigma = 0.5;
    state.baseWeight[0] = 0.25;
    state.baseError = c.baseError;
    forward.weights[0] = 9.0;
    dual.weights[0] = 0.6;  // gradient at the trial point: 0.6 / 2 exemplars
    control.epoch = 5;
    control.endOfEpoch();
    EXPECT_DOUBLE_EQ(state.lambda, c.lambda) << c.baseError;
    EXPECT_EQ(state.lambdaBar, c.lambdaBar) << c.baseError;
    EXPECT_EQ(state.lastStepSucceeded, c.succeeded) << c.baseError;
    EXPECT_EQ(state.passCompleted, 0);
    EXPECT_EQ(dual.weights[0], 0.0);  // the accumulators start afresh
    if (c.succeeded) {
      // A new direction along the gradient 0.3, σ = σ0 / 0.3, from the trial point as base.
      EXPECT_DOUBLE_EQ(state.direction[0], 0.3);
      EXPECT_DOUBLE_EQ(state.sigma, 0.0001 / 0.3);
      EXPECT_EQ(state.baseError, 1.0);
      EXPECT_EQ(state.baseWeight[0], 9.0);
      EXPECT_DOUBLE_EQ(forward.weights[0], 9.0001);
    } else {
      // The base again, and the same direction and σ: the nearby point 0.25 + 0.5 × 1.
      EXPECT_EQ(state.direction[0], 1.0);
      EXPECT_EQ(state.baseError, 0.9);
      EXPECT_EQ(state.baseWeight[0], 0.25);
      EXPECT_EQ(forward.weights[0], 0.75);
    }
  }
}

// Three weights, gradient g = (0.25, 0.5, 1) at the new base (one exemplar per epoch), old
// direction d = (1, 0, 0), old base gradient (0.5, 0.5, 0), direction slope 0.5:
// β = (|g|² - g · g_old) / slope = (1.3125 - 0.375) / 0.5 = 1.875, and the new direction is
// g + β d = (2.125, 0.5, 1). At an epoch that is a multiple of N = 3 the direction restarts as g.
TEST_F(CGGlobalsTest, AnAcceptedStepConjugatesExceptEveryNthEpoch) {
  struct Case {
    int32_t epoch;
    double direction[3];
  };
  const Case cases[] = {{4, {2.125, 0.5, 1.0}}, {6, {0.25, 0.5, 1.0}}};
  for (const Case& c : cases) {
    CGGlobals& state = prepared(3);
    control.exemplarCount = 1;
    state.initialized = 1;
    state.passCompleted = 1;
    state.restartPeriod = 3;
    state.direction[0] = 1.0;
    state.baseGradient[0] = 0.5;
    state.baseGradient[1] = 0.5;
    state.directionSlope = 0.5;
    state.alpha = 1.0;
    state.baseError = 10.0;  // E = 0.5: accepted
    dual.weights[0] = 0.25;
    dual.weights[1] = 0.5;
    dual.weights[2] = 1.0;
    control.epoch = c.epoch;
    control.endOfEpoch();
    ASSERT_EQ(state.lastStepSucceeded, 1);
    EXPECT_EQ(state.lastStepEpoch, c.epoch);
    EXPECT_EQ(state.restartPeriod, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(state.direction[i], c.direction[i]) << c.epoch << " " << i;
      EXPECT_EQ(state.baseGradient[i], state.gradient[i]);
    }
  }
}

// One weight: direction p = 2, base gradient 1, σ = 0.01, base weight 0.5, λ = 0.01, λ̄ = 0.
// Gradient 0.9 at the nearby point: s = (1 - 0.9) / 0.01 = 10, δ = p s = 20, P = 4; then
// s = 10.02, δ = 20.04, slope μ = 2 and α = 2 / 20.04.
// Gradient 1.1: s = -10, δ = -20 + 0.04 = -19.96 < 0, so s += (λ - 2δ/P) p = 19.98 giving 10,
// λ̄ = λ = 2 (λ - δ/P) = 10, δ = λ P - δ = 20 (with the old values), and α = 2 / 20 = 0.1.
TEST_F(CGGlobalsTest, ThePassStepEstimatesTheCurvature) {
  struct Case {
    double nearbyGradient;
    double curvatureVector;
    double curvature;
    double lambda;
    double lambdaBar;
    double alpha;
  };
  const Case cases[] = {{0.9, 10.02, 20.04, 0.01, 0.0, 2.0 / 20.04},
                        {1.1, 10.0, 20.0, 10.0, 10.0, 0.1}};
  for (const Case& c : cases) {
    CGGlobals& state = prepared(1);
    control.exemplarCount = 1;
    state.initialized = 1;
    state.lastStepSucceeded = 1;
    state.direction[0] = 2.0;
    state.baseGradient[0] = 1.0;
    state.sigma = 0.01;
    state.baseWeight[0] = 0.5;
    dual.weights[0] = c.nearbyGradient;
    control.betweenPasses(1);
    EXPECT_NEAR(state.curvatureVector[0], c.curvatureVector, 1e-12) << c.nearbyGradient;
    EXPECT_NEAR(state.curvature, c.curvature, 1e-12) << c.nearbyGradient;
    EXPECT_NEAR(state.lambda, c.lambda, 1e-12) << c.nearbyGradient;
    EXPECT_NEAR(state.lambdaBar, c.lambdaBar, 1e-12) << c.nearbyGradient;
    EXPECT_DOUBLE_EQ(state.directionSlope, 2.0);
    EXPECT_NEAR(state.alpha, c.alpha, 1e-14) << c.nearbyGradient;
    EXPECT_NEAR(forward.weights[0], 0.5 + c.alpha * 2.0, 1e-14);
    EXPECT_EQ(state.trialPending, 1);
    EXPECT_EQ(state.passCompleted, 1);
    EXPECT_EQ(dual.weights[0], 0.0);
  }
}

// A zero direction (a zero gradient) has no length and no curvature: the pass step takes no step,
// and the epoch step after it starts a direction from the fresh gradient instead of dividing by 0.
TEST_F(CGGlobalsTest, AZeroDirectionTakesNoStepAndRestartsAlongTheGradient) {
  CGGlobals& state = prepared(2);
  control.exemplarCount = 1;
  state.initialized = 1;
  state.lastStepSucceeded = 1;
  state.sigma = 0.0;
  state.baseWeight[0] = 0.5;
  state.baseWeight[1] = -0.5;
  forward.weights[0] = 3.0;
  control.betweenPasses(1);
  EXPECT_EQ(state.curvature, 0.0);
  EXPECT_EQ(state.alpha, 0.0);
  EXPECT_EQ(forward.weights[0], 0.5);
  EXPECT_EQ(forward.weights[1], -0.5);

  dual.weights[0] = 0.3;
  dual.weights[1] = 0.4;
  control.endOfEpoch();
  EXPECT_EQ(state.lastStepSucceeded, 1);
  EXPECT_DOUBLE_EQ(state.lambda, 0.04);  // Δ = 0 counts as a step that lowered nothing
  EXPECT_EQ(state.direction[0], 0.3);
  EXPECT_EQ(state.direction[1], 0.4);
  EXPECT_DOUBLE_EQ(state.sigma, 0.0001 / 0.5);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::isfinite(forward.weights[i]));
}

TEST_F(CGGlobalsTest, TheFirstEpochStepStartsAlongTheGradient) {
  CGGlobals& state = prepared(2);
  control.exemplarCount = 1;
  state.passCompleted = 1;
  forward.weights[0] = 1.0;
  forward.weights[1] = 2.0;
  dual.weights[0] = 0.3;
  dual.weights[1] = -0.4;
  control.epoch = 1;
  control.endOfEpoch();
  EXPECT_EQ(state.initialized, 1);
  EXPECT_EQ(state.lastStepSucceeded, 1);
  EXPECT_EQ(state.restartPeriod, 2);
  EXPECT_EQ(state.direction[1], -0.4);
  EXPECT_EQ(state.baseGradient[1], -0.4);
  EXPECT_EQ(state.baseError, 0.5);              // 1 exemplar × cost 0.5
  EXPECT_DOUBLE_EQ(state.sigma, 0.0001 / 0.5);  // |(0.3, -0.4)| = 0.5
  EXPECT_DOUBLE_EQ(forward.weights[0], 1.0 + 0.0002 * 0.3);
  EXPECT_DOUBLE_EQ(forward.weights[1], 2.0 - 0.0002 * 0.4);
}

// The pass step moves to alpha × direction + baseWeight, so a started method needs its own base
// point and direction: a set-up keeps a run that has them, and starts the method again when a
// block read from a file or a new weight map left it without them.
TEST_F(CGGlobalsTest, ASetUpKeepsOnlyARunThatHoldsItsDirection) {
  enum class Between { nothing, blockRead, mapGrown };
  struct Case {
    Between between;
    int32_t initialized;
  };
  const Case cases[] = {{Between::nothing, 1}, {Between::blockRead, 0}, {Between::mapGrown, 0}};
  for (const Case& c : cases) {
    CGGlobals& state = prepared(2);
    control.exemplarCount = 1;
    state.passCompleted = 1;
    dual.weights[0] = 0.3;
    dual.weights[1] = -0.4;
    control.endOfEpoch();
    ASSERT_EQ(state.initialized, 1);
    if (c.between == Between::blockRead) {
      WeightWriter file;
      state.writeBlock(file);
      WeightReader reader(file.text());
      state.readBlock(reader);
    } else if (c.between == Between::mapGrown) {
      build(3);
    }
    control.prepareLearning(true);
    EXPECT_EQ(state.initialized, c.initialized) << static_cast<int>(c.between);
    if (c.between == Between::nothing) {
      EXPECT_EQ(state.direction[1], -0.4);
    }
  }
}

TEST_F(CGGlobalsTest, NoEpochStepWithoutACompletedPass) {
  CGGlobals& state = prepared(1);
  forward.weights[0] = 1.0;
  dual.weights[0] = 0.3;
  control.endOfEpoch();
  EXPECT_EQ(state.initialized, 0);
  EXPECT_EQ(forward.weights[0], 1.0);
  EXPECT_EQ(dual.weights[0], 0.3);
}

TEST_F(CGGlobalsTest, AStuckLambdaRestartsWithJitteredWeights) {
  CGGlobals& state = prepared(3);
  state.initialized = 1;
  state.passCompleted = 1;
  state.lambda = 2e6;
  for (int i = 0; i < 3; ++i) forward.weights[i] = 1.0 + i;
  control.endOfEpoch();
  EXPECT_EQ(state.lambda, 0.01);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(state.direction[i], 0.01 * (i + 1));
    EXPECT_DOUBLE_EQ(state.baseGradient[i], 0.01 * (i + 1));
    // (r / 32767 - 0.5) × w × 0.01 lies within ±0.5 % of w.
    EXPECT_LE(std::fabs(state.baseWeight[i] - (1.0 + i)), 0.005 * (1.0 + i));
  }
}

TEST_F(CGGlobalsTest, AfterATrialThatRaisedTheErrorTheEpochReportsItsBest) {
  struct Case {
    double baseError;
    int32_t reported;
  };
  const Case cases[] = {{0.5, 1}, {1.0, 1}, {2.0, 0}};  // E = 1.0
  for (const Case& c : cases) {
    CGGlobals& state = prepared(1);
    criterion.reportBestCosts = 0;
    state.trialPending = 1;
    state.baseError = c.baseError;
    control.afterUpdate();
    EXPECT_EQ(criterion.reportBestCosts, c.reported) << c.baseError;
    EXPECT_EQ(state.trialPending, 0);
  }
}

TEST(CGGlobals, BlockHoldsSevenRealsThenSevenIntegers) {
  CGGlobals state;
  state.sigmaZero = 1.0;
  state.lambda = 2.0;
  state.lambdaBar = 3.0;
  state.sigma = 4.0;
  state.currentError = 5.0;
  state.curvature = 6.0;
  state.baseError = 7.0;
  state.trialPending = 1;
  state.lastStepSucceeded = 2;
  state.initialized = 3;
  state.lastStepEpoch = 4;
  state.firstStep = 5;
  state.weightsSaved = 6;
  state.restartPeriod = 7;
  WeightWriter file;
  state.writeBlock(file);
  EXPECT_EQ(file.text(),
            "1.0000000000000000e+00\n2.0000000000000000e+00\n3.0000000000000000e+00\n"
            "4.0000000000000000e+00\n5.0000000000000000e+00\n6.0000000000000000e+00\n"
            "7.0000000000000000e+00\n1\n2\n3\n4\n5\n6\n7\n");
  CGGlobals copy;
  WeightReader reader(file.text());
  copy.readBlock(reader);
  WeightWriter again;
  copy.writeBlock(again);
  EXPECT_EQ(again.text(), file.text());
}

}  // namespace
}  // namespace vesk
