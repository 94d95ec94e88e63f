#include "network/WeightFile.h"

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
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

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

thread_local WeightFileWriteFunction writeFunction = nullptr;

// Writes all of text to the descriptor, retrying short writes and interruptions.
bool writeAll(int descriptor, const std::string& text) {
  WeightFileWriteFunction write = writeFunction ? writeFunction : systemWrite;
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const long written = write(descriptor, data, static_cast<unsigned long>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Temporary names: ".vesk-", the hash of the target's name in 8 hex digits, "-" and 8 random hex
// digits. They are short, so they fit wherever the target's name fits, and a save recognises the
// ones of its own target that a killed save left.
constexpr char kTemporaryPrefix[] = ".vesk-";
constexpr std::size_t kTemporaryPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kTemporaryNameLength = kTemporaryPrefixLength + 8 + 1 + 8;
using TemporaryName = char[kTemporaryNameLength + 1];

// FNV-1a over the bytes of the name.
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
  makeTemporaryName(expected, hash, 0);
  const std::size_t fixed = kTemporaryPrefixLength + 9;  // the prefix, the hash and the "-"
  if (std::strncmp(entry, expected, fixed) != 0) return false;
  for (std::size_t i = fixed; i < kTemporaryNameLength; ++i) {
    if (std::strchr("0123456789abcdef", entry[i]) == nullptr) return false;
  }
  return true;
}

#if defined(_WIN32)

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
  const std::string search = prefix + std::string(pattern, kTemporaryPrefixLength + 9) + "*";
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

enum class Replacement {
  kDone,
  kFailed,       // a write, the flush or the rename failed; the target is as it was
  kUnavailable,  // no temporary can stand in for the target; nothing was changed
};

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

#else

// A descriptor that is closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  void reset(int descriptor = -1) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }
  // Closes now; false when the close reports an error (a delayed write error shows there).
  bool close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0;
  }

 private:
  int descriptor_;
};

thread_local bool unnamedTemporaries = true;

// The plain way: open for writing, creating or truncating (through a symbolic link, the file it
// names, created when it does not exist yet), and write.
bool writeInPlace(const char* path, const std::string& text) {
  Descriptor file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file.valid()) return false;
  const bool ok = writeAll(file.get(), text);
  return file.close() && ok;
}

// The same through a descriptor already open for writing on a regular file.
bool writeInPlace(Descriptor& file, const std::string& text) {
  bool ok = ::ftruncate(file.get(), 0) == 0 && writeAll(file.get(), text);
  if (!file.close()) ok = false;
  return ok;
}

// Removes the temporaries of this target that no save is writing. A save holds an exclusive lock
// on its temporary until it has been renamed, and the system drops the lock when the process
// dies. An unnamed temporary is locked before it has a name; a named one is created locked where
// the system can (O_EXLOCK), and elsewhere locked right after it is created: a save of the same
// target that looks in between takes it for abandoned, and the save it belonged to answers 1.
void removeAbandonedTemporaries(int directory, uint32_t hash) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (!isTemporaryOf(entry->d_name, hash)) continue;
    Descriptor file(
        ::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    // The name still holds the file that was found unlocked.
    if (::fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

// Gives the temporary the owner, group and permission bits of the file it replaces; false when
// the system does not allow it (another user's file, a group the caller is not in).
bool keepAttributes(int file, const struct stat& replaced) {
  struct stat own;
  if (::fstat(file, &own) != 0) return false;
  if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
      ::fchown(file, replaced.st_uid, replaced.st_gid) != 0) {
    return false;
  }
  // After the change of owner, which may clear the set-user and set-group bits.
  if (::fchmod(file, replaced.st_mode & 07777) != 0 || ::fstat(file, &own) != 0) return false;
  return own.st_uid == replaced.st_uid && own.st_gid == replaced.st_gid &&
         (own.st_mode & 07777) == (replaced.st_mode & 07777);
}

// A file without a name in the directory (Linux): a process that dies before the file is linked
// leaves nothing behind.
int createUnnamedTemporary(int directory, mode_t mode) {
#if defined(O_TMPFILE)
  return ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
  (void)directory;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Links the unnamed file under a fresh temporary name, through /proc or, failing that, by the
// descriptor itself (which needs a privilege).
bool nameUnnamedTemporary(int file, int directory, uint32_t hash, std::random_device& entropy,
                          TemporaryName& name) {
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  for (int attempt = 0; attempt < 16; ++attempt) {
    makeTemporaryName(name, hash, static_cast<uint32_t>(entropy()));
    if (::linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW) == 0) return true;
#if defined(AT_EMPTY_PATH)
    if (errno != EEXIST && ::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0) return true;
#endif
    if (errno != EEXIST) return false;
  }
  return false;
}

// A fresh temporary name beside the target, locked; O_EXCL makes a clash fail instead of reusing
// a file.
int createNamedTemporary(int directory, mode_t mode, uint32_t hash, std::random_device& entropy,
                         TemporaryName& name) {
#if defined(O_EXLOCK)
  constexpr int kLocked = O_EXLOCK;
#else
  constexpr int kLocked = 0;
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    makeTemporaryName(name, hash, static_cast<uint32_t>(entropy()));
    const int file =
        ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | kLocked, mode);
    if (file >= 0) {
      if (kLocked == 0) ::flock(file, LOCK_EX);
      return file;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

enum class Replacement {
  kDone,
  kFailed,       // a write, the flush or the rename failed; the target is as it was
  kUnavailable,  // no temporary can stand in for the target; nothing was changed
};

// Writes text to a temporary file in the target's directory, flushes it and renames it over the
// target. replaced is the status of the file it replaces, or nullptr for a new file.
Replacement replaceAtomically(const std::string& directoryName, const char* name,
                              const std::string& text, const struct stat* replaced) {
  std::random_device entropy;
  Descriptor directory(::open(directoryName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return Replacement::kUnavailable;
  const uint32_t hash = nameHash(name);
  removeAbandonedTemporaries(directory.get(), hash);

  // A file that exists is written private first and gets its own bits once it has its owner.
  const mode_t mode = replaced != nullptr ? 0600 : 0666;
  TemporaryName temporary;
  Descriptor file;
  bool named = false;
  if (unnamedTemporaries) {
    file.reset(createUnnamedTemporary(directory.get(), mode));
    if (file.valid()) {
      ::flock(file.get(), LOCK_EX);
      if (replaced != nullptr && !keepAttributes(file.get(), *replaced)) {
        return Replacement::kUnavailable;
      }
      if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0) return Replacement::kFailed;
      named = nameUnnamedTemporary(file.get(), directory.get(), hash, entropy, temporary);
      if (!named) file.reset();
    }
  }
  if (!named) {
    file.reset(createNamedTemporary(directory.get(), mode, hash, entropy, temporary));
    if (!file.valid()) return Replacement::kUnavailable;
    if (replaced != nullptr && !keepAttributes(file.get(), *replaced)) {
      ::unlinkat(directory.get(), temporary, 0);
      return Replacement::kUnavailable;
    }
    if (!writeAll(file.get(), text) || ::fsync(file.get()) != 0) {
      ::unlinkat(directory.get(), temporary, 0);
      return Replacement::kFailed;
    }
  }

  // Renamed while still locked, so no other save takes it for abandoned.
  if (::renameat(directory.get(), temporary, directory.get(), name) != 0) {
    const int error = errno;
    ::unlinkat(directory.get(), temporary, 0);
    // A target that is a mount point of its own cannot be renamed over, only written.
    return error == EBUSY || error == EXDEV ? Replacement::kUnavailable : Replacement::kFailed;
  }
  file.reset();
  // Make the rename itself durable.
  ::fsync(directory.get());
  return Replacement::kDone;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

#endif

}  // namespace

void writeWeightFileVersion(WeightWriter& file) {
  file.put("#VeskWeightFileVersion ");
  file.putInt(kWeightFileVersion);
  file.put(";\n\n");
}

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
  file.rewind();
  for (std::size_t k = 0; k < headers; ++k) file.skipPast('#');
  // Each word must be followed by whitespace: one that runs to the end of the text was cut.
  std::string word;
  for (int k = 0; k < 2; ++k) {
    if (!file.readWord(word) || file.atEnd()) return true;
  }
  return false;
}

const LearningSection kLearningSections[kLearningSectionCount] = {
    {"inputAxonBackpropGradient", "Momentum", SectionBody::kVelocity},
    {"hidden1SynapseBackprop", "BackFullSynapse", SectionBody::kWeightBlock},
    {"hidden1SynapseBackpropGradient", "Momentum", SectionBody::kVelocity},
    {"hidden1AxonBackpropGradient", "Momentum", SectionBody::kVelocity},
    {"outputSynapseBackprop", "BackFullSynapse", SectionBody::kWeightBlock},
    {"outputSynapseBackpropGradient", "Momentum", SectionBody::kVelocity},
    {"outputAxonBackpropGradient", "Momentum", SectionBody::kVelocity},
    {"criterion", "L2Criterion", SectionBody::kLayer},
};

namespace {

// Reads one body of the given shape through, values and all, storing nothing.
bool bodyWhole(WeightReader& file, SectionBody body, uint16_t version) {
  int32_t number = 0;
  if (body == SectionBody::kVelocity && version <= 123) return true;
  if (body == SectionBody::kLayer) {
    if (!file.requireInt(number) || !file.requireInt(number)) return false;
    if (version >= 224 && !file.requireInt(number)) return false;
  }
  int32_t count = 0;
  if (!file.requireInt(count) || count < 0) return false;
  double value = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    if (!file.requireReal(value)) return false;
  }
  return true;
}

}  // namespace

bool learningSectionsWhole(WeightReader& file, uint16_t version) {
  int present = 0;
  for (const LearningSection& section : kLearningSections) {
    if (!findSection(file, section.className, section.instanceName)) continue;
    ++present;
    if (!bodyWhole(file, section.body, version)) return false;
  }
  return present == 0 || present == kLearningSectionCount;
}

int32_t fetchWeightFile(const char* path, std::string& text) {
  // Closed on every way out, including a std::bad_alloc from growing the text.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path, "rb"), &std::fclose);
  if (stream == nullptr) return 1;
  std::string content;
  char chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream.get());
    content.append(chunk, got);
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

#if defined(_WIN32)
int32_t storeWeightFile(const char* path, const std::string& text) {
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
#else
int32_t storeWeightFile(const char* path, const std::string& text) {
  // Through a symbolic link, the file at the end of its chain is replaced. A link that leads to
  // nothing is written through, which creates the file it names.
  std::string target = path;
  struct stat status;
  if (::lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr) return writeInPlace(path, text) ? 0 : 1;
    target = resolved;
  }
  const std::string directory = directoryOf(target);
  const char* name = nameOf(target);

  if (::stat(target.c_str(), &status) != 0) {
    if (errno != ENOENT || *name == '\0') return writeInPlace(path, text) ? 0 : 1;
    const Replacement replacement = replaceAtomically(directory, name, text, nullptr);
    if (replacement != Replacement::kUnavailable) return replacement == Replacement::kDone ? 0 : 1;
    return writeInPlace(path, text) ? 0 : 1;
  }
  // Devices and pipes are written in place; renaming over them would replace the node.
  if (!S_ISREG(status.st_mode)) return writeInPlace(path, text) ? 0 : 1;

  // A file that cannot be opened for writing is not replaced either.
  Descriptor existing(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!existing.valid() || ::fstat(existing.get(), &status) != 0) return 1;
  // A file with other hard links is written in place, so that every name sees the new text.
  if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
    const Replacement replacement = replaceAtomically(directory, name, text, &status);
    if (replacement != Replacement::kUnavailable) return replacement == Replacement::kDone ? 0 : 1;
  }
  return writeInPlace(existing, text) ? 0 : 1;
}
#endif

void setWeightFileUnnamedTemporaries(bool enabled) {
#if !defined(_WIN32)
  unnamedTemporaries = enabled;
#else
  (void)enabled;
#endif
}

void setWeightFileWriteFunction(WeightFileWriteFunction function) { writeFunction = function; }

}  // namespace vesk
