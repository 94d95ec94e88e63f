// Output files that appear whole or not at all, written by the library's own writer (through
// libvesk_run), and the checks made before a long run, so that a bad output path fails at once
// instead of after training.
#ifndef VESK_TOOLS_FILES_H
#define VESK_TOOLS_FILES_H

#include <cstdio>
#include <string>
#include <vector>

namespace vesk::tools {

// A file's content collected in an unnamed scratch file, which commit() hands to the library's
// writer (vesk_run_write_file): the target is replaced atomically with its owner, group, mode and
// attributes kept, or, where that cannot be, written in place (a device, a file with other hard
// links). Destruction without commit() discards the content and leaves any earlier target as it
// was.
class AtomicFile {
 public:
  explicit AtomicFile(std::string target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Also a descriptor (fileno) for a program that writes the content itself (gnuplot).
  std::FILE* stream() { return stream_; }
  // What has been written so far.
  std::string content();
  // Checks that every write succeeded and writes the content to the target.
  void commit();

 private:
  std::string target_;
  std::FILE* stream_ = nullptr;
};

// Writes text as the whole content of path through the library's writer; throws CliError naming
// the file when that fails.
void writeWholeFile(const std::string& path, const std::string& text);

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
