#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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
    // A coefficient takes "%21.15e" wherever that reads back as the same value.
    const std::string coefficient = printfText("%21.15e", v);
    const bool exact = std::isnan(v) || std::strtod(coefficient.c_str(), nullptr) == v;
    EXPECT_EQ(writer.text(),
              printfText("%22.16e", v) + " " + (exact ? coefficient : printfText("%22.16e", v)))
        << v;
  }
  WeightWriter ints;
  ints.putInt(-2147483647 - 1);
  ints.put(" ");
  ints.putInt(275);
  EXPECT_EQ(ints.text(), "-2147483648 275");
}

// 16 significant digits round the largest double past itself ("1.797693134862316e+308" reads as
// infinity) and the smallest normal one to its neighbour; such coefficients get a 17th digit.
TEST(WeightWriter, CoefficientsThatSixteenDigitsWouldChangeGetSeventeen) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {0.1, "1.000000000000000e-01"},
      {-0.0, "-0.000000000000000e+00"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458412465e-324"},
  };
  for (const auto& c : cases) {
    WeightWriter writer;
    writer.putCoefficient(c.value);
    EXPECT_EQ(writer.text(), c.text) << c.value;
    double back = 1.0;
    const std::string text = writer.text() + " ";
    WeightReader reader(text);
    ASSERT_TRUE(reader.requireReal(back)) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
    EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.text;
  }
}

TEST(WeightWriter, ValueBlockIsTheCountThenTheValues) {
  WeightWriter writer;
  const double values[] = {0.5, -2.0};
  writer.putValueBlock(values, 2);
  // Both values take at least the 22 characters of "%22.16e", so nothing pads them.
  EXPECT_EQ(writer.text(), "2 5.0000000000000000e-01 -2.0000000000000000e+00 \n");
  WeightWriter empty;
  empty.putValueBlock(nullptr, 0);
  EXPECT_EQ(empty.text(), "0 \n");
}

TEST(WeightReader, ValueBlockIsReadStrictly) {
  struct Case {
    const char* text;
    int32_t expected;
    bool whole;
    double first;  // what values[0] holds afterwards (it starts at 9)
  };
  const Case cases[] = {
      {"2 0.5 -2.0 ", 2, true, 0.5},
      {"3 0.5 -2.0 ", 2, false, 9.0},  // another count: no value is taken
      {"2 0.5 x ", 2, false, 0.5},     // the values read before a bad one stay
      {"2 0.5 -2.0x ", 2, false, 0.5},
      {"2 0.5 -2.0", 2, false, 0.5},  // the text ends inside the last number
      {"two 0.5 ", 2, false, 9.0},
      {"0 ", 0, true, 9.0},
  };
  for (const Case& c : cases) {
    double values[2] = {9.0, 9.0};
    WeightReader reader(c.text);
    EXPECT_EQ(reader.requireValueBlock(values, c.expected), c.whole) << c.text;
    EXPECT_EQ(reader.failed(), !c.whole) << c.text;
    EXPECT_EQ(values[0], c.first) << c.text;
  }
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

// What the C library reads from the start of text in the "C" locale: the value and how many
// characters it took (0 when it found no number).
struct CReading {
  double real;
  long integer;
  unsigned long natural;
  std::size_t realLength, integerLength, naturalLength;
};

CReading readWithTheCLibrary(const std::string& text) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "C");
  CReading reading;
  char* end;
  reading.real = std::strtod(text.c_str(), &end);
  reading.realLength = static_cast<std::size_t>(end - text.c_str());
  reading.integer = std::strtol(text.c_str(), &end, 10);
  reading.integerLength = static_cast<std::size_t>(end - text.c_str());
  reading.natural = std::strtoul(text.c_str(), &end, 10);
  reading.naturalLength = static_cast<std::size_t>(end - text.c_str());
  std::setlocale(LC_NUMERIC, previous.c_str());
  return reading;
}

bool sameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The Windows C runtime is no reference for two corners that the C standard fixes: it reads a NaN
// payload up to any closing parenthesis ("nan(a b)" whole), and its 32-bit strtoul answers a
// negated ULONG_MAX for a negative text out of range. The reader keeps the standard's reading on
// every platform, so that files read alike everywhere; those texts are compared elsewhere only.
bool cLibraryIsTheReference(const std::string& text, bool unsignedReading) {
#if defined(_WIN32)
  if (unsignedReading) return text.find('-') == std::string::npos;
  return text.find("nan(") == std::string::npos && text.find("NaN(") == std::string::npos;
#else
  (void)text;
  (void)unsignedReading;
  return true;
#endif
}

// Reads text once as a real, once as an integer and once as a 16-bit unsigned, and compares each
// with the C library: the same value and the same end, or a failure that keeps the target.
::testing::AssertionResult readsLikeTheCLibrary(const std::string& text) {
  const CReading c = readWithTheCLibrary(text);
  std::size_t spaces = 0;
  // The white space of the "C" locale.
  while (spaces < text.size() && text[spaces] != '\0' && std::strchr(" \t\n\v\f\r", text[spaces])) {
    ++spaces;
  }

  WeightReader realReader(text);
  double real = 7.25;
  const bool realRead = realReader.readReal(real);
  const bool realDiffers =
      c.realLength == 0
          ? realRead || real != 7.25 || realReader.position() != spaces
          : !realRead || !sameDouble(real, c.real) || realReader.position() != c.realLength;
  if (realDiffers && cLibraryIsTheReference(text, false)) {
    return ::testing::AssertionFailure()
           << "real from \"" << text << "\": " << (realRead ? "read " : "failed ")
           << testing::PrintToString(real) << " up to " << realReader.position() << ", strtod "
           << testing::PrintToString(c.real) << " up to " << c.realLength;
  }

  // A value beyond 32 bits saturates, as strtol does at its own width.
  WeightReader intReader(text);
  int32_t integer = 77;
  const bool intRead = intReader.readInt(integer);
  const long saturated =
      std::min<long>(std::max<long>(c.integer, std::numeric_limits<int32_t>::min()),
                     std::numeric_limits<int32_t>::max());
  if (c.integerLength == 0
          ? intRead || integer != 77 || intReader.position() != spaces
          : !intRead || integer != saturated || intReader.position() != c.integerLength) {
    return ::testing::AssertionFailure()
           << "integer from \"" << text << "\": " << (intRead ? "read " : "failed ") << integer
           << " up to " << intReader.position() << ", strtol " << c.integer << " up to "
           << c.integerLength;
  }

  // "%u" into a 16-bit store keeps the low 16 bits of what strtoul reads.
  WeightReader naturalReader(text);
  uint16_t natural = 77;
  const bool naturalRead = naturalReader.readUnsigned16(natural);
  const bool naturalDiffers =
      c.naturalLength == 0
          ? naturalRead || natural != 77 || naturalReader.position() != spaces
          : !naturalRead || natural != static_cast<uint16_t>(c.natural & 0xFFFFu) ||
                naturalReader.position() != c.naturalLength;
  if (naturalDiffers && cLibraryIsTheReference(text, true)) {
    return ::testing::AssertionFailure()
           << "16-bit unsigned from \"" << text << "\": " << (naturalRead ? "read " : "failed ")
           << natural << " up to " << naturalReader.position() << ", strtoul " << c.natural
           << " up to " << c.naturalLength;
  }
  return ::testing::AssertionSuccess();
}

TEST(WeightReader, ReadsNumbersExactlyAsTheCLibraryInTheCLocale) {
  const std::string zeros(400, '0');
  const std::string nines(400, '9');
  const char* const table[] = {
      // Signs: one at most, '+' or '-'.
      "--5", "+-5", "-+5", "++5", "+5", "-5", "+", "-", "- 5", "+.5", "-.5", "-0", "+0",
      // Hexadecimal reals, and an "0x" that only ends a "0".
      "0x10", "-0x10", "+0X1P3", "0x1.8p1", "0x.8", "0x1.", "0x", "0x.", "0x.p1", "0xg", "0x-1",
      "0x+1", "0xinf", "0x1p", "0x1p+", "0x1p-", "0x1p-1074", "0x1p-1075",
      "0x1.0000000000001p-1075", "0x1p1023", "0x1p1024", "0x1.fffffffffffff8p0",
      "0x1.00000000000008p0", "0x1.000000000000080000001p0", "0x00000000000000000000001p-1078",
      "0x1p99999999999999999999", "0x1p-99999999999999999999", "-0x1p-99999",
      // Decimal points and exponents.
      ".5", "5.", ".", ".e1", "e5", "1e", "1e+", "1e-", "1E5", "1e+5", "1e-5", "1e5.5", "1.0x",
      "1,5", "12.5e3e2", "00012", "1_000", "0e99999", "0.1", "1.7976931348623157e308",
      "1.7976931348623158e308", "1.7976931348623159e308", "2.4703282292062328e-324",
      "2.4703282292062327e-324", "3e-324", "2e-324", "1e-310", "1e999", "-1e999", "1e-999",
      "-1e-999", "1e99999999999999999999", "1e-99999999999999999999",
      // Infinities and NaNs in every case, with and without a payload.
      "inf", "INF", "-Inf", "+infinity", "-INFINITY", "infinit", "infx", "in", "nan", "-NaN",
      "+nAn", "nan()", "nan(abc_1)", "nan(", "nan(a b)", "nan(-1)", "nanx", "na",
      // Whitespace before a number, and none at all.
      " \t\n\v\f\r12.5", "", " ", "x", "#", ";",
      "\xc2\xa0"
      "5",
      // Integers out of the 32-bit and the unsigned long range.
      "2147483647", "2147483648", "-2147483648", "-2147483649", "65535", "65536", "-65537",
      "18446744073709551615", "18446744073709551616", "-18446744073709551616",
      "99999999999999999999", "-99999999999999999999"};
  for (const char* text : table) EXPECT_TRUE(readsLikeTheCLibrary(text));
  // Out of range by digits rather than by the exponent.
  for (const std::string& text :
       {"0." + zeros + "1e10", "0." + zeros + "1", nines + "e-10", nines, "-" + nines,
        "0x0." + zeros + "1p0", "0x" + nines + "p-100", "1" + zeros + "e-700"}) {
    EXPECT_TRUE(readsLikeTheCLibrary(text)) << text.size() << " characters";
  }
  // Every short text over the characters of numbers, and some longer ones after a number's start.
  const std::string alphabet = "019.eExXpP+-infa(";
  std::vector<std::string> texts = {""};
  for (int length = 1; length <= 4; ++length) {
    const std::size_t shorter = texts.size();
    for (std::size_t k = 0; k < shorter; ++k) {
      if (texts[k].size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char c : alphabet) texts.push_back(texts[k] + c);
    }
  }
  std::size_t failures = 0;
  for (const std::string& tail : texts) {
    for (const char* head : {"", "0x", "-1e", "1.5", "nan(", "inf"}) {
      const ::testing::AssertionResult result = readsLikeTheCLibrary(head + tail);
      if (!result && ++failures <= 10) ADD_FAILURE() << result.message();
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << 6 * texts.size() << " texts";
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
  // The point is the decimal point and a comma ends a number, whatever the locale says.
  WeightReader reader("0.25 0x1.8p1 1,5");
  double d[3] = {0, 0, 0};
  for (double& value : d) reader.readReal(value);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(writer.text(), "5.0000000000000000e-01");
  EXPECT_EQ(d[0], 0.25);
  EXPECT_EQ(d[1], 3.0);
  EXPECT_EQ(d[2], 1.0);
  EXPECT_EQ(reader.position(), std::string("0.25 0x1.8p1 1").size());
  if (!switched) GTEST_SKIP() << "no comma-decimal locale installed";
}

}  // namespace
}  // namespace vesk
