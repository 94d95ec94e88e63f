#include "Files.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CliError.h"

namespace vesk::tools {

namespace {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a path names: an existing file by device and inode, one not yet there by the canonical
// path that creating it would give it.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string canonical;

  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : canonical == other.canonical;
  }
};

FileIdentity identityOf(std::string path) {
  FileIdentity identity;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    return identity;
  }
  // A dangling symbolic link is written through: follow it to the name it would create (a
  // bounded number of times, as the system does).
  for (int hops = 0; hops < 40 && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
       ++hops) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) break;
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : directoryOf(path) + "/" + target;
  }
  char resolved[PATH_MAX];
  const std::string directory = directoryOf(path);
  identity.canonical = realpath(directory.c_str(), resolved) != nullptr
                           ? std::string(resolved) + "/" + baseNameOf(path)
                           : path;  // an unreachable directory is reported by checkOutputPath
  return identity;
}

}  // namespace

std::string systemErrorText() { return std::strerror(errno); }

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  // Renaming over anything but a regular file with one name would replace what the user named: a
  // device such as /dev/null, the file behind a symbolic link, the content seen by other hard
  // links. Those are written where they are, as a plain open for writing does.
  struct stat existing;
  if (lstat(target_.c_str(), &existing) == 0 &&
      !(S_ISREG(existing.st_mode) && existing.st_nlink == 1)) {
    stream_ = std::fopen(target_.c_str(), "w");
    if (stream_ == nullptr) throw CliError(target_ + ": cannot write: " + systemErrorText());
    temporaryPath_ = target_;
    inPlace_ = true;
    return;
  }
  std::string pattern = target_ + ".tmp-XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) throw CliError(target_ + ": cannot write: " + systemErrorText());
  temporaryPath_ = pattern;
  stream_ = fdopen(descriptor, "w");
  if (stream_ == nullptr) {
    close(descriptor);
    std::remove(temporaryPath_.c_str());
    throw CliError(target_ + ": cannot write: " + systemErrorText());
  }
}

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!committed_ && !inPlace_) std::remove(temporaryPath_.c_str());
}

void AtomicFile::commit() {
  if (stream_ != nullptr) {
    const bool failed = std::ferror(stream_) != 0;
    const bool closeFailed = std::fclose(stream_) != 0;
    stream_ = nullptr;
    if (failed || closeFailed) throw CliError(target_ + ": cannot write: " + systemErrorText());
  }
  if (inPlace_) {
    committed_ = true;
    return;
  }
  // mkstemp creates the file for the owner only; give it the permissions of a normal new file.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(temporaryPath_.c_str(), 0666 & ~mask);
  if (std::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
    throw CliError(target_ + ": cannot write: " + systemErrorText());
  }
  committed_ = true;
}

void checkOutputPath(const std::string& path, const std::string& what) {
  if (path.empty()) throw CliError(what + ": the file name is empty", kExitUsage);
  if (path.back() == '/') throw CliError(path + ": " + what + " must name a file, not a directory");
  const std::string directory = directoryOf(path);
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    throw CliError(path + ": cannot write " + what + " into '" + directory +
                   "': " + systemErrorText());
  }
}

void checkDistinctFiles(const std::vector<CommandFile>& inputs,
                        const std::vector<CommandFile>& outputs) {
  std::vector<std::pair<const CommandFile*, FileIdentity>> seen;
  for (const CommandFile& input : inputs) {
    if (!input.path.empty()) seen.emplace_back(&input, identityOf(input.path));
  }
  for (const CommandFile& output : outputs) {
    if (output.path.empty()) continue;
    const FileIdentity identity = identityOf(output.path);
    for (const auto& [other, otherIdentity] : seen) {
      if (identity == otherIdentity) {
        throw CliError(output.path + ": " + output.what + " would overwrite " + other->what +
                           (other->path == output.path ? "" : " (" + other->path + ")") +
                           "; choose another file name",
                       kExitUsage);
      }
    }
    seen.emplace_back(&output, identity);
  }
}

std::string readTextFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw CliError(path + ": cannot open: it is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CliError(path + ": cannot open: " + systemErrorText());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CliError(path + ": cannot read: " + systemErrorText());
  return text.str();
}

}  // namespace vesk::tools
