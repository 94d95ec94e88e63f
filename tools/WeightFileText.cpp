/*
 * Splits a weight file's text at its '#' marks and turns body words into numbers on demand.
 * Parsing stores just the offset where a body word starts; word() rescans the text for its end,
 * and wordValue converts it. The sections share ownership of one constant text, so offsets stay
 * valid and a section outlives the WeightFileText it came from. normalizationPairs combines find
 * and wordValue to read a section's coefficients.
 */
#include "WeightFileText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "CliError.h"
#include "Files.h"

namespace vesk::tools {

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The run of non-blank characters at position, before end, and the position after it.
std::string_view wordAt(const std::string& text, std::size_t* position,
                        std::size_t end = std::string::npos) {
  // Clamps the default npos, which would otherwise let the loops run past the text.
  end = std::min(end, text.size());
  while (*position < end && isBlank(text[*position])) ++*position;
  const std::size_t start = *position;
  while (*position < end && !isBlank(text[*position])) ++*position;
  // Empty when only blanks were left, which is how the parser's body loop knows to stop.
  return std::string_view(text).substr(start, *position - start);
}

}  // namespace

// The index must be below wordCount(); it is not checked here. The view points into the shared
// text and is valid only while that text lives.
std::string_view WeightSection::word(std::size_t index) const {
  const std::size_t start = wordStarts[index];
  std::size_t end = start;
  while (end < text->size() && !isBlank((*text)[end]) && (*text)[end] != '#') ++end;
  return std::string_view(*text).substr(start, end - start);
}

std::vector<std::string_view> WeightSection::words() const {
  std::vector<std::string_view> all;
  for (std::size_t i = 0; i < wordCount(); ++i) all.push_back(word(i));
  return all;
}

const WeightSection* WeightFileText::find(const std::string& instanceName,
                                          const std::string& className) const {
  for (const WeightSection& section : sections) {
    if (section.instanceName == instanceName) {
      // A first match of another class ends the search, even if a later section has both the name
      // and the class.
      return section.className == className ? &section : nullptr;
    }
  }
  return nullptr;
}

WeightFileText parseWeightFileText(const std::string& path, std::string textToKeep) {
  WeightFileText file;
  file.path = path;
  if (textToKeep.size() > UINT32_MAX) {
    throw CliError(path + ": larger than 4 GiB, more than a weight file of this network holds");
  }
  file.text = std::make_shared<const std::string>(std::move(textToKeep));
  const std::string& text = *file.text;
  std::size_t position = 0;
  std::size_t line = 1;
  // Newlines before this offset are already in line, so the text is counted once overall rather
  // than again for each header.
  std::size_t countedTo = 0;
  std::size_t commentStart = std::string::npos;
  WeightSection* current = nullptr;
  while (position < text.size()) {
    const std::size_t hash = text.find('#', position);
    const std::size_t bodyEnd = hash == std::string::npos ? text.size() : hash;
    // Body words of the open section, or the comment before the first section.
    if (current != nullptr) {
      std::size_t at = position;
      while (true) {
        const std::string_view word = wordAt(text, &at, bodyEnd);
        if (word.empty()) break;
        // The size check above makes this cast lossless.
        current->wordStarts.push_back(static_cast<uint32_t>(word.data() - text.data()));
      }
    } else if (commentStart != std::string::npos) {
      file.comment = text.substr(commentStart, bodyEnd - commentStart);
      const std::size_t first = file.comment.find_first_not_of(" \t\r\n");
      const std::size_t last = file.comment.find_last_not_of(" \t\r\n");
      // A comment of blanks alone must be caught here, since substr would throw on npos.
      file.comment = first == std::string::npos ? "" : file.comment.substr(first, last - first + 1);
    }
    if (hash == std::string::npos) break;
    for (; countedTo < hash; ++countedTo) {
      if (text[countedTo] == '\n') ++line;
    }
    position = hash + 1;
    const std::string name(wordAt(text, &position));
    if (name == "VeskWeightFileVersion") {
      // Read as the library reads it: an integer as strtoul takes it (its largest value on
      // overflow, a '-' negating in unsigned arithmetic), kept to its low 16 bits; without one
      // the version stays that of a file without a version line.
      while (position < text.size() && isBlank(text[position])) ++position;
      const char* const start = text.c_str() + position;
      char* end = nullptr;
      const unsigned long value = std::strtoul(start, &end, 10);
      if (end != start) {
        position += static_cast<std::size_t>(end - start);
        // The first version line with a number wins; later ones are skipped over without changing
        // it.
        if (!file.version) {
          file.versionText = std::string(start, static_cast<const char*>(end));
          // For example, 65636 gives version 100, while versionText keeps "65636".
          file.version = static_cast<unsigned>(value & 0xFFFFu);
        }
      }
      // The comment starts after the rest of the version line's word (";").
      while (position < text.size() && !isBlank(text[position]) && text[position] != '#') {
        ++position;
      }
      if (file.sections.empty()) commentStart = position;
      // Closes the open section: words after a version line belong to no section until the next
      // header.
      current = nullptr;
      continue;
    }
    WeightSection section;
    section.instanceName = name;
    section.className = std::string(wordAt(text, &position));
    section.line = line;
    section.text = file.text;
    file.sections.push_back(std::move(section));
    // Set again after each push_back, because growth of the vector may move the sections and leave
    // the old pointer dangling.
    current = &file.sections.back();
    commentStart = std::string::npos;
  }
  return file;
}

WeightFileText readWeightFileText(const std::string& path) {
  return parseWeightFileText(path, readTextFile(path));
}

std::optional<double> wordValue(const WeightSection& section, std::size_t index) {
  if (index >= section.wordCount()) return std::nullopt;
  // The word ends at a blank, a '#' or the end of the text, where strtod stops too.
  const std::string_view word = section.word(index);
  char* end = nullptr;
  const double value = std::strtod(word.data(), &end);
  // The whole word must be a number, so "3;" gives no value rather than 3.
  if (end == word.data() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::vector<NormalizationPair> normalizationPairs(const WeightFileText& file,
                                                  const std::string& instanceName) {
  const WeightSection* section = file.find(instanceName, "File");
  if (section == nullptr) return {};
  const std::optional<double> count = wordValue(*section, 0);
  // The negated range test also refuses NaN, which fails both comparisons. The upper bound keeps
  // the cast below and the loop within reason, and a fractional count is refused.
  if (!count || !(*count >= 0 && *count <= 1e6) || *count != std::floor(*count)) return {};
  std::vector<NormalizationPair> pairs;
  for (std::size_t i = 0; i < static_cast<std::size_t>(*count); ++i) {
    // Word 0 is the count, so pair i sits at words 1 + 2i and 2 + 2i: pair 2 reads words 5 and 6.
    const std::optional<double> scale = wordValue(*section, 1 + 2 * i);
    const std::optional<double> offset = wordValue(*section, 2 + 2 * i);
    // One missing or malformed word drops all pairs, so callers get the full count or nothing.
    if (!scale || !offset) return {};
    pairs.push_back({*scale, *offset});
  }
  return pairs;
}

}  // namespace vesk::tools
