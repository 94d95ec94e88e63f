#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "network/NetworkFixtures.h"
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

TEST(Normalization, ValuesThatAreNotFiniteAreLeftOutOfTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Channel 0: NaN in row 0, then 1 and 3; channel 1: 2, +inf, 4; channel 2: -inf, NaN, -inf.
  const double block[] = {nan, 2, -inf, 1, inf, nan, 3, 4, -inf};
  double scale[3], offset[3];
  computeNormalization(block, 3, 3, -0.9, 0.9, true, scale, offset);
  // 1..3: scale 1.8 / 2 = 0.9, offset 0.9 - 0.9 * 3 = -1.8; 2..4: the same, offset 0.9 - 3.6.
  EXPECT_DOUBLE_EQ(scale[0], 0.9);
  EXPECT_DOUBLE_EQ(offset[0], -1.8);
  EXPECT_DOUBLE_EQ(scale[1], 0.9);
  EXPECT_DOUBLE_EQ(offset[1], -2.7);
  // No finite value: mapped like a constant 0, scale 1 and offset 0.9.
  EXPECT_EQ(scale[2], 1.0);
  EXPECT_EQ(offset[2], 0.9);
  // Global mode over the same block: 1..4, scale 1.8 / 3 = 0.6, offset 0.9 - 2.4 = -1.5.
  computeNormalization(block, 3, 3, -0.9, 0.9, false, scale, offset);
  for (int c = 0; c < 3; ++c) {
    EXPECT_DOUBLE_EQ(scale[c], 0.6);
    EXPECT_DOUBLE_EQ(offset[c], -1.5);
  }
}

// Many channels side by side, drawn with infinities, NaN, signed zeros and subnormals among them:
// each channel's range is its finite values' smallest and largest, whichever lane width runs.
TEST(Normalization, WideBlocksTakeEveryChannelsFiniteRangeAtEitherLaneWidth) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {nan, inf, -inf, 0.0, -0.0, 5e-324, -5e-324, 1e300, -1e300};
  const int32_t rows = 60;
  for (const int32_t width : {1, 3, 4, 37, 44}) {
    std::vector<double> block(static_cast<size_t>(rows * width));
    uint64_t state = 12345;
    for (double& v : block) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const uint64_t draw = state >> 33;
      v = draw % 4 == 0 ? special[draw / 4 % 9] : static_cast<double>(draw % 1000) / 7.0 - 60.0;
    }
    std::vector<std::vector<double>> results;
    for (const bool wide : fixtures::laneWidths()) {
      const fixtures::LaneWidthScope lanes(wide);
      std::vector<double> scale(static_cast<size_t>(width)), offset(scale.size());
      computeNormalization(block.data(), rows, width, -0.9, 0.9, true, scale.data(), offset.data());
      for (int32_t c = 0; c < width; ++c) {
        double min = inf, max = -inf;
        for (int32_t r = 0; r < rows; ++r) {
          const double v = block[static_cast<size_t>(r * width + c)];
          if (std::isfinite(v)) min = std::min(min, v), max = std::max(max, v);
        }
        const double expectedScale = 1.8 / (max - min);
        EXPECT_NEAR(scale[c], expectedScale, 1e-14 * std::fabs(expectedScale))
            << "width " << width << ", channel " << c;
        EXPECT_NEAR(offset[c], 0.9 - expectedScale * max, 1e-14 * std::fabs(expectedScale * max))
            << "width " << width << ", channel " << c;
      }
      scale.insert(scale.end(), offset.begin(), offset.end());
      results.push_back(scale);
    }
    if (results.size() == 2) {
      EXPECT_EQ(
          0, std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)))
          << "width " << width;
    }
  }
}

}  // namespace
}  // namespace vesk
