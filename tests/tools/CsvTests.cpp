/*
 * Tests how parseCsv turns text into a table and how it words its complaints. One set of allowed
 * row widths serves the tests, and errorOf turns a thrown CliError into a string, so that whole
 * messages, with file name, line and expected width, are compared exactly.
 */
#include <gtest/gtest.h>

#include "CliError.h"
#include "Csv.h"

namespace vesk::tools {
namespace {

// The descriptions are part of the expected messages further down, so rewording one means changing
// those as well.
const std::vector<RowShape> kTwoOrThree = {{2, "2 inputs"}, {3, "2 inputs and the desired value"}};

// Only CliError is caught; any other exception escapes and fails the test.
std::string errorOf(const std::string& text) {
  try {
    parseCsv("data.csv", text, kTwoOrThree);
  } catch (const CliError& error) {
    return error.what();
  }
  return "no error";
}

TEST(Csv, ReadsRowsWithoutHeader) {
  const CsvTable table = parseCsv("data.csv", "1,2,3\n4, 5 ,6e-1\n", kTwoOrThree);
  EXPECT_TRUE(table.header.empty());
  EXPECT_EQ(table.columns, 3u);
  EXPECT_EQ(table.rows(), 2u);
  EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4, 5, 0.6}));
  EXPECT_EQ(table.lineNumbers, (std::vector<std::size_t>{1, 2}));
}

TEST(Csv, DetectsAHeaderLine) {
  const CsvTable table = parseCsv("data.csv", "\"a\",b\n1,2\n", kTwoOrThree);
  EXPECT_EQ(table.header, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(table.columnName(1), "b");
  EXPECT_EQ(table.rows(), 1u);
  EXPECT_EQ(table.lineNumbers.front(), 2u);
}

TEST(Csv, SkipsBlankAndCommentLinesAndCarriageReturns) {
  const CsvTable table =
      parseCsv("data.csv", "# made by hand\r\n\r\n1;2\r\n\n3;4\r\n", kTwoOrThree);
  EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(table.lineNumbers, (std::vector<std::size_t>{3, 5}));
}

TEST(Csv, TabsSeparateWhenTheFirstLineHasThem) {
  EXPECT_EQ(parseCsv("data.csv", "1\t2\n", kTwoOrThree).values, (std::vector<double>{1, 2}));
}

TEST(Csv, ReportsRowsOfTheWrongWidth) {
  EXPECT_EQ(errorOf("1\n"),
            "data.csv:1: found 1 value; expected 2 (2 inputs) or 3 (2 inputs and "
            "the desired value)");
  // Two values would be allowed on their own, but the first row has settled the width at 3.
  EXPECT_EQ(errorOf("1,2,3\n\n1,2\n"),
            "data.csv:3: found 2 values; expected 3 (2 inputs and the desired value) like the "
            "rows above");
  EXPECT_EQ(errorOf("x,y\n1,2,3\n"),
            "data.csv:2: found 3 values; expected 2 (2 inputs) like the "
            "header");
  EXPECT_EQ(errorOf("a,b,c,d\n"),
            "data.csv:1: the header names 4 columns; expected 2 (2 inputs) "
            "or 3 (2 inputs and the desired value)");
}

TEST(Csv, ReportsValuesThatAreNotNumbers) {
  EXPECT_EQ(errorOf("1,2\n3,4x\n"), "data.csv:2: value 2 ('4x') is not a number");
  EXPECT_EQ(errorOf("1,,2\n"), "data.csv:1: value 2 is empty");
  EXPECT_EQ(errorOf("1,inf\n"), "data.csv:1: value 2 ('inf') is not a finite number");
  // 1e999 is written as a number but is too large for a double.
  EXPECT_EQ(errorOf("1,2\n1,1e999\n"), "data.csv:2: value 2 ('1e999') is not a finite number");
}

// Two of the three fields are numbers, so the line is not taken for a header, unlike one with
// names alone.
TEST(Csv, AFirstLineWithOneBadValueIsDataNotAHeader) {
  EXPECT_EQ(errorOf("1,2,abc\n"), "data.csv:1: value 3 ('abc') is not a number");
}

TEST(Csv, RequiresAtLeastOneRow) {
  EXPECT_EQ(errorOf(""), "data.csv: holds no data rows");
  EXPECT_EQ(errorOf("a,b\n\n"), "data.csv: holds no data rows");
}

TEST(Csv, NumbersReadBackExactly) {
  for (const double value : {0.1, 1.0 / 3.0, -2.5e-300, 123456789.123456789}) {
    // Compared without tolerance: formatNumber must write enough digits for strtod to return the
    // same double.
    EXPECT_EQ(std::strtod(formatNumber(value).c_str(), nullptr), value);
  }
}

}  // namespace
}  // namespace vesk::tools
