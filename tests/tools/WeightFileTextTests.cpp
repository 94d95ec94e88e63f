/*
 * Pins down how the text of a weight file is split into an optional version, a comment and
 * sections, which are then looked up by name and class. A section's values are words counted
 * across line ends, and a lookup that fails gives a null pointer or an empty optional.
 */
#include <gtest/gtest.h>

#include "WeightFileText.h"

namespace vesk::tools {
namespace {

TEST(WeightFileText, ReadsVersionCommentAndSections) {
  const WeightFileText file = parseWeightFileText(
      "net.wts",
      "#VeskWeightFileVersion 243;\n\n// Saved During Training, Epoch 7\n\n"
      "#inputAxon LaguarreAxon\n2\n44 1\n1\n\n#outputAxon BiasAxon\n1 1\n1\n1 5.0e-01 \n\n");
  ASSERT_TRUE(file.version.has_value());
  EXPECT_EQ(*file.version, 243u);
  EXPECT_EQ(file.comment, "// Saved During Training, Epoch 7");
  ASSERT_EQ(file.sections.size(), 2u);
  const WeightSection* input = file.find("inputAxon", "LaguarreAxon");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->line, 5u);
  EXPECT_EQ(input->words(), (std::vector<std::string_view>{"2", "44", "1", "1"}));
  const WeightSection* output = file.find("outputAxon", "BiasAxon");
  ASSERT_NE(output, nullptr);
  // The words are 1, 1, 1, 1 and 5.0e-01, so index 4 is 0.5 and index 5 is past the end.
  EXPECT_EQ(wordValue(*output, 4), 0.5);
  EXPECT_FALSE(wordValue(*output, 5).has_value());
}

TEST(WeightFileText, AFileWithoutVersionLineHasNone) {
  const WeightFileText file = parseWeightFileText("net.wts", "#control DynamicControl\n0\n");
  EXPECT_FALSE(file.version.has_value());
  EXPECT_EQ(file.comment, "");
  ASSERT_NE(file.find("control", "DynamicControl"), nullptr);
}

TEST(WeightFileText, TheFirstHeaderOfANameDecides) {
  // As in the library: a wrong class on the first header hides a correct later one.
  const WeightFileText file =
      parseWeightFileText("net.wts", "#inputAxon TanhAxon\n1\n#inputAxon LaguarreAxon\n2\n");
  EXPECT_EQ(file.find("inputAxon", "LaguarreAxon"), nullptr);
  EXPECT_NE(file.find("inputAxon", "TanhAxon"), nullptr);
}

TEST(WeightFileText, LineStructureDoesNotMatter) {
  const WeightFileText file =
      parseWeightFileText("net.wts", "#VeskWeightFileVersion\t243;#inputFile\r\nFile 1 2.0 3.0 0");
  ASSERT_TRUE(file.version.has_value());
  // The version and this header share a line, and the class follows after a CRLF, so the parser
  // must go by words and marks, not lines.
  const WeightSection* section = file.find("inputFile", "File");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->words(), (std::vector<std::string_view>{"1", "2.0", "3.0", "0"}));
}

TEST(WeightFileText, TheVersionIsReadAsTheLibraryReadsIt) {
  // The library keeps the low 16 bits of the number as strtoul reads it: 65536 + 243 is 243,
  // -1 is 65535, an overflow saturates to all ones; without digits there is no version.
  struct Case {
    const char* number;
    std::optional<unsigned> version;
  };
  // 4294967539 is 2^32 + 243, which gives 243 where unsigned long has 64 bits; with 32 bits it
  // would saturate.
  const Case cases[] = {{"243", 243u},
                        {"65779", 243u},
                        {"4294967539", 243u},
                        {"-1", 65535u},
                        {"99999999999999999999999", 65535u},
                        {";", std::nullopt}};
  for (const Case& c : cases) {
    const WeightFileText file = parseWeightFileText(
        "net.wts", std::string("#VeskWeightFileVersion ") + c.number + ";\n#control X\n");
    EXPECT_EQ(file.version, c.version) << c.number;
    if (c.version) {
      // The text is kept as written: 65779 stays readable after its value became 243.
      EXPECT_EQ(file.versionText, c.number);
    }
    // Even a version without digits must not swallow the section after it.
    EXPECT_NE(file.find("control", "X"), nullptr) << c.number;
  }
}

}  // namespace
}  // namespace vesk::tools
