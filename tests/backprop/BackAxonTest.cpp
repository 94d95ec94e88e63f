/*
 * Checks how back axons turn incoming errors into outgoing errors and bias gradients. A test sizes
 * a forward twin, attaches a back axon to it, writes errors into the back axon's current frame and
 * then activates or fires it. The back axon's weights hold accumulated gradients, so tests that
 * check sums clear them first with randomizeWeights. The later tests cover geometry taken from the
 * twin, and the twin's frame cursor, which backward steps move back through its history and a
 * restore returns.
 */
#include <gtest/gtest.h>

#include "backprop/BackAxon.h"
#include "core/Random.h"

namespace vesk {
namespace {

// Seeding before each test makes the draws in randomizeWeights repeatable, whatever ran earlier.
class BackAxonTest : public ::testing::Test {
 protected:
  void SetUp() override { seedRandom(3); }
};

// The expected value is error * beta * (1 - y * y + offset).
struct TanhFactorCase {
  double y;       // the twin's output
  double beta;    // the twin's slope
  double offset;  // derivativeOffset
  double error;   // incoming error
  double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct; otherwise failures print the raw bytes.
void PrintTo(const TanhFactorCase& c, std::ostream* os) {
  *os << "y " << c.y << ", slope " << c.beta << ", offset " << c.offset;
}

class BackTanhFactorTest : public ::testing::TestWithParam<TanhFactorCase> {};

TEST_P(BackTanhFactorTest, MultipliesBySlopeTimesDerivativePlusOffset) {
  const TanhFactorCase& c = GetParam();
  TanhAxon twin;
  twin.setRows(1);
  twin.setSlope(c.beta);
  BackTanhAxon back;
  back.setDerivativeOffset(c.offset);
  // The twin gets its row count first, because attaching sizes the back axon and its gradient from
  // the twin.
  back.attachTwin(&twin);
  back.randomizeWeights();  // clears the gradient
  // The output is written straight into the frame instead of being computed, which allows exact
  // saturation at 1 and -1.
  twin.currentFrame[0] = c.y;
  back.currentFrame[0] = c.error;
  back.activate();
  EXPECT_DOUBLE_EQ(back.currentFrame[0], c.expected);
  EXPECT_DOUBLE_EQ(back.weights[0], c.expected);  // the bias gradient takes the new error
}

INSTANTIATE_TEST_SUITE_P(BackTanhAxon, BackTanhFactorTest,
                         ::testing::Values(
                             // 2 * (1 - 0.25 + 0.001) = 1.502
                             TanhFactorCase{0.5, 1.0, 0.001, 2.0, 1.502},
                             // saturated outputs still pass the offset: 2 * 0.001
                             TanhFactorCase{1.0, 1.0, 0.001, 2.0, 0.002},
                             TanhFactorCase{-1.0, 1.0, 0.001, 2.0, 0.002},
                             // without the offset a saturated PE passes nothing
                             TanhFactorCase{1.0, 1.0, 0.0, 2.0, 0.0},
                             // slope 2: 0.751 * 2 * 2 = 3.004
                             TanhFactorCase{0.5, 2.0, 0.001, 2.0, 3.004}));

TEST_F(BackAxonTest, BiasBackAxonPassesErrorsAndSumsThemOverExemplars) {
  BiasAxon twin;
  twin.setRows(2);
  BackBiasAxon back;
  back.attachTwin(&twin);
  back.randomizeWeights();
  ASSERT_EQ(back.weightCount, 2);
  back.currentFrame[0] = 0.5;
  back.currentFrame[1] = -1.0;
  back.activate();
  EXPECT_EQ(back.currentFrame[0], 0.5);
  EXPECT_EQ(back.currentFrame[1], -1.0);
  back.currentFrame[0] = 0.25;
  back.currentFrame[1] = 3.0;
  back.activate();  // a second exemplar before an update
  // The gradient adds up over activations while the frame holds only the latest error: 0.5 + 0.25
  // = 0.75 and -1 + 3 = 2. These values are exact in binary, so plain equality works.
  EXPECT_EQ(back.weights[0], 0.75);
  EXPECT_EQ(back.weights[1], 2.0);
}

TEST_F(BackAxonTest, LinearBackAxonMultipliesBySlope) {
  LinearAxon twin;
  twin.setRows(1);
  twin.setSlope(-3.0);
  BackLinearAxon back;
  back.attachTwin(&twin);
  back.randomizeWeights();
  back.currentFrame[0] = 0.5;
  back.activate();
  // 0.5 * -3 = -1.5, with no derivative offset involved; the gradient takes this scaled error, not
  // the incoming 0.5.
  EXPECT_EQ(back.currentFrame[0], -1.5);
  EXPECT_EQ(back.weights[0], -1.5);
}

TEST_F(BackAxonTest, FollowsTheTwinsGeometryWhateverIsSetOnIt) {
  TanhAxon twin;
  twin.setRows(5);
  BackTanhAxon back;
  back.attachTwin(&twin);
  // While a twin is attached, a row count set on the back axon does not stick: it stays at 5.
  back.setRows(7);
  EXPECT_EQ(back.peCount, 5);
  EXPECT_EQ(back.activityLength, 5);
  EXPECT_EQ(back.rows, 5);
  EXPECT_EQ(back.weightCount, 5);
  twin.setRows(3);
  back.dimensionsChanged();
  EXPECT_EQ(back.peCount, 3);
  EXPECT_EQ(back.weightCount, 3);
}

TEST_F(BackAxonTest, RandomizeWeightsClearsTheGradient) {
  BiasAxon twin;
  twin.setRows(3);
  BackBiasAxon back;
  back.attachTwin(&twin);
  // Nonzero values make the clearing visible.
  for (int k = 0; k < 3; ++k) back.weights[k] = 1.0 + k;
  const uint32_t before = randomState();
  back.randomizeWeights();
  // The generator state is shared, so dropping this draw would shift the numbers that later draws
  // receive.
  EXPECT_NE(randomState(), before);  // the draw still consumes random numbers
  for (int k = 0; k < 3; ++k) EXPECT_EQ(back.weights[k], 0.0);
}

TEST_F(BackAxonTest, BackwardStepsWalkTheTwinBackAndRestoreReturnsIt) {
  Axon twin;
  // Three fires fill three of the four frames and leave the cursor on the fourth, so no sample is
  // overwritten.
  twin.setHistoryLength(3);  // four frames
  twin.setRows(1);
  BackAxon back;
  back.attachTwin(&twin);
  // Forward samples 1, 2, 3: each fire leaves its value one frame behind the cursor.
  for (int s = 1; s <= 3; ++s) {
    twin.currentFrame[0] = s;
    twin.fire();
  }
  // Saved as a pointer because the restore must return to this very frame, not just to an equal
  // value.
  double* const leftByForward = twin.currentFrame;
  back.beginBackward();
  EXPECT_EQ(twin.currentFrame[0], 3.0);  // the most recent sample
  back.fire();                           // one backward step; its advance moves the twin back
  EXPECT_EQ(twin.currentFrame[0], 2.0);
  back.fire();
  EXPECT_EQ(twin.currentFrame[0], 1.0);
  // The twin is now three frames behind where the forward pass left it, and a single call undoes
  // all of the steps.
  back.restoreTwinFrame();
  EXPECT_EQ(twin.currentFrame, leftByForward);
}

// Both the frame pointer and its content are checked: with no twin, firing neither advances the
// cursor nor alters the error.
TEST_F(BackAxonTest, WithoutTwinAFireNoticeIsDropped) {
  BackAxon back;
  back.setRows(2);
  double* const frame = back.currentFrame;
  back.currentFrame[0] = 4.0;
  back.fire();
  EXPECT_EQ(back.currentFrame, frame);
  EXPECT_EQ(back.currentFrame[0], 4.0);
}

}  // namespace
}  // namespace vesk
