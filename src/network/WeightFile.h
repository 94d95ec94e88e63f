// The weight file's envelope: the version line, section headers and their lookup, and moving the
// whole text between memory and disk. Saving replaces a file atomically where that keeps every
// other property of the file, so a failed or interrupted save leaves the previous file as it was.
#pragma once

#include <cstdint>
#include <string>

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

// The sections a learning network adds after the recall ones (Momentum rules, back synapses and
// the criterion), in the order it writes them, with the shape of their bodies.
enum class SectionBody {
  kVelocity,     // from version 124 on: a count, then that many values
  kWeightBlock,  // a count, then that many values
  kLayer,        // rows, columns, the active flag (version 224 on), then a weight block
};
struct LearningSection {
  const char* instanceName;
  const char* className;
  SectionBody body;
};
constexpr int kLearningSectionCount = 8;
extern const LearningSection kLearningSections[kLearningSectionCount];

// For a reader that does not use them: a file that holds any of the learning sections holds all
// of them, each with a complete body of whole numbers.
bool learningSectionsWhole(WeightReader& file, uint16_t version);

// Reads the whole file into text. 0, or 1 when it cannot be opened or read.
int32_t fetchWeightFile(const char* path, std::string& text);

// Writes text as the file's whole content. Where that changes nothing else about the file, the
// text goes to a temporary file in the same directory, is flushed to disk and renamed over the
// target, so a failed or interrupted save leaves the previous file as it was: a new file, or a
// regular file with one link whose owner, group and permission bits the temporary can take, in a
// directory the caller can read and write. Anything else is opened for writing, truncated and
// written in place: a file with other hard links (every name sees the new text), a writable file
// in a directory the caller cannot write, another user's file the caller may write but not give
// away, a device or a pipe. Through a symbolic link the file it resolves to is the one saved; a
// link that resolves to nothing is written through, which creates the file it names. A file that
// exists but cannot be opened for writing is left alone. On Linux the temporary has no name until
// it is complete, so a process killed during the save leaves nothing; elsewhere (or where the
// file system does not allow that) a later save of the same target removes the temporaries its
// killed predecessors left. 0, or 1 when opening, any write, the flush or the rename fails; on
// failure nothing is left of the temporary.
int32_t storeWeightFile(const char* path, const std::string& text);

// Test seam: the low-level write used by storeWeightFile, replaceable on the calling thread to
// inject I/O failures. Passing nullptr restores the system's write.
using WeightFileWriteFunction = long (*)(int descriptor, const void* data, unsigned long size);
void setWeightFileWriteFunction(WeightFileWriteFunction function);

// Test seam: whether saves on the calling thread may write through an unnamed temporary file
// (where the system has them); false makes them use named temporaries, as other systems do.
void setWeightFileUnnamedTemporaries(bool enabled);

}  // namespace vesk
