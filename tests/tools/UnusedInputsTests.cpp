/*
 * Covers inputs that carry no data: their names in a CSV header, the rule that their values be
 * zero, and the scales that mark them in a weight file. Indexes count from 0 in the calls and from
 * 1 in the text a user reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CliError.h"
#include "UnusedInputs.h"

namespace vesk::tools {
namespace {

TEST(UnusedInputs, NamesAreUnusedAndANumber) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"unused1", true}, {"unused44", true},     {unusedInputName(7), true},
      {"unused", false}, {"unused1a", false},    {"Unused1", false},
      {"x(t-1)", false}, {"unused(t-1)", false}, {"", false},
  };
  for (const auto& [name, unused] : names) EXPECT_EQ(isUnusedInputName(name), unused) << name;
  EXPECT_EQ(unusedInputName(3), "unused3");
}

TEST(UnusedInputs, ComeFromTheHeader) {
  const CsvTable table = parseCsv("e.csv", "a(t-2),a(t-1),unused1,unused2,y\n1,2,0,0,3\n",
                                  {{4, "4 inputs"}, {5, "4 inputs and the desired value"}});
  EXPECT_EQ(unusedInputs(table, 4), (std::vector<int>{2, 3}));
  // Without a header there are no names to go by, so columns of zeros still count as inputs in
  // use.
  const CsvTable plain = parseCsv("p.csv", "1,2,0,0,3\n", {{5, "4 inputs and the desired value"}});
  EXPECT_TRUE(unusedInputs(plain, 4).empty());
}

TEST(UnusedInputs, MustHoldZero) {
  const CsvTable table =
      parseCsv("e.csv", "a,unused1,y\n1,0,3\n# a comment\n2,0.5,4\n", {{3, "2 inputs and y"}});
  const std::vector<double> inputs = {1, 0, 2, 0.5};
  try {
    requireUnusedInputsZero(table, inputs, 2, {1});
    FAIL() << "no error";
  } catch (const CliError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("e.csv:4: input 2 (unused1) is 0.5; ", 0), 0u)
        << error.what();
  }
  EXPECT_NO_THROW(requireUnusedInputsZero(table, {1, 0, 2, 0}, 2, {1}));
}

TEST(UnusedInputs, AWeightFileHoldsAtZeroTheInputsOfScaleZero) {
  const WeightFileText file =
      parseWeightFileText("w.wts", "#inputFile File\n4\n0 0\n1.5 -0.2\n0 0\n0 0.3\n0\n");
  // Input 4 has scale 0 but an offset: it is held at 0.3, not at 0, yet it carries no data.
  EXPECT_EQ(inputsHeldAtZero(file), (std::vector<int>{0, 2, 3}));
  // Neighbours join into a range, even a pair: 6 and 7 give 7-8.
  EXPECT_EQ(inputList({0, 1, 2, 4, 6, 7}), "1-3, 5, 7-8");
  EXPECT_EQ(inputList({}), "");
}

}  // namespace
}  // namespace vesk::tools
