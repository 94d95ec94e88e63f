// Whole files between memory and disk: reading a file's whole content, and replacing it with new
// content so that a failed or interrupted write leaves the previous file as it was wherever that
// keeps every other property of the file. The weight file's load and save use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk {

// Reads the whole file into text. 0, or 1 when it cannot be opened or read; text is changed only
// on success.
int32_t readWholeFile(const char* path, std::string& text);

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
int32_t replaceFile(const char* path, const char* data, std::size_t size);
inline int32_t replaceFile(const char* path, const std::string& text) {
  return replaceFile(path, text.data(), text.size());
}

// Test seam: the low-level write used by replaceFile, replaceable on the calling thread to inject
// I/O failures. Passing nullptr restores the system's write.
using FileWriteFunction = long (*)(int descriptor, const void* data, unsigned long size);
void setFileWriteFunction(FileWriteFunction function);

// Test seam: whether replacements on the calling thread may write through an unnamed temporary
// file (where the system has them); false makes them use named temporaries, as other systems do.
void setUnnamedTemporaries(bool enabled);

}  // namespace vesk
