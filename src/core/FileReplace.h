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

// Writes size bytes at data as the file's whole content. The target's directory is opened once
// and every name is looked up relative to it, so the system resolves every link, with its own
// protections (a link planted in a shared sticky directory is refused where the system protects
// them), and no name is resolved twice. Where that changes nothing else about the file, the text
// goes to a temporary file in the same directory, is flushed to disk and renamed over the target
// (and the directory flushed), so a failed or interrupted save leaves the previous file as it
// was: a new file, or a regular file with one link whose owner, group, permission bits and
// extended attributes (the POSIX ACL among them) the temporary can take, in a directory the
// caller can write. Anything else is opened for writing, truncated and written in place: a file
// with other hard links (every name sees the new text), a writable file in a directory the
// caller cannot write, another user's file the caller may write but not give away, a file with an
// attribute the caller may not set, a device or a pipe. Through a symbolic link the file the
// system opens is the one saved, replaced in its own directory once the system has said where
// that is; a link that resolves to nothing is written through, which creates the file it names.
// A file that exists but cannot be opened for writing is left alone (a read-only file of a user
// without the privilege to override it answers 1). A temporary is unnamed until complete where
// the system allows (Linux, O_TMPFILE; a new file is then linked under its name directly), else
// created exclusively (O_EXCL, never through a link) under a name with 32 bits from the system's
// entropy. A process killed during the save leaves nothing where temporaries are unnamed;
// elsewhere a later save of the same target removes what its killed predecessors left, and only
// that: a regular file with one link, owned by the caller's effective user, named for this
// target, that no save holds locked. 0, or 1 with errno set when opening, any write, keeping the
// attributes, the flush or the rename fails; on failure nothing is left of the temporary.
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
