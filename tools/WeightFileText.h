// Reading a vesk weight file as text, without the library: the version line, the comment, and the
// sections "#instance Class" with the words of their bodies. Sections are found the way the
// library finds them: the word after a '#' is an instance name, the next word its class, and the
// first header of an instance name decides.
#ifndef VESK_TOOLS_WEIGHTFILETEXT_H
#define VESK_TOOLS_WEIGHTFILETEXT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::tools {

struct WeightSection {
  std::string instanceName;
  std::string className;
  std::size_t line = 0;  // line of the header, counted from 1
  // The body up to the next '#': the words' offsets in the text, four bytes a word, so that a
  // large file costs little more than its text.
  std::vector<uint32_t> wordStarts;
  std::shared_ptr<const std::string> text;

  std::size_t wordCount() const { return wordStarts.size(); }
  // Word index of the body: from its start to the next blank, '#' or the end of the text.
  std::string_view word(std::size_t index) const;
  // Every word of the body.
  std::vector<std::string_view> words() const;
};

struct WeightFileText {
  std::string path;
  std::optional<unsigned> version;  // absent without a version line (the library reads it as 100)
  std::string versionText;          // the number as written, which may be wider than 16 bits
  std::string comment;              // the text between the version line and the first section
  std::vector<WeightSection> sections;
  // The text whose words the sections locate; shared with them.
  std::shared_ptr<const std::string> text;

  // The section of an instance name when its first header has the given class, else null.
  const WeightSection* find(const std::string& instanceName, const std::string& className) const;
};

// Files of 4 GiB or more are refused (a CliError): the words' offsets are 32 bits.
WeightFileText parseWeightFileText(const std::string& path, std::string text);
WeightFileText readWeightFileText(const std::string& path);

// A body word as a number: integers and reals as the library writes them.
std::optional<double> wordValue(const WeightSection& section, std::size_t index);

// The coefficients of a normalization section ("inputFile" or "desiredFile"): normalized = raw
// * scale + offset per channel. Empty when the file has no such section or it is not whole.
struct NormalizationPair {
  double scale;
  double offset;
};
std::vector<NormalizationPair> normalizationPairs(const WeightFileText& file,
                                                  const std::string& instanceName);

}  // namespace vesk::tools

#endif
