// replaceFile on POSIX systems: a locked temporary beside the target (unnamed until complete,
// where the system allows) is flushed and renamed over the target.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/FileReplace.h"
#include "core/FileReplaceShared.h"

namespace vesk {

using namespace filereplace;

namespace {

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

}  // namespace

int32_t replaceFile(const char* path, const char* data, std::size_t size) {
  const std::string text(data, size);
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

void setUnnamedTemporaries(bool enabled) { unnamedTemporaries = enabled; }

}  // namespace vesk

#endif
