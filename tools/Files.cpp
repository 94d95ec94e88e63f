#include "Files.h"

#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

#include "CliError.h"
#include "vesk_run.h"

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

// A stream over a file without a name: in memory where the system has such files (Linux), so an
// output does not depend on room in the temporary directory; else an unlinked temporary file.
std::FILE* scratchStream() {
#if defined(__linux__) && defined(MFD_CLOEXEC)
  const int descriptor = memfd_create("vesk-output", MFD_CLOEXEC);
  if (descriptor >= 0) {
    if (std::FILE* stream = fdopen(descriptor, "w+")) return stream;
    close(descriptor);
  }
#endif
  return std::tmpfile();
}

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)) {
  stream_ = scratchStream();
  if (stream_ == nullptr) throw CliError(target_ + ": cannot write: " + systemErrorText());
}

AtomicFile::~AtomicFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

std::string AtomicFile::content() {
  std::string text;
  if (std::fflush(stream_) != 0 || std::fseek(stream_, 0, SEEK_SET) != 0) return text;
  char chunk[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream_)) > 0) text.append(chunk, got);
  std::fseek(stream_, 0, SEEK_END);
  return text;
}

void AtomicFile::commit() {
  if (std::ferror(stream_) != 0 || std::fflush(stream_) != 0) {
    throw CliError(target_ + ": cannot write: " + systemErrorText());
  }
  const std::string text = content();
  if (std::ferror(stream_) != 0) throw CliError(target_ + ": cannot write: " + systemErrorText());
  writeWholeFile(target_, text);
}

void writeWholeFile(const std::string& path, const std::string& text) {
  errno = 0;
  const int32_t code =
      vesk_run_write_file(path.c_str(), text.data(), static_cast<int64_t>(text.size()));
  if (code == VESK_RUN_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != VESK_RUN_OK) {
    throw CliError(path + ": cannot write" + (errno != 0 ? ": " + systemErrorText() : ""));
  }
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
  // Read in pieces into one string that grows with the text, not through a stream buffer that
  // a copy then duplicates: a large weight file is held once.
  std::string text;
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    text.reserve(static_cast<std::size_t>(status.st_size));
  }
  char piece[1 << 16];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    text.append(piece, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw CliError(path + ": cannot read: " + systemErrorText());
  return text;
}

}  // namespace vesk::tools
