// What the system-specific halves of replaceFile share: the write loop behind the test seam, the
// names of the temporary files, and the outcome of an attempted atomic replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::filereplace {

// Writes all size bytes at data to the descriptor through the current write function, retrying
// short writes and interruptions; false with errno set when a write fails.
bool writeAll(int descriptor, const char* data, std::size_t size);
inline bool writeAll(int descriptor, const std::string& text) {
  return writeAll(descriptor, text.data(), text.size());
}

// Temporary names: ".vesk-", the hash of the target's name in 8 hex digits, "-" and 8 random hex
// digits. They are short, so they fit wherever the target's name fits, and a save recognises the
// ones of its own target that a killed save left. The random part is drawn from the system's
// entropy, so no other process can tell in advance which name a save will create.
constexpr char kTemporaryPrefix[] = ".vesk-";
constexpr std::size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kTemporaryNameLength = kTemporaryPrefixLength + 8 + 1 + 8;
// The prefix, the hash and the "-": the part every temporary of one target shares.
constexpr std::size_t kTemporaryFixedLength = kTemporaryPrefixLength + 9;
using TemporaryName = char[kTemporaryNameLength + 1];

// FNV-1a over the bytes of the name.
uint32_t nameHash(const char* name);
void makeTemporaryName(TemporaryName& name, uint32_t hash, uint32_t random);
bool isTemporaryOf(const char* entry, uint32_t hash);

enum class Replacement {
  kDone,
  kFailed,       // a write, the flush or the rename failed; the target is as it was
  kUnavailable,  // no temporary can stand in for the target; nothing was changed
};

}  // namespace vesk::filereplace
