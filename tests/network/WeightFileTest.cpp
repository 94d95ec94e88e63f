#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "network/WeightFile.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WeightFileStorage : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = fs::temp_directory_path() /
                ("vesk-storage-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override {
    setWeightFileWriteFunction(nullptr);
    fs::remove_all(directory);
  }
  // Only the target may remain in the directory: no temporary file is left behind.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
  }
  fs::path directory;
};

TEST_F(WeightFileStorage, ReplacesAndReadsBack) {
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(storeWeightFile(target.string().c_str(), "first"), 0);
  ASSERT_EQ(storeWeightFile(target.string().c_str(), "second version"), 0);
  std::string text;
  ASSERT_EQ(fetchWeightFile(target.string().c_str(), text), 0);
  EXPECT_EQ(text, "second version");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WeightFileStorage, FailedWriteHalfWayKeepsThePreviousFile) {
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(storeWeightFile(target.string().c_str(), "previous"), 0);
  // The disk fills after 10 bytes.
  static thread_local unsigned long budget;
  budget = 10;
  setWeightFileWriteFunction([](int descriptor, const void* data, unsigned long size) -> long {
    if (budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    const unsigned long chunk = size < budget ? size : budget;
    budget -= chunk;
    return static_cast<long>(::write(descriptor, data, chunk));
  });
  EXPECT_EQ(storeWeightFile(target.string().c_str(), std::string(100, 'x')), 1);
  EXPECT_EQ(contentOf(target), "previous");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(WeightFileStorage, ReplacesTheFileBehindASymbolicLink) {
#if defined(_WIN32)
  GTEST_SKIP() << "symbolic links need a privilege on Windows that test runs do not have";
#else
  const fs::path real = directory / "real.wts";
  const fs::path link = directory / "link.wts";
  ASSERT_EQ(storeWeightFile(real.string().c_str(), "old"), 0);
  fs::create_symlink(real, link);
  ASSERT_EQ(storeWeightFile(link.string().c_str(), "new"), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contentOf(real), "new");
#endif
}

TEST_F(WeightFileStorage, KeepsThePermissionsOfTheReplacedFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows files carry no POSIX permission bits";
#else
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(storeWeightFile(target.string().c_str(), "a"), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(storeWeightFile(target.string().c_str(), "b"), 0);
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
#endif
}

TEST_F(WeightFileStorage, UnwritableTargetsAnswerOne) {
  const fs::path plain = directory / "plain";
  ASSERT_EQ(storeWeightFile(plain.string().c_str(), "x"), 0);
  const std::string underAFile = (plain / "net.wts").string();  // parent is a regular file
  const std::string missingDirectory = (directory / "no" / "net.wts").string();
  for (const std::string& path :
       {underAFile, missingDirectory, directory.string(), std::string()}) {
    EXPECT_EQ(storeWeightFile(path.c_str(), "x"), 1) << path;
  }
  EXPECT_TRUE(fs::is_directory(directory));
}

#if defined(_WIN32)
TEST_F(WeightFileStorage, DevicesAreWrittenInPlace) {
  // NUL takes the text as it is (renaming over it would fail); Windows has no device that reports
  // a full disk.
  EXPECT_EQ(storeWeightFile("NUL", "x"), 0);
  EXPECT_EQ(storeWeightFile("\\\\.\\NUL", "x"), 0);
}

TEST_F(WeightFileStorage, KeepsTheHiddenAttributeOfTheReplacedFile) {
  const std::string target = (directory / "net.wts").string();
  ASSERT_EQ(storeWeightFile(target.c_str(), "a"), 0);
  ASSERT_NE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_EQ(storeWeightFile(target.c_str(), "b"), 0);
  EXPECT_EQ(contentOf(target), "b");
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(entries(), 1u);
}
#else
TEST_F(WeightFileStorage, DevicesAreWrittenInPlace) {
  EXPECT_EQ(storeWeightFile("/dev/null", "x"), 0);
  EXPECT_EQ(storeWeightFile("/dev/full", "x"), 1);
  struct stat status;
  ASSERT_EQ(::stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}
#endif

TEST_F(WeightFileStorage, UnreadableSourcesAnswerOne) {
  std::string text = "kept";
  EXPECT_EQ(fetchWeightFile((directory / "missing").string().c_str(), text), 1);
  EXPECT_EQ(fetchWeightFile(directory.string().c_str(), text), 1);
  EXPECT_EQ(text, "kept");
}

TEST(WeightFileEnvelope, VersionLineAndLookup) {
  WeightWriter writer;
  writeWeightFileVersion(writer);
  writeSectionHeader(writer, "FullSynapse", "hidden1Synapse").put("3 1 2 3\n");
  EXPECT_EQ(writer.text(), "#VeskWeightFileVersion 243;\n\n#hidden1Synapse FullSynapse\n3 1 2 3\n");
  WeightReader reader(writer.text());
  EXPECT_EQ(readWeightFileVersion(reader), 243);
  ASSERT_TRUE(findSection(reader, "FullSynapse", "hidden1Synapse"));
  int32_t count = 0;
  ASSERT_TRUE(reader.readInt(count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(findSection(reader, "FullSynapse", "outputSynapse"));
}

TEST(WeightFileEnvelope, FirstOccurrenceDecidesAndMissingVersionIs100) {
  const char* text =
      "#inputAxon TanhAxon 1 #inputAxon LaguarreAxon 2 #\tcontrol\r\nDynamicControl 5";
  WeightReader reader(text);
  EXPECT_EQ(readWeightFileVersion(reader), 100);
  EXPECT_FALSE(findSection(reader, "LaguarreAxon", "inputAxon"));
  EXPECT_TRUE(findSection(reader, "DynamicControl", "control"));
  WeightReader truncated("#VeskWeightFileVersion");
  EXPECT_EQ(readWeightFileVersion(truncated), 100);
  WeightReader old("junk #VeskWeightFileVersion 123;");
  EXPECT_EQ(readWeightFileVersion(old), 123);
}

}  // namespace
}  // namespace vesk
