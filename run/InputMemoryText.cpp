/*
 * Edits the text of a weight file without needing a network. A section edit finds the section by
 * its header, splits the body into words, reads the counts by their position and splices a rebuilt
 * body between the untouched parts. The text passed in stays as it is: a section edit returns a
 * new string, or nothing when a section is missing or its counts do not fit.
 */
#include "InputMemoryText.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vesk::run {

namespace {

// Half-open range of offsets, valid only for the text it was found in; an edit that changes a
// body's length moves everything behind it.
struct SectionSpan {
  std::size_t bodyStart = 0;
  std::size_t bodyEnd = 0;
};

// The space after the instance name keeps "hidden1Synapse" from matching "hidden1SynapseBackprop".
// A body runs to the next '#' or the end of the text, so it must not contain a '#' itself.
std::optional<SectionSpan> findSection(const std::string& text, const std::string& instanceName,
                                       const std::string& className) {
  const std::string header = "#" + instanceName + " " + className + "\n";
  const std::size_t start = text.find(header);
  if (start == std::string::npos) return std::nullopt;
  SectionSpan span;
  span.bodyStart = start + header.size();
  span.bodyEnd = text.find('#', span.bodyStart);
  if (span.bodyEnd == std::string::npos) span.bodyEnd = text.size();
  return span;
}

// A missing section gives an empty list, which countWord then turns into -1.
std::vector<std::string> sectionWords(const std::string& text, const std::string& instanceName,
                                      const std::string& className) {
  std::vector<std::string> words;
  const std::optional<SectionSpan> span = findSection(text, instanceName, className);
  if (!span) return words;
  std::istringstream body(text.substr(span->bodyStart, span->bodyEnd - span->bodyStart));
  std::string word;
  while (body >> word) words.push_back(word);
  return words;
}

// A count word of a section; -1 when it is missing or not a whole number from 0 to 1000000.
long long countWord(const std::vector<std::string>& words, std::size_t index) {
  if (index >= words.size()) return -1;
  char* end = nullptr;
  const long long value = std::strtoll(words[index].c_str(), &end, 10);
  // strtoll clamps a number too large for it to the end of its range, so the range test refuses
  // that as well.
  if (end != words[index].c_str() + words[index].size() || value < 0 || value > 1000000) return -1;
  return value;
}

std::string joinWords(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < words.size(); ++i) text += words[i] + " ";
  return text;
}

// "count v1 ... vcount" with every value zero.
std::string zeroBlock(long long count) {
  std::string block = std::to_string(count);
  for (long long i = 0; i < count; ++i) block += " 0";
  return block + "\n";
}

}  // namespace

std::optional<std::string> withSectionBody(const std::string& text, const std::string& instanceName,
                                           const std::string& className, const std::string& body) {
  const std::optional<SectionSpan> span = findSection(text, instanceName, className);
  if (!span) return std::nullopt;
  // The added line feed keeps the next section's '#' at the start of a line.
  return text.substr(0, span->bodyStart) + body + "\n" + text.substr(span->bodyEnd);
}

std::string withComment(const std::string& text, const std::string& comment) {
  // The version line and its empty line, then (as saveWeights writes) two line feeds.
  const std::size_t versionEnd = text.find("\n\n");
  if (versionEnd == std::string::npos || comment.empty()) return text;
  return text.substr(0, versionEnd + 2) + comment + text.substr(versionEnd + 2);
}

std::optional<std::string> withInputTaps(const std::string& text, int taps) {
  // inputAxon: taps; rows columns; active flag; count and mu; count and the memory values.
  const std::vector<std::string> input = sectionWords(text, "inputAxon", "LaguarreAxon");
  const long long currentTaps = countWord(input, 0);
  const long long rows = countWord(input, 1);
  const long long columns = countWord(input, 2);
  const long long muCount = countWord(input, 4);
  const long long hiddenWeights = countWord(sectionWords(text, "hidden1Synapse", "FullSynapse"), 0);
  // Nonzero taps and channels keep the division below from dividing by zero. With each count at
  // most 1000000, the product of rows and columns fits a long long.
  if (currentTaps < 1 || rows < 0 || columns < 0 || muCount < 0 || hiddenWeights < 0 ||
      rows * columns == 0) {
    return std::nullopt;
  }
  const long long channels = rows * columns;
  const auto muEnd = 5 + static_cast<std::size_t>(muCount);
  // The memory parameters are kept, but the memory values restart at zero because their number
  // depends on the taps.
  const std::string inputBody = std::to_string(taps) + "\n" + joinWords(input, 1, 3) + "\n" +
                                joinWords(input, 3, 4) + "\n" + joinWords(input, 4, muEnd) + "\n" +
                                zeroBlock(channels * taps);
  // The first weight layer has channels * taps columns for each hidden element.
  const long long hidden = hiddenWeights / (channels * currentTaps);
  // With 44 channels, 10 taps and 2200 weights, hidden is 2200 / 440 = 5; changing to 4 taps then
  // writes 44 * 4 * 5 = 880 zeros.
  const std::string weights = zeroBlock(channels * taps * hidden);
  std::optional<std::string> edited = withSectionBody(text, "inputAxon", "LaguarreAxon", inputBody);
  // The weights, their dual and the momentum section must all take the new size, since loadWeights
  // refuses counts that disagree. If one section is missing, the whole edit yields nothing.
  if (edited) edited = withSectionBody(*edited, "hidden1Synapse", "FullSynapse", weights);
  if (edited)
    edited = withSectionBody(*edited, "hidden1SynapseBackprop", "BackFullSynapse", weights);
  if (edited) {
    edited = withSectionBody(*edited, "hidden1SynapseBackpropGradient", "Momentum", weights);
  }
  return edited;
}

std::optional<std::string> withMemoryParameters(const std::string& text,
                                                const std::vector<double>& memory) {
  const std::vector<std::string> input = sectionWords(text, "inputAxon", "LaguarreAxon");
  const long long muCount = countWord(input, 4);
  // The count must stay the same, because the words after the parameters are found by it.
  if (muCount < 0 || static_cast<std::size_t>(muCount) != memory.size()) return std::nullopt;
  std::string body = joinWords(input, 0, 1) + "\n" + joinWords(input, 1, 3) + "\n" +
                     joinWords(input, 3, 4) + "\n" + std::to_string(memory.size());
  char number[32];
  for (const double mu : memory) {
    // 17 significant digits let a double read back exactly.
    std::snprintf(number, sizeof number, " %.17g", mu);
    body += number;
  }
  // Carries over the memory count and values unchanged, though on a single line.
  body += "\n" + joinWords(input, 5 + memory.size(), input.size()) + "\n";
  return withSectionBody(text, "inputAxon", "LaguarreAxon", body);
}

}  // namespace vesk::run
