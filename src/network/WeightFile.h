// The weight file's envelope: the version line, section headers and their lookup, and whether the
// sections a reader skips are whole. What the sections are and hold is network/WeightFileSchema.h.
// Moving the text between memory and disk is core/FileReplace.
#pragma once

#include <cstdint>

#include "core/WeightText.h"
#include "network/WeightFileSchema.h"

namespace vesk {

// Version written into every file.
constexpr uint16_t kWeightFileVersion = schema::kWrittenVersion;
// Version assumed for a file without a version line.
constexpr uint16_t kUnversionedWeightFile = schema::kUnversionedVersion;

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

// Reads one body of the given shape through, field by field as the schema lists them for the
// version, values and all, storing nothing: whether it is complete and holds whole numbers.
bool sectionBodyWhole(WeightReader& file, schema::Body body, uint16_t version);

}  // namespace vesk
