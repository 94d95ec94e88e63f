#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/WeightText.h"

namespace vesk {
namespace {

std::string printfText(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

TEST(WeightWriter, RealsMatchTheCFormats) {
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           1.0 / 3.0,
                           123456.789,
                           1e-300,
                           -2e300,
                           4.9e-324,
                           1e100,
                           -1e-100,
                           0.0181818181818182,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values) {
    WeightWriter writer;
    writer.putReal(v);
    writer.put(" ");
    writer.putCoefficient(v);
    EXPECT_EQ(writer.text(), printfText("%22.16e", v) + " " + printfText("%21.15e", v)) << v;
  }
  WeightWriter ints;
  ints.putInt(-2147483647 - 1);
  ints.put(" ");
  ints.putInt(275);
  EXPECT_EQ(ints.text(), "-2147483648 275");
}

TEST(WeightReader, ReadsNumbersLikeFormattedInput) {
  WeightReader reader(" 12\t-7\r\n+3 1.5e-3 -2.25 +inf nan 1e999 1e-999 7;");
  int32_t i = 0;
  double d = 0;
  ASSERT_TRUE(reader.readInt(i));
  EXPECT_EQ(i, 12);
  ASSERT_TRUE(reader.readInt(i));
  EXPECT_EQ(i, -7);
  ASSERT_TRUE(reader.readInt(i));
  EXPECT_EQ(i, 3);
  ASSERT_TRUE(reader.readReal(d));
  EXPECT_EQ(d, 1.5e-3);
  ASSERT_TRUE(reader.readReal(d));
  EXPECT_EQ(d, -2.25);
  ASSERT_TRUE(reader.readReal(d));
  EXPECT_TRUE(std::isinf(d) && d > 0);
  ASSERT_TRUE(reader.readReal(d));
  EXPECT_TRUE(std::isnan(d));
  ASSERT_TRUE(reader.readReal(d));
  EXPECT_TRUE(std::isinf(d));
  ASSERT_TRUE(reader.readReal(d));
  EXPECT_EQ(d, 0.0);
  uint16_t version = 0;
  ASSERT_TRUE(reader.readUnsigned16(version));
  EXPECT_EQ(version, 7);
  // The ';' stops the number and is not consumed; it fails every later number read.
  EXPECT_FALSE(reader.readInt(i));
  EXPECT_FALSE(reader.readReal(d));
  EXPECT_EQ(i, 3);
  EXPECT_EQ(d, 0.0);
  std::string word;
  ASSERT_TRUE(reader.readWord(word));
  EXPECT_EQ(word, ";");
  EXPECT_TRUE(reader.atEnd());
}

TEST(WeightReader, RoundTripsEveryDoubleExactly) {
  const double values[] = {0.1, 1.0 / 3.0, -123.456e-78, 4.9e-324, 1.7976931348623157e308};
  for (double v : values) {
    WeightWriter writer;
    writer.putReal(v);
    WeightReader reader(writer.text());
    double back = 0;
    ASSERT_TRUE(reader.readReal(back));
    EXPECT_EQ(back, v);
  }
}

TEST(WeightReader, IntegersSaturateAndWordsAreBounded) {
  const std::string text = "99999999999999999999 -99999999999 #" + std::string(300, 'x') + " end";
  WeightReader reader(text);
  int32_t i = 0;
  ASSERT_TRUE(reader.readInt(i));
  EXPECT_EQ(i, std::numeric_limits<int32_t>::max());
  ASSERT_TRUE(reader.readInt(i));
  EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
  ASSERT_TRUE(reader.skipPast('#'));
  std::string word;
  ASSERT_TRUE(reader.readWord(word));
  EXPECT_EQ(word.size(), WeightReader::kWordCapacity);
  ASSERT_TRUE(reader.readWord(word));
  EXPECT_EQ(word, "end");
  EXPECT_FALSE(reader.readWord(word));
}

TEST(WeightText, IgnoresTheHostLocale) {
  // A comma-decimal locale must not change what is written or read.
  const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8",          "fr_FR.UTF-8",
                           "fr_FR.utf8",  "German_Germany.1252", "French_France.1252"};
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  bool switched = false;
  for (const char* name : locales) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  WeightWriter writer;
  writer.putReal(0.5);
  WeightReader reader("0.25");
  double d = 0;
  reader.readReal(d);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(writer.text(), "5.0000000000000000e-01");
  EXPECT_EQ(d, 0.25);
  if (!switched) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
}  // namespace vesk
