#include "network/WeightFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vesk {

namespace {

long systemWrite(int descriptor, const void* data, unsigned long size) {
  return static_cast<long>(::write(descriptor, data, size));
}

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

bool writeInPlace(const char* path, const std::string& text) {
  const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  bool ok = writeAll(descriptor, text);
  if (::close(descriptor) != 0) ok = false;
  return ok;
}

// The file that a save replaces: the target itself, or the end of its chain of symbolic links.
std::string replacementTarget(const char* path) {
  struct stat linkStatus;
  if (::lstat(path, &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) != nullptr) return resolved;
  }
  return path;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool replaceAtomically(const std::string& target, const std::string& text, bool exists,
                       mode_t existingMode) {
  const std::string directory = directoryOf(target);
  const std::size_t slash = target.find_last_of('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

  // A fresh name beside the target; O_EXCL makes a clash fail instead of reusing a file.
  std::random_device entropy;
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(entropy()));
    temporary = directory + "/." + name + suffix;
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) return false;
  }
  if (descriptor < 0) return false;

  bool ok = writeAll(descriptor, text);
  if (ok && exists) ok = ::fchmod(descriptor, existingMode & 07777) == 0;
  if (ok) ok = ::fsync(descriptor) == 0;
  if (::close(descriptor) != 0) ok = false;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int directoryDescriptor = ::open(directory.c_str(), O_RDONLY | O_CLOEXEC);
  if (directoryDescriptor >= 0) {
    ::fsync(directoryDescriptor);
    ::close(directoryDescriptor);
  }
  return true;
}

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

int32_t fetchWeightFile(const char* path, std::string& text) {
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return 1;
  std::string content;
  char chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, stream);
    content.append(chunk, got);
    if (got < sizeof chunk) {
      ok = std::ferror(stream) == 0;
      break;
    }
  }
  std::fclose(stream);
  if (!ok) return 1;
  text.swap(content);
  return 0;
}

int32_t storeWeightFile(const char* path, const std::string& text) {
  const std::string target = replacementTarget(path);
  struct stat status;
  const bool exists = ::stat(target.c_str(), &status) == 0;
  if (exists && !S_ISREG(status.st_mode)) {
    // Devices and pipes are written in place; renaming over them would replace the node.
    return writeInPlace(target.c_str(), text) ? 0 : 1;
  }
  return replaceAtomically(target, text, exists, exists ? status.st_mode : 0) ? 0 : 1;
}

void setWeightFileWriteFunction(WeightFileWriteFunction function) { writeFunction = function; }

}  // namespace vesk
