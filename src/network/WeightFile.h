// The weight file's envelope: the version line, section headers and their lookup, and whether the
// sections a reader skips are whole. Moving the text between memory and disk is core/FileReplace.
#pragma once

#include <cstdint>

#include "core/WeightText.h"

namespace vesk {

// Version written into every file.
constexpr uint16_t kWeightFileVersion = 243;
// Version assumed for a file without a version line.
constexpr uint16_t kUnversionedWeightFile = 100;

// "#VeskWeightFileVersion 243;" followed by an empty line.
void writeWeightFileVersion(WeightWriter& file);

// "#instanceName className" and a line feed.
WeightWriter& writeSectionHeader(WeightWriter& file, const char* className,
                                 const char* instanceName);

// Rewinds, then looks for the version keyword after a '#'; 100 when there is none.
uint16_t readWeightFileVersion(WeightReader& file);

// Rewinds, then finds the first header naming instanceName. The section exists when the word after
// it is className; the reader is then positioned at the start of the body. A first header with
// the wrong class word makes the section missing, whatever follows.
bool findSection(WeightReader& file, const char* className, const char* instanceName);

// Whether the text ends inside a section header: after its last '#' there are not two words each
// followed by whitespace. A file cut there would otherwise just lack the section.
bool endsInsideHeader(WeightReader& file);

// The shapes of the section bodies a reader may have to read through without storing them.
enum class SectionBody {
  kVelocity,     // from version 124 on: a count, then that many values
  kWeightBlock,  // a count, then that many values
  kLayer,        // rows, columns, the active flag (version 224 on), then a weight block
};

// Reads one body of the given shape through, values and all, storing nothing: whether it is
// complete and holds whole numbers.
bool sectionBodyWhole(WeightReader& file, SectionBody body, uint16_t version);

}  // namespace vesk
