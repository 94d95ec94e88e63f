/*
 * Tests vesk_run_write_file against a real scratch directory, looking at the return code, errno
 * and what is on disk afterwards. SetUp makes the directory for each test and TearDown removes it,
 * so a test may count the entries to prove that nothing besides its own target was left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/ScratchDirectory.h"
#include "vesk_run.h"

namespace {

namespace fs = std::filesystem;

using vesk::testing::contentOf;

class RunFiles : public ::testing::Test {
 protected:
  void SetUp() override { directory = vesk::testing::makeScratchDirectory("vesk-run-files"); }
  void TearDown() override { fs::remove_all(directory); }
  fs::path directory;
};

TEST_F(RunFiles, WriteFileWritesExactlyTheBytesGiven) {
  const fs::path target = directory / "out.bin";
  // Bytes a text stream would change: a NUL, a carriage return, a byte above 127.
  const std::string bytes("a\0b\r\n\xff", 6);
  // The length is given as 6 because the data holds a NUL in second place, where a string length
  // would end.
  ASSERT_EQ(vesk_run_write_file(target.c_str(), bytes.data(), 6), VESK_RUN_OK);
  EXPECT_EQ(contentOf(target), bytes);
  ASSERT_EQ(vesk_run_write_file(target.c_str(), nullptr, 0), VESK_RUN_OK);
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 1);
}

TEST_F(RunFiles, WriteFileAnswersEachFaultWithItsCode) {
  // The cases store raw character pointers, so these strings need names that outlive the table.
  const std::string kept = (directory / "kept").string();
  ASSERT_EQ(vesk_run_write_file(kept.c_str(), "old", 3), VESK_RUN_OK);
  const std::string missing = (directory / "no" / "such").string();
  struct Case {
    const char* name;
    const char* path;
    const void* data;
    int64_t length;
    int32_t code;
    int error;  // errno afterwards
  };
  const Case cases[] = {
      {"a null path", nullptr, "x", 1, VESK_RUN_BAD_ARGUMENT, EINVAL},
      {"an empty path", "", "x", 1, VESK_RUN_BAD_ARGUMENT, EINVAL},
      {"null data with a length", kept.c_str(), nullptr, 1, VESK_RUN_BAD_ARGUMENT, EINVAL},
      {"a negative length", kept.c_str(), "x", -1, VESK_RUN_BAD_ARGUMENT, EINVAL},
      {"a directory that does not exist", missing.c_str(), "x", 1, VESK_RUN_CANNOT_WRITE, ENOENT},
      {"a directory as the target", directory.c_str(), "x", 1, VESK_RUN_CANNOT_WRITE, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before each call, so that an errno left by the previous case cannot pass for this
    // one's.
    errno = 0;
    EXPECT_EQ(vesk_run_write_file(c.path, c.data, c.length), c.code);
    EXPECT_EQ(errno, c.error);
  }
  // Two cases name this file as their path; a refused call must not have truncated it.
  EXPECT_EQ(contentOf(kept), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 1);
}

}  // namespace
