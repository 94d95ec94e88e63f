#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "components/Axon.h"
#include "core/Random.h"
#include "core/Soma.h"

namespace vesk {
namespace {

class SomaTest : public ::testing::Test {
 protected:
  void SetUp() override { seedRandom(7); }
};

// Seed whose first draw returns r: the state after one step must be r << 16, so the seed is
// (r << 16 - 2531011) times the inverse of 214013 modulo 2^32.
uint32_t seedGivingFirstDraw(uint32_t r) {
  const uint32_t a = 214013u;
  uint32_t inverse = a;  // Newton's iteration doubles the correct low bits each step
  for (int k = 0; k < 5; ++k) inverse *= 2u - a * inverse;
  return ((r << 16) - 2531011u) * inverse;
}

TEST_F(SomaTest, WeightDrawReachesBothEndsOfTheRange) {
  Soma soma;
  soma.resizeWeights(1, true);
  seedRandom(seedGivingFirstDraw(0));
  soma.randomizeWeights();
  EXPECT_EQ(soma.weights[0], -0.5);  // 0 * (1 / 32767) - 0.5 + 0
  seedRandom(seedGivingFirstDraw(32767));
  soma.randomizeWeights();
  EXPECT_NEAR(soma.weights[0], 0.5, 1e-15);  // 32767 * (1 / 32767) - 0.5 + 0
}

TEST_F(SomaTest, WeightDrawFollowsTheGenerator) {
  Soma soma;
  soma.randomRange = 2.0;
  soma.randomCenter = 1.0;
  seedRandom(3);
  soma.resizeWeights(4, false);
  seedRandom(3);
  for (int32_t i = 0; i < 4; ++i) {
    const double r = drawRandom();
    EXPECT_EQ(soma.weights[i], r * (4.0 / 32767.0) - 2.0 + 1.0);
    EXPECT_GE(soma.weights[i], -1.0);
    EXPECT_LE(soma.weights[i], 3.0);
  }
}

TEST_F(SomaTest, ResizeToZeroKeepsOneValueAndWritesAnEmptyBlock) {
  Soma soma;
  soma.resizeWeights(0, true);
  EXPECT_EQ(soma.weightCount, 0);
  ASSERT_NE(soma.weights, nullptr);
  soma.weights[0] = 1.0;  // the one spare value is writable
  WeightWriter file;
  soma.writeSection(file, 0);
  EXPECT_EQ(file.text(), "0 \n");
}

TEST_F(SomaTest, ResizeToTheSameCountKeepsTheWeights) {
  Soma soma;
  soma.resizeWeights(3, false);
  const double* before = soma.weights;
  soma.weights[1] = 42.0;
  soma.resizeWeights(3, false);
  EXPECT_EQ(soma.weights, before);
  EXPECT_EQ(soma.weights[1], 42.0);
  soma.resizeWeights(3, true);  // forced: a fresh draw in a new array
  EXPECT_NE(soma.weights[1], 42.0);
}

TEST_F(SomaTest, SanitizeReplacesOnlyNonFiniteWeights) {
  Soma soma;
  soma.resizeWeights(5, false);
  const double big = std::numeric_limits<double>::max();
  const double values[5] = {std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), big, -1.25};
  const double expected[5] = {0.0, 0.0, 0.0, big, -1.25};
  for (int32_t i = 0; i < 5; ++i) soma.weights[i] = values[i];
  soma.sanitizeWeights();
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(soma.weights[i], expected[i]) << i;
}

TEST_F(SomaTest, SectionWriteAndReadRoundTrip) {
  Soma soma;
  soma.resizeWeights(3, false);
  soma.weights[0] = 0.1;
  soma.weights[1] = -2.5e-300;
  soma.weights[2] = 12345.678;
  WeightWriter file;
  soma.writeSection(file, 1);
  EXPECT_EQ(file.text(),
            "3 1.0000000000000001e-01 -2.5000000000000000e-300 1.2345678000000000e+04 \n\n");
  Soma copy;
  copy.resizeWeights(3, false);
  WeightReader reader(file.text());
  copy.readSection(reader, 243);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(copy.weights[i], soma.weights[i]);
}

TEST_F(SomaTest, ReadSectionTakesOnlyABlockOfItsOwnCountAndWholeNumbers) {
  // Rows of {text, weights afterwards, reader failed}; the three weights start at 7, 8, 9.
  const struct {
    const char* text;
    double w0, w1, w2;
    bool failed;
  } cases[] = {
      {"3 1 2 3\n", 1.0, 2.0, 3.0, false},
      {"3 1 2 3 #next", 1.0, 2.0, 3.0, false},
      {"2 1 2\n", 7.0, 8.0, 9.0, true},  // a count that disagrees: refused before any value
      {"4 1 2 3 4\n", 7.0, 8.0, 9.0, true},
      {"3 1 2 #next", 1.0, 2.0, 9.0, true},   // the values run out: those read stay
      {"3 1 1.0x 3\n", 1.0, 8.0, 9.0, true},  // a value that is not wholly a number
      {"3 1 2 #3\n", 1.0, 2.0, 9.0, true},
      {"3 1 2 3", 1.0, 2.0, 9.0, true},  // the text ends inside the last value
      {"3x 1 2 3\n", 7.0, 8.0, 9.0, true},
      {"", 7.0, 8.0, 9.0, true},
  };
  for (const auto& c : cases) {
    Soma soma;
    soma.resizeWeights(3, false);
    soma.weights[0] = 7.0;
    soma.weights[1] = 8.0;
    soma.weights[2] = 9.0;
    WeightReader reader(c.text);
    soma.readSection(reader, 243);
    EXPECT_EQ(soma.weights[0], c.w0) << c.text;
    EXPECT_EQ(soma.weights[1], c.w1) << c.text;
    EXPECT_EQ(soma.weights[2], c.w2) << c.text;
    EXPECT_EQ(reader.failed(), c.failed) << c.text;
  }
}

TEST_F(SomaTest, RestoreFrameRightAfterConstructionGivesNull) {
  Axon axon;
  axon.setRows(2);
  ASSERT_NE(axon.currentFrame, nullptr);
  axon.restoreFrame();
  EXPECT_EQ(axon.currentFrame, nullptr);
}

TEST_F(SomaTest, MarkAndRestoreReturnToTheMarkedFrame) {
  Axon axon;
  axon.setHistoryLength(3);
  axon.setRows(2);
  axon.frameForward();
  double* marked = axon.currentFrame;
  axon.markFrame();
  axon.stepBack();
  axon.stepBack();
  axon.restoreFrame();
  EXPECT_EQ(axon.currentFrame, marked);
  EXPECT_EQ(axon.markedFrame, nullptr);
}

TEST_F(SomaTest, RingBufferWrapsBothWays) {
  // Three frames of two values: frames start at offsets 0, 2 and 4.
  Axon axon;
  axon.setHistoryLength(2);
  axon.setRows(2);
  double* start = axon.bufferStart;
  ASSERT_EQ(axon.bufferEnd - start, 6);
  EXPECT_EQ(axon.currentFrame, start);
  axon.stepBack();  // from the first frame to the last
  EXPECT_EQ(axon.currentFrame, start + 4);
  axon.frameForward();  // from the last frame to the first
  EXPECT_EQ(axon.currentFrame, start);
  axon.frameForward();
  axon.frameForward();
  EXPECT_EQ(axon.currentFrame, start + 4);
  axon.stepBack();
  EXPECT_EQ(axon.currentFrame, start + 2);
}

TEST_F(SomaTest, OneFrameBufferStaysOnItsFrame) {
  Axon axon;
  axon.setHistoryLength(0);
  axon.setRows(3);
  ASSERT_EQ(axon.bufferEnd - axon.bufferStart, 3);
  double* only = axon.currentFrame;
  axon.frameForward();
  EXPECT_EQ(axon.currentFrame, only);
  axon.stepBack();
  EXPECT_EQ(axon.currentFrame, only);
}

TEST_F(SomaTest, SharedActivityLagsBehindTheSource) {
  Axon axon;
  axon.setRows(2);  // history 1: two frames
  Soma view;
  view.shareActivity(&axon, 2);  // raises the axon's history to 3
  EXPECT_EQ(axon.historyLength, 3);
  EXPECT_EQ(view.bufferStart, axon.bufferStart);
  EXPECT_EQ(view.bufferEnd, axon.bufferEnd);
  EXPECT_EQ(view.frameLength, 2);
  EXPECT_EQ(view.activityLength, 2);
  EXPECT_EQ(view.activitySource, &axon);
  EXPECT_FALSE(view.ownsActivityBuffer);
  EXPECT_EQ(view.currentFrame, axon.currentFrame + 4);  // two frames back from the first of four
  view.release();                                       // must not free the axon's buffer
  EXPECT_NE(axon.bufferStart, nullptr);
  view.shareActivity(nullptr, 0);
  EXPECT_EQ(view.bufferStart, nullptr);
  EXPECT_EQ(view.frameLength, 0);
  EXPECT_EQ(view.activitySource, nullptr);
}

TEST_F(SomaTest, RegisterCriteriaControlAddsChannelsOnce) {
  Soma first;
  Soma second;
  Soma criteriaControl;
  first.currentTarget = &second;
  first.registerCriteriaControl(1, &criteriaControl, nullptr);
  first.registerCriteriaControl(1, &criteriaControl, nullptr);
  EXPECT_EQ(first.channelCount, 1);
  EXPECT_EQ(second.channelCount, 1);
  EXPECT_EQ(first.criteriaControls.size(), 1u);
  EXPECT_EQ(first.channelOffset, 0);  // second's count before the change, recorded on first
}

TEST_F(SomaTest, AttachToControlForgetsChannels) {
  Soma soma;
  Soma criteriaControl;
  soma.registerCriteriaControl(2, &criteriaControl, nullptr);
  soma.channelOffset = 3;
  soma.attachToControl();
  EXPECT_EQ(soma.channelCount, 0);
  EXPECT_EQ(soma.channelOffset, 0);
  EXPECT_TRUE(soma.criteriaControls.empty());
}

}  // namespace
}  // namespace vesk
