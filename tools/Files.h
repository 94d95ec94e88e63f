// Output files that appear whole or not at all: text goes to a temporary file beside the target,
// which replaces the target only when everything was written. Also the checks made before a long
// run, so that a bad output path fails at once instead of after training.
#ifndef VESK_TOOLS_FILES_H
#define VESK_TOOLS_FILES_H

#include <cstdio>
#include <string>
#include <vector>

namespace vesk::tools {

// A file being written under a temporary name in the target's directory. commit() renames it onto
// the target; destruction without commit() removes it, leaving any earlier target untouched. A
// target that exists as anything other than a regular file with one link (a device, a symbolic
// link, a file with other hard links) is written in place instead, so that it stays what it is.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::FILE* stream() { return stream_; }
  // The temporary name, for a program (gnuplot) that writes the file itself.
  const std::string& temporaryPath() const { return temporaryPath_; }
  // Closes the stream (when still open), checks that every write succeeded and renames.
  void commit();

 private:
  std::string target_;
  std::string temporaryPath_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
  bool inPlace_ = false;
};

// Throws CliError unless the directory that would hold path exists and is writable.
void checkOutputPath(const std::string& path, const std::string& what);

// A file a command reads or writes, with what it holds for messages ("the weights").
struct CommandFile {
  std::string path;
  std::string what;
};

// Throws a usage CliError when an output is the same file as an input or as another output.
// Files are compared by what they are, not by how they are spelled: an existing file by device
// and inode (through symbolic and hard links alike), a file not yet there by the canonical path
// it would get. Empty paths (options not given) are skipped.
void checkDistinctFiles(const std::vector<CommandFile>& inputs,
                        const std::vector<CommandFile>& outputs);

// Whole-file read; throws CliError naming the file when it cannot be read.
std::string readTextFile(const std::string& path);

// strerror of the current errno, as text.
std::string systemErrorText();

}  // namespace vesk::tools

#endif
