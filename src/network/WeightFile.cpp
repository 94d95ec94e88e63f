/*
 * Writes the version line and section headers of a weight file, and finds them again by scanning
 * for '#'. The scanning functions rewind first, so they can be called in any order, but each moves
 * the reader's one shared position. sectionBodyWhole does not rewind: it starts where findSection
 * leaves the reader after a match.
 */
#include "network/WeightFile.h"

#include <string>

namespace vesk {

void writeWeightFileVersion(WeightWriter& file) {
  file.put("#VeskWeightFileVersion ");
  file.putInt(kWeightFileVersion);
  file.put(";\n\n");
}

// The instance name goes out first although className is the earlier parameter; findSection
// compares the words in that order.
WeightWriter& writeSectionHeader(WeightWriter& file, const char* className,
                                 const char* instanceName) {
  file.put("#");
  file.put(instanceName);
  file.put(" ");
  file.put(className);
  file.put("\n");
  return file;
}

uint16_t readWeightFileVersion(WeightReader& file) {
  file.rewind();
  uint16_t version = kUnversionedWeightFile;
  std::string word;
  while (!file.atEnd()) {
    if (!file.skipPast('#')) break;
    if (!file.readWord(word)) break;
    if (word == "VeskWeightFileVersion") {
      file.readUnsigned16(version);
      break;
    }
  }
  return version;
}

bool findSection(WeightReader& file, const char* className, const char* instanceName) {
  file.rewind();
  std::string word;
  while (!file.atEnd()) {
    if (!file.skipPast('#')) return false;
    if (!file.readWord(word)) return false;
    if (word == instanceName) {
      // The left operand must run first: it replaces the instance name in word with the class
      // word.
      return file.readWord(word) && word == className;
    }
  }
  return false;
}

bool endsInsideHeader(WeightReader& file) {
  file.rewind();
  std::size_t headers = 0;
  while (file.skipPast('#')) ++headers;
  if (headers == 0) return false;
  // The last '#' is known only once the search fails, so a second pass skips exactly the number
  // counted.
  file.rewind();
  for (std::size_t k = 0; k < headers; ++k) file.skipPast('#');
  // Each word must be followed by whitespace: one that runs to the end of the text was cut.
  std::string word;
  for (int k = 0; k < 2; ++k) {
    if (!file.readWord(word) || file.atEnd()) return true;
  }
  return false;
}

bool sectionBodyWhole(WeightReader& file, schema::Body body, uint16_t version) {
  int32_t number = 0;
  double value = 0.0;
  // A block: a count that is not negative, then count groups of width numbers.
  const auto block = [&](int32_t width) {
    int32_t count = 0;
    if (!file.requireInt(count) || count < 0) return false;
    // The product is taken in 64 bits because a large count times 2 can exceed int32_t; a count of
    // 0 reads nothing further.
    for (int64_t k = 0; k < int64_t{count} * width; ++k) {
      if (!file.requireReal(value)) return false;
    }
    return true;
  };
  for (const schema::Field& field : schema::fieldsOf(body)) {
    // A version 200 layer has no active flag (224), so "2 1 2 0.5 0.25" reads as rows, columns,
    // count, two values.
    if (version < field.firstVersion) continue;
    bool whole = true;
    switch (field.kind) {
      case schema::FieldKind::kInteger:
      case schema::FieldKind::kGeometry:
        whole = file.requireInt(number);
        break;
      case schema::FieldKind::kReal:
        whole = file.requireReal(value);
        break;
      case schema::FieldKind::kValueBlock:
        whole = block(1);
        break;
      case schema::FieldKind::kPairBlock:
        whole = block(2);
        break;
      case schema::FieldKind::kSecondOrderBlock:
        // Only the control holds one, and the control is never skipped.
        whole = false;
        break;
      case schema::FieldKind::kEndMark:
        // The mark stays unread; a later search for '#' passes over it.
        break;
    }
    if (!whole) return false;
  }
  return true;
}

}  // namespace vesk
