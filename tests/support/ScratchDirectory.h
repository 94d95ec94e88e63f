// What the tests that write files share: a directory of the running test's own under the system's
// temporary directory, and the whole content of a file.
#ifndef VESK_TESTS_SUPPORT_SCRATCHDIRECTORY_H
#define VESK_TESTS_SUPPORT_SCRATCHDIRECTORY_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vesk::testing {

// prefix-PID-TEST, empty when made and removed with everything in it at the end. A parameterized
// test's name holds a slash, which becomes a dash: one directory per case, none inside another.
inline std::filesystem::path makeScratchDirectory(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                          (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  return directory;
}

inline std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vesk::testing

#endif
