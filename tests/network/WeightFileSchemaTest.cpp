// The weight-file schema against the library: the sections each kind writes, in order, are the
// schema's; every body a network writes holds exactly the schema's fields; the schema's word
// positions and the reading through of skipped bodies follow the versions as hand-counted here.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/WeightText.h"
#include "network/NetworkFixtures.h"
#include "network/VeskRecallNetwork.h"
#include "network/WeightFile.h"
#include "network/WeightFileSchema.h"

namespace vesk {
namespace {

using fixtures::Handle;
using fixtures::object;
using fixtures::readText;

struct WrittenSection {
  std::string instanceName;
  std::string className;
  std::vector<std::string> words;  // the body, up to the next '#'
};

// The sections of a file's text after its version line, with the words of their bodies.
std::vector<WrittenSection> sectionsOf(const std::string& text) {
  std::vector<WrittenSection> sections;
  std::size_t at = text.find('#', text.find('#') + 1);
  while (at != std::string::npos) {
    const std::size_t next = text.find('#', at + 1);
    std::vector<std::string> words;
    std::size_t word = at + 1;
    const std::size_t end = next == std::string::npos ? text.size() : next;
    while (word < end) {
      const std::size_t start = text.find_first_not_of(" \t\r\n", word);
      if (start == std::string::npos || start >= end) break;
      const std::size_t stop = std::min(text.find_first_of(" \t\r\n", start), end);
      words.push_back(text.substr(start, stop - start));
      word = stop;
    }
    WrittenSection section;
    section.instanceName = words.size() > 0 ? words[0] : "";
    section.className = words.size() > 1 ? words[1] : "";
    if (words.size() > 2) section.words.assign(words.begin() + 2, words.end());
    sections.push_back(section);
    at = next;
  }
  return sections;
}

// A network of the kind with the scenario's file loaded (3 taps, both normalizations), saved.
std::string savedText(int32_t kind) {
  Handle network(kind);
  EXPECT_EQ(loadWeights(network, VESK_TEST_DATA_DIR "/scenario-3taps.wts"), VESK_OK);
  return object(network).weightFileText(nullptr);
}

TEST(WeightFileSchema, SectionsAreWhatEachKindWritesInOrder) {
  for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
    std::vector<std::string> expected;
    for (const schema::Section& section : schema::kSections) {
      if (kind == VESK_KIND_RECALL && section.group == schema::Group::kLearning) continue;
      expected.push_back(std::string(section.instanceName) + " " + section.className);
    }
    std::vector<std::string> written;
    for (const WrittenSection& section : sectionsOf(savedText(kind))) {
      written.push_back(section.instanceName + " " + section.className);
    }
    EXPECT_EQ(written, expected) << "kind " << kind;
  }
  EXPECT_EQ(kWeightFileVersion, schema::kWrittenVersion);
  EXPECT_EQ(kUnversionedWeightFile, schema::kUnversionedVersion);
}

// The words one field of the written version takes, from word at; -1 when they are not there.
long fieldWords(const schema::Field& field, const std::vector<std::string>& words, std::size_t at,
                long previous) {
  const auto count = [&]() { return at < words.size() ? std::stol(words[at]) : -1L; };
  switch (field.kind) {
    case schema::FieldKind::kInteger:
    case schema::FieldKind::kGeometry:
    case schema::FieldKind::kReal:
    case schema::FieldKind::kEndMark:
      return 1;
    case schema::FieldKind::kValueBlock:
      return count() < 0 ? -1 : 1 + count();
    case schema::FieldKind::kPairBlock:
      return count() < 0 ? -1 : 1 + 2 * count();
    case schema::FieldKind::kSecondOrderBlock:
      return previous == 0 ? 0 : -1;  // these files hold no second-order state
  }
  return -1;
}

TEST(WeightFileSchema, EveryWrittenBodyHoldsTheSchemasFieldsAndNothingElse) {
  for (const WrittenSection& section : sectionsOf(savedText(VESK_KIND_LEARNING))) {
    const int index = schema::sectionIndex(section.instanceName.c_str());
    ASSERT_GE(index, 0) << section.instanceName;
    std::size_t at = 0;
    long previous = -1;
    for (const schema::Field& field : schema::fieldsOf(schema::kSections[index].body)) {
      if (schema::kWrittenVersion < field.firstVersion) continue;
      const long taken = fieldWords(field, section.words, at, previous);
      ASSERT_GE(taken, 0) << section.instanceName << " " << field.name;
      previous = at < section.words.size() ? std::stol(section.words[at]) : -1;
      at += static_cast<std::size_t>(taken);
    }
    EXPECT_EQ(at, section.words.size()) << section.instanceName;
  }
}

TEST(WeightFileSchema, FieldWordsFollowTheVersions) {
  // Layer: rows columns [active] weights...; a memory layer puts its taps first.
  const struct {
    schema::Body body;
    const char* field;
    uint16_t version;
    int word;
  } cases[] = {
      {schema::Body::kLayer, "rows", 100, 0},
      {schema::Body::kLayer, "weights", 223, 2},
      {schema::Body::kLayer, "weights", 224, 3},
      {schema::Body::kLayer, "active", 223, -1},
      {schema::Body::kMemoryLayer, "taps", 243, 0},
      {schema::Body::kMemoryLayer, "weights", 223, 3},
      {schema::Body::kMemoryLayer, "weights", 243, 4},
      {schema::Body::kMemoryLayer, "memory", 243, -1},  // after the weight block
      {schema::Body::kWeights, "weights", 100, 0},
      {schema::Body::kControl, "learningMethod", 241, -1},
      {schema::Body::kControl, "learningMethod", 242, 2},
      {schema::Body::kControl, "secondOrderPresent", 243, 3},
      {schema::Body::kVelocity, "velocity", 123, -1},
      {schema::Body::kVelocity, "velocity", 124, 0},
      {schema::Body::kNormalization, "coefficients", 243, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(schema::fieldWord(c.body, c.field, c.version), c.word)
        << c.field << " at version " << c.version;
  }
}

TEST(WeightFileSchema, SkippedBodiesAreReadThroughAsTheirVersionHoldsThem) {
  const struct {
    schema::Body body;
    uint16_t version;
    const char* text;
    bool whole;
  } cases[] = {
      {schema::Body::kVelocity, 123, "", true},  // no velocities before 124
      {schema::Body::kVelocity, 124, "", false},
      {schema::Body::kVelocity, 124, "2 0.5 0.25", true},
      {schema::Body::kVelocity, 124, "2 0.5", false},
      {schema::Body::kWeights, 243, "-1", false},
      {schema::Body::kWeights, 243, "3 1 2 x", false},
      {schema::Body::kWeights, 243, "0", true},
      {schema::Body::kLayer, 223, "1 1 2 0.5 0.25", true},  // rows columns count values
      {schema::Body::kLayer, 224, "1 1 1 2 0.5", false},    // the active flag takes a word
      {schema::Body::kLayer, 224, "1 1 1 2 0.5 0.25", true},
      {schema::Body::kLayer, 224, "1 1", false},
  };
  for (const auto& c : cases) {
    // A number that runs to the end of the text may have been cut: bodies end in whitespace.
    const std::string text = std::string(c.text) + "\n";
    WeightReader file(text);
    EXPECT_EQ(sectionBodyWhole(file, c.body, c.version), c.whole)
        << "'" << c.text << "' at version " << c.version;
  }
}

}  // namespace
}  // namespace vesk
