#include <gtest/gtest.h>

#include "network/Normalization.h"

namespace vesk {
namespace {

TEST(Normalization, ByChannelMapsEachRangeOntoTheTarget) {
  // Two channels: 0..1 (through 0.25) and 10..20 (with 15 in between), three rows.
  const double block[] = {0.25, 15.0, 0.0, 10.0, 1.0, 20.0};
  double scale[2], offset[2];
  computeNormalization(block, 3, 2, -0.9, 0.9, true, scale, offset);
  // Channel 0: scale 1.8 / 1 = 1.8, offset 0.9 - 1.8 * 1 = -0.9.
  EXPECT_DOUBLE_EQ(scale[0], 1.8);
  EXPECT_DOUBLE_EQ(offset[0], -0.9);
  // Channel 1: scale 1.8 / 10 = 0.18, offset 0.9 - 0.18 * 20 = -2.7.
  EXPECT_DOUBLE_EQ(scale[1], 0.18);
  EXPECT_DOUBLE_EQ(offset[1], -2.7);
}

TEST(Normalization, EdgeCases) {
  const struct {
    const char* name;
    double block[4];
    int32_t rows, width;
    double lo, hi;
    bool byChannel;
    double scale0, offset0, scale1, offset1;
  } cases[] = {
      // A constant channel (all 3): scale 1, offset 0.9 - 3 = -2.1.
      {"constant", {3, 3, 3, 3}, 4, 1, -0.9, 0.9, true, 1.0, -2.1, 0, 0},
      // Global mode over 0..1 and 10..20: 1.8 / 20 = 0.09, 0.9 - 0.09 * 20 = -0.9, both channels.
      {"global", {0, 10, 1, 20}, 2, 2, -0.9, 0.9, false, 0.09, -0.9, 0.09, -0.9},
      // lo > hi gives a negative scale: -1.8 / 2 = -0.9, offset -0.9 - (-0.9) * 2 = 0.9.
      {"inverted", {0, 2, 1, 1}, 4, 1, 0.9, -0.9, true, -0.9, 0.9, 0, 0},
      // A single row is a constant range for each channel: offsets 0.9 - 5 and 0.9 + 1.
      {"one row", {5, -1, 0, 0}, 1, 2, -0.9, 0.9, true, 1.0, -4.1, 1.0, 1.9},
  };
  for (const auto& c : cases) {
    double scale[2] = {0, 0}, offset[2] = {0, 0};
    computeNormalization(c.block, c.rows, c.width, c.lo, c.hi, c.byChannel, scale, offset);
    EXPECT_NEAR(scale[0], c.scale0, 1e-15) << c.name;
    EXPECT_NEAR(offset[0], c.offset0, 1e-15) << c.name;
    if (c.width > 1) {
      EXPECT_NEAR(scale[1], c.scale1, 1e-15) << c.name;
      EXPECT_NEAR(offset[1], c.offset1, 1e-15) << c.name;
    }
  }
}

TEST(Normalization, StrictTestsSkipTheMaximumCheckWhenTheMinimumMoves) {
  // Row 0 is 5; row 1 (1) lowers the minimum; row 2 (9) raises the maximum: range 1..9 onto 0..8.
  const double block[] = {5, 1, 9};
  double scale, offset;
  computeNormalization(block, 3, 1, 0.0, 8.0, true, &scale, &offset);
  EXPECT_DOUBLE_EQ(scale, 1.0);
  EXPECT_DOUBLE_EQ(offset, -1.0);
}

}  // namespace
}  // namespace vesk
