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
#include <fcntl.h>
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

#if defined(_WIN32)

// A C runtime descriptor that owns the handle, so the write seam sees the same kind of descriptor
// as on other systems. Closes the handle itself when that fails.
int descriptorOf(HANDLE file) {
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) ::CloseHandle(file);
  return descriptor;
}

bool writeInPlace(const char* path, const std::string& text) {
  HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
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

bool replaceAtomically(const std::string& target, const std::string& text, DWORD existing) {
  // Everything up to the last separator (or the drive's colon) is the directory part.
  const std::size_t split = target.find_last_of("/\\:");
  const std::string prefix = split == std::string::npos ? "" : target.substr(0, split + 1);
  const std::string name = split == std::string::npos ? target : target.substr(split + 1);

  // A fresh name beside the target; CREATE_NEW makes a clash fail instead of reusing a file.
  std::random_device entropy;
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%08x", static_cast<unsigned>(entropy()));
    temporary = prefix + "." + name + suffix;
    file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  const int descriptor = descriptorOf(file);
  if (descriptor < 0) {
    ::DeleteFileA(temporary.c_str());
    return false;
  }

  bool ok = writeAll(descriptor, text);
  if (ok) ok = ::FlushFileBuffers(file) != 0;
  if (::_close(descriptor) != 0) ok = false;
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
  if (!ok) {
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

#else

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
  if (isDevice(target)) return writeInPlace(target.c_str(), text) ? 0 : 1;
  const DWORD existing = ::GetFileAttributesA(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  return replaceAtomically(target, text, existing) ? 0 : 1;
}
#else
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
#endif

void setWeightFileWriteFunction(WeightFileWriteFunction function) { writeFunction = function; }

}  // namespace vesk
