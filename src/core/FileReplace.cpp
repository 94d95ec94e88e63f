/*
 * Reads whole files into memory and supplies the parts a save builds on: a write loop, and the
 * making and recognising of temporary names. A temporary's name carries the hash of its target's
 * name, so a later save can tell which leftovers belong to the same target. The write function can
 * be swapped per thread, and null selects the system's.
 */
#include "core/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/FileReplaceShared.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vesk {

namespace {

#if defined(_WIN32)
long systemWrite(int descriptor, const void* data, unsigned long size) {
  return static_cast<long>(::_write(descriptor, data, static_cast<unsigned>(size)));
}
#else
long systemWrite(int descriptor, const void* data, unsigned long size) {
  return static_cast<long>(::write(descriptor, data, size));
}
#endif

thread_local FileWriteFunction writeFunction = nullptr;

}  // namespace

namespace filereplace {

bool writeAll(int descriptor, const char* data, std::size_t size) {
  FileWriteFunction write = writeFunction ? writeFunction : systemWrite;
  std::size_t left = size;
  // A short write moves on to the rest: with 100 bytes and 60 taken, the next call gets the last
  // 40. An interrupted call is repeated unchanged.
  while (left > 0) {
    const long written = write(descriptor, data, static_cast<unsigned long>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;  // a write that takes nothing will not take more later
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// 32-bit FNV-1a. The cast keeps bytes above 127 from sign-extending where char is signed.
uint32_t nameHash(const char* name) {
  uint32_t hash = 2166136261u;
  for (const char* c = name; *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  }
  return hash;
}

void makeTemporaryName(TemporaryName& name, uint32_t hash, uint32_t random) {
  std::snprintf(name, sizeof name, "%s%08x-%08x", kTemporaryPrefix, static_cast<unsigned>(hash),
                static_cast<unsigned>(random));
}

bool isTemporaryOf(const char* entry, uint32_t hash) {
  if (std::strlen(entry) != kTemporaryNameLength) return false;
  TemporaryName expected;
  // The 0 is a filler, since only the part before the random digits is compared.
  makeTemporaryName(expected, hash, 0);
  const std::size_t fixed = kTemporaryFixedLength;
  if (std::strncmp(entry, expected, fixed) != 0) return false;
  for (std::size_t i = fixed; i < kTemporaryNameLength; ++i) {
    // strchr would also match a NUL, which the length check has ruled out.
    if (std::strchr("0123456789abcdef", entry[i]) == nullptr) return false;
  }
  return true;
}

}  // namespace filereplace

int32_t readWholeFile(const char* path, std::string& text) {
  // Closed on every way out, including a std::bad_alloc from growing the text.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path, "rb"), &std::fclose);
  if (stream == nullptr) return 1;
  std::string content;
  char chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream.get());
    content.append(chunk, got);
    // A file of exactly 65536 bytes takes a second read, which gets 0 and ends the loop.
    if (got < sizeof chunk) {
      ok = std::ferror(stream.get()) == 0;
      break;
    }
  }
  stream.reset();
  if (!ok) return 1;
  text.swap(content);
  return 0;
}

void setFileWriteFunction(FileWriteFunction function) { writeFunction = function; }

}  // namespace vesk
