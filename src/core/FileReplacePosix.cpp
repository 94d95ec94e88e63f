// replaceFile on POSIX systems. The target's directory is opened once and every later step names
// files relative to that descriptor (openat, linkat, renameat), so the system resolves each name
// itself, with its own protections of links in shared directories, and the file a save replaces
// is the one it opened. A temporary is unnamed until complete where the system allows (Linux),
// else created exclusively under an unpredictable name, and is locked until it has been renamed.
#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FileReplace.h"
#include "core/FileReplaceShared.h"

namespace vesk {

using namespace filereplace;

namespace {

// A descriptor that is closed on every way out, keeping errno as it was.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }
  void reset(int descriptor = -1) {
    if (descriptor_ >= 0) {
      const int error = errno;
      ::close(descriptor_);
      errno = error;
    }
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

// Runs a clean-up step without letting it change the errno that reports the failure.
template <typename Step>
void keepingErrno(Step step) {
  const int error = errno;
  step();
  errno = error;
}

thread_local bool unnamedTemporaries = true;

// A name split at its last '/': the directory ("." for none) and the last component.
struct PathParts {
  std::string directory;
  std::string name;
};

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The directory for the *at calls. A directory that may be searched but not read still serves
// (Linux: O_PATH), without the clean-up of temporaries and the flush of the directory.
int openDirectory(const std::string& directory) {
  const int opened = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
  if (opened < 0 && errno == EACCES) {
    return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
#endif
  return opened;
}

// The plain way, through a descriptor open for writing: a regular file is truncated, written and
// flushed; a device or a pipe just takes the text.
bool writeInPlace(Descriptor& file, const char* data, std::size_t size) {
  struct stat status;
  bool ok = ::fstat(file.get(), &status) == 0;
  const bool regular = ok && S_ISREG(status.st_mode);
  // A regular file is opened without blocking (as a guard against a pipe put in its place); the
  // writes block.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (ok && flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (ok && regular) ok = ::ftruncate(file.get(), 0) == 0;
  if (ok) ok = writeAll(file.get(), data, size);
  if (ok && regular) ok = ::fsync(file.get()) == 0;
  if (!file.close()) ok = false;
  return ok;
}

// Removes the temporaries of this target that a killed save left. A temporary is taken for one
// only when all of this holds: its name carries the hash of the target's name, it is a regular
// file with one link that the caller's effective user owns (no other user can make one so: a
// file of another user that only looks like a temporary stays), and no save holds its lock. A save
// holds an exclusive lock on its temporary until it has been renamed, and the system drops the
// lock when the process dies. An unnamed temporary is locked before it has a name; a named one is
// created locked where the system can (O_EXLOCK), and elsewhere locked right after it is created:
// a save of the same target that looks in between takes it for abandoned, and the save it
// belonged to answers 1.
void removeAbandonedTemporaries(int directory, uint32_t hash) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(entries)) {
    if (!isTemporaryOf(entry->d_name, hash)) continue;
    Descriptor file(
        ::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened, named;
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_nlink != 1 || opened.st_uid != self ||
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

#if defined(__linux__)
// The names of a file's extended attributes (the POSIX ACL among them), or false when they cannot
// be listed. A file system without extended attributes has none.
bool attributeNames(int file, std::vector<std::string>& names) {
  names.clear();
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::flistxattr(file, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;  // without an allocation: most files have none
    std::vector<char> list(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::flistxattr(file, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew in between
    if (got < 0) return false;
    for (ssize_t at = 0; at < got;) {
      names.emplace_back(list.data() + at);
      at += static_cast<ssize_t>(names.back().size()) + 1;
    }
    return true;
  }
  return false;
}

bool attributeValue(int file, const std::string& name, std::vector<char>& value) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = ::fgetxattr(file, name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(file, name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  }
  return false;
}

// Gives the temporary exactly the extended attributes of the file it replaces (its ACL included):
// removes what it got from the directory's defaults and copies every one of the original's. False
// when any of them cannot be set or removed (a security attribute the caller may not write).
bool copyAttributes(int from, int to) {
  std::vector<std::string> wanted, present;
  if (!attributeNames(from, wanted) || !attributeNames(to, present)) return false;
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        ::fremovexattr(to, name.c_str()) != 0) {
      return false;
    }
  }
  std::vector<char> value;
  for (const std::string& name : wanted) {
    if (!attributeValue(from, name, value) ||
        ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return false;
    }
  }
  return true;
}
#else
// Other systems: extended attributes are not looked at.
bool copyAttributes(int, int) { return true; }
#endif

// Gives the temporary the owner, group, extended attributes and permission bits of the file it
// replaces; false when the system does not allow it (another user's file, a group the caller is
// not in, an attribute the caller may not set). Runs after the text is written, since a write may
// clear the set-user and set-group bits.
bool keepAttributes(int file, int replacedFile, const struct stat& replaced) {
  struct stat own;
  if (::fstat(file, &own) != 0) return false;
  if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
      ::fchown(file, replaced.st_uid, replaced.st_gid) != 0) {
    return false;
  }
  if (!copyAttributes(replacedFile, file)) return false;
  // After the change of owner, which may clear the set-user and set-group bits; with an ACL the
  // group bits are its mask, which the copied ACL already holds.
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

// Links the unnamed file under name, through /proc or, failing that, by the descriptor itself
// (which needs a privilege). Fails with EEXIST when the name is taken: nothing is replaced.
bool linkUnnamed(int file, int directory, const char* name) {
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  if (::linkat(AT_FDCWD, self, directory, name, AT_SYMLINK_FOLLOW) == 0) return true;
#if defined(AT_EMPTY_PATH)
  if (errno != EEXIST && ::linkat(file, "", directory, name, AT_EMPTY_PATH) == 0) return true;
#endif
  return false;
}

// Links the unnamed file under a fresh temporary name.
bool nameUnnamedTemporary(int file, int directory, uint32_t hash, std::random_device& entropy,
                          TemporaryName& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    makeTemporaryName(name, hash, static_cast<uint32_t>(entropy()));
    if (linkUnnamed(file, directory, name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// A fresh temporary name beside the target, locked; O_EXCL makes a clash fail instead of reusing
// a file, and never follows a link that stands under the name.
int createNamedTemporary(int directory, mode_t mode, uint32_t hash, std::random_device& entropy,
                         TemporaryName& name) {
#if defined(O_EXLOCK)
  constexpr int kLocked = O_EXLOCK;
#else
  constexpr int kLocked = 0;
#endif
  for (int attempt = 0; attempt < 16; ++attempt) {
    makeTemporaryName(name, hash, static_cast<uint32_t>(entropy()));
    const int file = ::openat(directory, name,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | kLocked, mode);
    if (file >= 0) {
      if (kLocked == 0) ::flock(file, LOCK_EX);
      return file;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A temporary's name in the directory, removed on every way out (an exception included) until
// the rename has taken it.
class TemporaryEntry {
 public:
  TemporaryEntry(int directory, const char* name) : directory_(directory), name_(name) {}
  ~TemporaryEntry() {
    if (armed_) keepingErrno([this] { ::unlinkat(directory_, name_, 0); });
  }
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;
  void arm() { armed_ = true; }
  void disarm() { armed_ = false; }

 private:
  int directory_;
  const char* name_;  // non-owning: the caller's TemporaryName
  bool armed_ = false;
};

// What replaces one name of a directory: the open directory, the name in it, and the file that
// stands there now (nothing for a new file).
struct Place {
  int directory;
  const char* name;
  int replacedFile;             // -1 for a new file
  const struct stat* replaced;  // nullptr for a new file
};

// Writes the text to a temporary in the target's directory, gives it the replaced file's
// attributes, flushes it and renames it over the target; a new file's complete temporary is
// linked under the target's name directly. A temporary that does not make it is removed on every
// way out; an unnamed one never had a name.
Replacement replaceAtomically(const Place& place, const char* data, std::size_t size) {
  std::random_device entropy;
  const uint32_t hash = nameHash(place.name);
  removeAbandonedTemporaries(place.directory, hash);
  const bool isNew = place.replaced == nullptr;
  // A new file gets the bits of any new file; one that replaces a file stays private until it
  // has that file's owner and bits.
  const mode_t mode = isNew ? 0666 : 0600;

  // Fills the temporary; kDone when it is ready to take the target's place.
  auto fill = [&](int file) {
    if (!writeAll(file, data, size)) return Replacement::kFailed;
    if (!isNew && !keepAttributes(file, place.replacedFile, *place.replaced)) {
      return Replacement::kUnavailable;
    }
    return ::fsync(file) == 0 ? Replacement::kDone : Replacement::kFailed;
  };

  TemporaryName temporary;
  TemporaryEntry entry(place.directory, temporary);
  Descriptor file;
  bool named = false;
  if (unnamedTemporaries) {
    file.reset(createUnnamedTemporary(place.directory, mode));
    if (file.valid()) {
      ::flock(file.get(), LOCK_EX);
      const Replacement filled = fill(file.get());
      if (filled != Replacement::kDone) return filled;
      if (isNew) {
        if (linkUnnamed(file.get(), place.directory, place.name)) {
          ::fsync(place.directory);
          return Replacement::kDone;
        }
        // The target appeared meanwhile: the caller looks again and replaces it as it is.
        if (errno == EEXIST) return Replacement::kFailed;
      } else {
        named = nameUnnamedTemporary(file.get(), place.directory, hash, entropy, temporary);
        if (named) entry.arm();
      }
      if (!named) file.reset();
    }
  }
  if (!named) {
    file.reset(createNamedTemporary(place.directory, mode, hash, entropy, temporary));
    if (!file.valid()) return Replacement::kUnavailable;
    entry.arm();
    const Replacement filled = fill(file.get());
    if (filled != Replacement::kDone) return filled;
  }

  // Renamed while still locked, so no other save takes it for abandoned.
  if (::renameat(place.directory, temporary, place.directory, place.name) != 0) {
    // A target that is a mount point of its own cannot be renamed over, only written.
    return errno == EBUSY || errno == EXDEV ? Replacement::kUnavailable : Replacement::kFailed;
  }
  entry.disarm();
  file.reset();
  // Make the rename itself durable (not possible through a directory that cannot be read).
  ::fsync(place.directory);
  return Replacement::kDone;
}

// Replaces the regular file open as existing, named name in directory: atomically where nothing
// else about it changes, else in place.
int32_t replaceExisting(int directory, const char* name, Descriptor& existing, const char* data,
                        std::size_t size) {
  struct stat status;
  if (::fstat(existing.get(), &status) != 0) return 1;
  // A file with other hard links is written in place, so that every name sees the new text.
  if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
    const Place place{directory, name, existing.get(), &status};
    const Replacement replacement = replaceAtomically(place, data, size);
    if (replacement != Replacement::kUnavailable) return replacement == Replacement::kDone ? 0 : 1;
  }
  return writeInPlace(existing, data, size) ? 0 : 1;
}

// Where the system says the open file lives: its directory, opened, and its name there, checked
// to name this very file. False where the system does not tell or the check fails.
bool locate(int file, Descriptor& directory, std::string& name) {
  std::string path;
#if defined(__linux__)
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink(self, buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
  path.assign(buffer.data(), static_cast<std::size_t>(length));
#elif defined(F_GETPATH)
  char buffer[PATH_MAX];
  if (::fcntl(file, F_GETPATH, buffer) != 0) return false;
  path = buffer;
#else
  (void)file;
  return false;
#endif
  if (path.empty() || path[0] != '/') return false;
  const PathParts parts = splitPath(path);
  directory.reset(openDirectory(parts.directory));
  struct stat opened, named;
  if (!directory.valid() || parts.name.empty() || ::fstat(file, &opened) != 0 ||
      ::fstatat(directory.get(), parts.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return false;
  }
  name = parts.name;
  return true;
}

// The target is a symbolic link: the system follows it when opening, as for any open (and
// refuses where it protects links in shared directories). The file it leads to is then replaced
// in its own directory, once the system has said where that is; a link that leads nowhere
// creates the file it names, written in place.
int32_t replaceThroughLink(int directory, const char* name, const char* data, std::size_t size) {
  Descriptor file(::openat(directory, name, O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!file.valid() && errno == ENOENT) {
    file.reset(::openat(directory, name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    if (!file.valid()) return 1;
    return writeInPlace(file, data, size) ? 0 : 1;
  }
  if (!file.valid()) return 1;
  struct stat status;
  Descriptor home;
  std::string homeName;
  if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
      locate(file.get(), home, homeName)) {
    return replaceExisting(home.get(), homeName.c_str(), file, data, size);
  }
  return writeInPlace(file, data, size) ? 0 : 1;
}

}  // namespace

int32_t replaceFile(const char* path, const char* data, std::size_t size) {
  const PathParts parts = splitPath(path);
  if (parts.name.empty()) {
    errno = *path == '\0' ? ENOENT : EISDIR;
    return 1;
  }
  Descriptor directory(openDirectory(parts.directory));
  if (!directory.valid()) return 1;
  const char* name = parts.name.c_str();

  // A target created by someone else between the look and the link is looked at again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    struct stat status;
    if (::fstatat(directory.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return 1;
      const Place place{directory.get(), name, -1, nullptr};
      const Replacement replacement = replaceAtomically(place, data, size);
      if (replacement == Replacement::kDone) return 0;
      if (replacement == Replacement::kFailed && errno == EEXIST) continue;
      if (replacement == Replacement::kFailed) return 1;
      // No temporary can be made here (a directory the caller cannot write): the plain way.
      Descriptor file(
          ::openat(directory.get(), name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
      if (!file.valid()) return 1;
      return writeInPlace(file, data, size) ? 0 : 1;
    }
    if (S_ISLNK(status.st_mode)) return replaceThroughLink(directory.get(), name, data, size);
    // A file that cannot be opened for writing is not replaced either. Devices and pipes are
    // written in place: renaming over them would replace the node.
    Descriptor existing(::openat(
        directory.get(), name,
        O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC | (S_ISREG(status.st_mode) ? O_NONBLOCK : 0)));
    if (!existing.valid()) return 1;
    return replaceExisting(directory.get(), name, existing, data, size);
  }
  errno = EEXIST;
  return 1;
}

void setUnnamedTemporaries(bool enabled) { unnamedTemporaries = enabled; }

}  // namespace vesk

#endif
