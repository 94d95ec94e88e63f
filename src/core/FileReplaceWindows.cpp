// replaceFile on Windows: a temporary opened without sharing stands in for the target until
// MoveFileEx renames it over the target.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <random>
#include <string>

#include "core/FileReplace.h"
#include "core/FileReplaceShared.h"

namespace vesk {

using namespace filereplace;

namespace {

// A C runtime descriptor that owns the handle, so the write seam sees the same kind of descriptor
// as on other systems. Closes the handle itself when that fails.
int descriptorOf(HANDLE file) {
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) ::CloseHandle(file);
  return descriptor;
}

// Opens an existing device or file for writing (or creates the file), truncates a file and
// writes: the plain way, for what an atomic replacement would change.
bool writeInPlace(const char* path, const std::string& text, bool device) {
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              device ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!device && ::SetEndOfFile(file) == 0) {
    ::CloseHandle(file);
    return false;
  }
  const int descriptor = descriptorOf(file);
  if (descriptor < 0) return false;
  bool ok = writeAll(descriptor, text);
  if (::_close(descriptor) != 0) ok = false;
  return ok;
}

// The file that a save replaces: the target itself, or the file a symbolic link resolves to.
std::string replacementTarget(const char* path) {
  const DWORD attributes = ::GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  HANDLE file = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  char resolved[MAX_PATH + 8];
  const DWORD length = ::GetFinalPathNameByHandleA(file, resolved, sizeof resolved,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(file);
  if (length == 0 || length >= sizeof resolved) return path;
  return std::string(resolved, length);
}

// Names in the device namespace (\\.\...) and nodes that are no disk file (NUL, CON, ports) are
// devices: renaming over them would not reach them.
bool isDevice(const std::string& target) {
  if (target.size() >= 4 && (target[0] == '\\' || target[0] == '/') &&
      (target[1] == '\\' || target[1] == '/') && target[2] == '.' &&
      (target[3] == '\\' || target[3] == '/')) {
    return true;
  }
  HANDLE probe =
      ::CreateFileA(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(probe);
  ::CloseHandle(probe);
  return type != FILE_TYPE_DISK;
}

// Whether the file has names besides this one (hard links).
bool hasOtherLinks(const std::string& target) {
  HANDLE file = ::CreateFileA(target.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool linked =
      ::GetFileInformationByHandle(file, &information) != 0 && information.nNumberOfLinks > 1;
  ::CloseHandle(file);
  return linked;
}

// Removes the temporaries of this target that no save is writing. A save keeps its temporary
// open from its creation until it has been renamed and lets no one else open it meanwhile, so
// only those of a process that died open without sharing.
void removeAbandonedTemporaries(const std::string& prefix, uint32_t hash) {
  TemporaryName pattern;
  makeTemporaryName(pattern, hash, 0);
  // The prefix, the hash and the "-", then anything.
  const std::string search = prefix + std::string(pattern, kTemporaryFixedLength) + "*";
  WIN32_FIND_DATAA found;
  HANDLE listing = ::FindFirstFileA(search.c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    if (!isTemporaryOf(found.cFileName, hash)) continue;
    const std::string path = prefix + found.cFileName;
    HANDLE file = ::CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  } while (::FindNextFileA(listing, &found) != 0);
  ::FindClose(listing);
}

Replacement replaceAtomically(const std::string& target, const std::string& text, DWORD existing) {
  // Everything up to the last separator (or the drive's colon) is the directory part.
  const std::size_t split = target.find_last_of("/\\:");
  const std::string prefix = split == std::string::npos ? "" : target.substr(0, split + 1);
  const std::string name = split == std::string::npos ? target : target.substr(split + 1);
  const uint32_t hash = nameHash(name.c_str());
  removeAbandonedTemporaries(prefix, hash);

  // A fresh name beside the target; CREATE_NEW makes a clash fail instead of reusing a file. The
  // handle stays open until the rename and shares only deletion (which the rename needs).
  std::random_device entropy;
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    TemporaryName temporaryName;
    makeTemporaryName(temporaryName, hash, static_cast<uint32_t>(entropy()));
    temporary = prefix + temporaryName;
    file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return Replacement::kUnavailable;
      }
    }
  }
  if (file == INVALID_HANDLE_VALUE) return Replacement::kUnavailable;
  const int descriptor = descriptorOf(file);
  if (descriptor < 0) {
    ::DeleteFileA(temporary.c_str());
    return Replacement::kUnavailable;
  }

  bool ok = writeAll(descriptor, text);
  if (ok) ok = ::FlushFileBuffers(file) != 0;
  // The replacement keeps the visible attributes of the file it replaces.
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (ok && existing != INVALID_FILE_ATTRIBUTES && (existing & kKeptAttributes) != 0) {
    ok = ::SetFileAttributesA(temporary.c_str(), existing & kKeptAttributes) != 0;
  }
  // The rename is durable when MoveFileEx returns.
  if (ok) {
    ok = ::MoveFileExA(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  // Deleted while still open, so no other save can take the name meanwhile; after a rename the
  // text is on disk already, and closing cannot lose it.
  if (!ok) ::DeleteFileA(temporary.c_str());
  ::_close(descriptor);
  return ok ? Replacement::kDone : Replacement::kFailed;
}

}  // namespace

int32_t replaceFile(const char* path, const char* data, std::size_t size) {
  const std::string text(data, size);
  const std::string target = replacementTarget(path);
  if (isDevice(target)) return writeInPlace(target.c_str(), text, true) ? 0 : 1;
  const DWORD existing = ::GetFileAttributesA(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  // A file with other hard links is written in place, so that every name sees the new text.
  if (existing != INVALID_FILE_ATTRIBUTES && hasOtherLinks(target)) {
    return writeInPlace(target.c_str(), text, false) ? 0 : 1;
  }
  const Replacement replacement = replaceAtomically(target, text, existing);
  if (replacement != Replacement::kUnavailable) return replacement == Replacement::kDone ? 0 : 1;
  return writeInPlace(target.c_str(), text, false) ? 0 : 1;
}

void setUnnamedTemporaries(bool) {}

}  // namespace vesk

#endif
