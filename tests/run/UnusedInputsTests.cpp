#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UnusedInputs.h"

namespace vesk::run {
namespace {

TEST(UnusedInputs, CoefficientsMapDataChannelsAsTheLibraryAndHoldUnusedOnesAtZero) {
  // Three rows of three channels: 0..1, constant 3, unused (zeros).
  const std::vector<double> inputs = {0, 3, 0, 1, 3, 0, 0.5, 3, 0};
  const std::vector<InputCoefficients> pairs =
      coefficientsHoldingUnused(inputs.data(), 3, 3, {2}, -0.9, 0.9);
  ASSERT_EQ(pairs.size(), 3u);
  // 0..1 onto -0.9..0.9: scale 1.8 / 1, offset 0.9 - 1.8 * 1 = -0.9.
  EXPECT_DOUBLE_EQ(pairs[0].scale, 1.8);
  EXPECT_DOUBLE_EQ(pairs[0].offset, -0.9);
  // A constant channel: scale 1, offset 0.9 - 3 = -2.1.
  EXPECT_EQ(pairs[1].scale, 1.0);
  EXPECT_DOUBLE_EQ(pairs[1].offset, -2.1);
  // Unused: 0 whatever the input.
  EXPECT_EQ(pairs[2].scale, 0.0);
  EXPECT_EQ(pairs[2].offset, 0.0);
}

TEST(UnusedInputs, TheCoefficientsReplaceOrAddTheInputSection) {
  const std::vector<InputCoefficients> pairs = {{0.5, -0.25}, {0.0, 0.0}};
  const std::string section = "#inputFile File\n2\n0.5 -0.25\n0 0\n0\n";
  EXPECT_EQ(withInputCoefficients("#control DynamicControl\n1\n", pairs),
            "#control DynamicControl\n1\n" + section);
  EXPECT_EQ(withInputCoefficients("#inputFile File\n2\n1 2\n3 4\n0\n#desiredFile File\n1\n1 0\n0\n",
                                  pairs),
            section + "#desiredFile File\n1\n1 0\n0\n");
  // A coefficient that has no short decimal form comes back whole.
  const std::string third = *withInputCoefficients("", {{1.0 / 3.0, 0.1}});
  EXPECT_NE(third.find("0.33333333333333331 0.10000000000000001\n"), std::string::npos) << third;
}

}  // namespace
}  // namespace vesk::run
