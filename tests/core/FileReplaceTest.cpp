#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <csignal>
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FileReplace.h"
#include "core/FileReplaceShared.h"
#include "support/ScratchDirectory.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

using vesk::testing::contentOf;

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override { directory = vesk::testing::makeScratchDirectory("vesk-storage"); }
  void TearDown() override {
    setFileWriteFunction(nullptr);
    fs::remove_all(directory);
  }
  // Only the target may remain in the directory: no temporary file is left behind.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
  }
  fs::path directory;
};

TEST_F(FileReplace, ReplacesAndReadsBack) {
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(replaceFile(target.string().c_str(), "first"), 0);
  ASSERT_EQ(replaceFile(target.string().c_str(), "second version"), 0);
  std::string text;
  ASSERT_EQ(readWholeFile(target.string().c_str(), text), 0);
  EXPECT_EQ(text, "second version");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileReplace, FailedWriteHalfWayKeepsThePreviousFile) {
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(replaceFile(target.string().c_str(), "previous"), 0);
  // The disk fills after 10 bytes.
  static thread_local unsigned long budget;
  budget = 10;
  setFileWriteFunction([](int descriptor, const void* data, unsigned long size) -> long {
    if (budget == 0) {
      errno = ENOSPC;
      return -1;
    }
    const unsigned long chunk = size < budget ? size : budget;
    budget -= chunk;
    return static_cast<long>(::write(descriptor, data, chunk));
  });
  EXPECT_EQ(replaceFile(target.string().c_str(), std::string(100, 'x')), 1);
  EXPECT_EQ(contentOf(target), "previous");
  EXPECT_EQ(entries(), 1u);
}

// The temporaries that exist while a save writes, seen from its write, which then saves the same
// target once more.
fs::path watchedTarget;
std::vector<std::string> temporariesSeen;
int32_t nestedResult = -1;
long writeAndLook(int descriptor, const void* data, unsigned long size) {
  for (const auto& entry : fs::directory_iterator(watchedTarget.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') temporariesSeen.push_back(name);
  }
  setFileWriteFunction(nullptr);
  nestedResult = replaceFile(watchedTarget.string().c_str(), "nested");
#if defined(_WIN32)
  return static_cast<long>(::_write(descriptor, data, static_cast<unsigned>(size)));
#else
  return static_cast<long>(::write(descriptor, data, size));
#endif
}

TEST_F(FileReplace, ASaveRemovesTheTemporariesThatSavesOfItsTargetLeft) {
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(replaceFile(target.string().c_str(), "old"), 0);
  // A named temporary shows what the temporaries of this target are called. The save that
  // starts while it is being written leaves it alone.
  setUnnamedTemporaries(false);
  watchedTarget = target;
  temporariesSeen.clear();
  setFileWriteFunction(&writeAndLook);
  ASSERT_EQ(replaceFile(target.string().c_str(), "old"), 0);
  setUnnamedTemporaries(true);
  EXPECT_EQ(nestedResult, 0);
  EXPECT_EQ(contentOf(target), "old");
  ASSERT_EQ(temporariesSeen.size(), 1u);
  const std::string seen = temporariesSeen[0];
  ASSERT_EQ(seen.size(), 23u);
  EXPECT_EQ(seen.rfind(".vesk-", 0), 0u);
  EXPECT_EQ(entries(), 1u);

  // What killed saves of this target and of another one left behind.
  const std::string abandoned = seen.substr(0, 15) + "00000000";
  const std::string otherTarget =
      std::string(".vesk-") + (seen[6] == '0' ? '1' : '0') + seen.substr(7, 8) + "00000000";
  for (const std::string& name : {abandoned, otherTarget}) {
    std::ofstream(directory / name, std::ios::binary) << "half a file";
  }
  ASSERT_EQ(replaceFile(target.string().c_str(), "new"), 0);
  EXPECT_EQ(contentOf(target), "new");
  EXPECT_FALSE(fs::exists(directory / abandoned));
  EXPECT_TRUE(fs::exists(directory / otherTarget));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(FileReplace, ReplacesTheFileBehindASymbolicLink) {
#if defined(_WIN32)
  GTEST_SKIP() << "symbolic links need a privilege on Windows that test runs do not have";
#else
  const fs::path real = directory / "real.wts";
  const fs::path link = directory / "link.wts";
  ASSERT_EQ(replaceFile(real.string().c_str(), "old"), 0);
  fs::create_symlink(real, link);
  ASSERT_EQ(replaceFile(link.string().c_str(), "new"), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contentOf(real), "new");
#endif
}

TEST_F(FileReplace, KeepsThePermissionsOfTheReplacedFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows files carry no POSIX permission bits";
#else
  const fs::path target = directory / "net.wts";
  ASSERT_EQ(replaceFile(target.string().c_str(), "a"), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(replaceFile(target.string().c_str(), "b"), 0);
  struct stat status;
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
#endif
}

TEST_F(FileReplace, UnwritableTargetsAnswerOne) {
  const fs::path plain = directory / "plain";
  ASSERT_EQ(replaceFile(plain.string().c_str(), "x"), 0);
  const std::string underAFile = (plain / "net.wts").string();  // parent is a regular file
  const std::string missingDirectory = (directory / "no" / "net.wts").string();
  for (const std::string& path :
       {underAFile, missingDirectory, directory.string(), std::string()}) {
    EXPECT_EQ(replaceFile(path.c_str(), "x"), 1) << path;
  }
  EXPECT_TRUE(fs::is_directory(directory));
}

#if defined(_WIN32)
TEST_F(FileReplace, DevicesAreWrittenInPlace) {
  // NUL takes the text as it is (renaming over it would fail); Windows has no device that reports
  // a full disk.
  EXPECT_EQ(replaceFile("NUL", "x"), 0);
  EXPECT_EQ(replaceFile("\\\\.\\NUL", "x"), 0);
}

TEST_F(FileReplace, KeepsTheHiddenAttributeOfTheReplacedFile) {
  const std::string target = (directory / "net.wts").string();
  ASSERT_EQ(replaceFile(target.c_str(), "a"), 0);
  ASSERT_NE(::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_EQ(replaceFile(target.c_str(), "b"), 0);
  EXPECT_EQ(contentOf(target), "b");
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(FileReplace, AFileWithASecondHardLinkIsWrittenInPlace) {
  const std::string target = (directory / "net.wts").string();
  const std::string other = (directory / "other.wts").string();
  ASSERT_EQ(replaceFile(target.c_str(), "old"), 0);
  ASSERT_NE(::CreateHardLinkA(other.c_str(), target.c_str(), nullptr), 0);
  ASSERT_EQ(replaceFile(target.c_str(), "new"), 0);
  EXPECT_EQ(contentOf(target), "new");
  EXPECT_EQ(contentOf(other), "new");
  EXPECT_EQ(entries(), 2u);
}
#else
TEST_F(FileReplace, DevicesAreWrittenInPlace) {
  EXPECT_EQ(replaceFile("/dev/null", "x"), 0);
  EXPECT_EQ(replaceFile("/dev/full", "x"), 1);
  struct stat status;
  ASSERT_EQ(::stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}
#endif

#if !defined(_WIN32)
// The user a case runs its save as: root saves as nobody, so that directory and file permissions
// stop it as they stop every other user; anyone else saves as themselves.
constexpr uid_t kNobody = 65534;
bool runningAsRoot() { return ::geteuid() == 0; }

// replaceFile in a child that runs as nobody when the test runs as root.
int32_t storeAsAnotherUser(const std::string& path, const std::string& text) {
  if (!runningAsRoot()) return replaceFile(path.c_str(), text);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(100);
    }
    ::_exit(replaceFile(path.c_str(), text));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string makeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// The inode of the file a path resolves to; 0 when there is none.
ino_t inodeOf(const fs::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Names beginning with '.': the temporaries of a save, and nothing else in these directories.
std::size_t temporariesIn(const fs::path& directory) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string()[0] == '.') ++count;
  }
  return count;
}

// What a save does to the file it lands in.
enum class Outcome {
  kReplaced,   // a new file takes the old one's place
  kInPlace,    // the same file holds the new text
  kCreated,    // there was no file
  kUntouched,  // the save answers 1 and the file keeps its text
};

TEST_F(FileReplace, ReplacesAtomicallyOnlyWhereNothingElseChanges) {
  struct Case {
    const char* name;
    // Makes the files of the case in its own directory; returns the path to save to.
    std::string (*prepare)(const fs::path& directory);
    // The file the save must land in (through links, say).
    std::string landsIn;
    Outcome outcome;
    bool asAnotherUser;
    // Further checks, after the save.
    void (*check)(const fs::path& directory);
  };
  const Case cases[] = {
      {"a plain file", [](const fs::path& d) { return makeFile(d / "net.wts", "old"); }, "net.wts",
       Outcome::kReplaced, false, nullptr},
      {"a new file", [](const fs::path& d) { return (d / "net.wts").string(); }, "net.wts",
       Outcome::kCreated, false, nullptr},
      {"a name of 250 bytes",
       [](const fs::path& d) { return makeFile(d / std::string(250, 'n'), "old"); },
       std::string(250, 'n'), Outcome::kReplaced, false, nullptr},
      {"a new file with a name of 255 bytes",
       [](const fs::path& d) { return (d / std::string(255, 'm')).string(); },
       std::string(255, 'm'), Outcome::kCreated, false, nullptr},
      {"a writable file in a directory that cannot be written",
       [](const fs::path& d) {
         fs::create_directory(d / "locked");
         const std::string path = makeFile(d / "locked" / "net.wts", "old");
         ::chmod(path.c_str(), 0666);
         ::chmod((d / "locked").c_str(), 0555);
         return path;
       },
       "locked/net.wts", Outcome::kInPlace, true,
       [](const fs::path& d) {
         EXPECT_EQ(temporariesIn(d / "locked"), 0u);
         ::chmod((d / "locked").c_str(), 0755);
       }},
      {"a file that cannot be opened for writing, in a writable directory",
       [](const fs::path& d) {
         const std::string path = makeFile(d / "net.wts", "old");
         ::chmod(path.c_str(), 0444);
         ::chmod(d.c_str(), 0777);
         return path;
       },
       "net.wts", Outcome::kUntouched, true, nullptr},
      {"a file with a second hard link",
       [](const fs::path& d) {
         const std::string path = makeFile(d / "net.wts", "old");
         fs::create_hard_link(path, d / "other.wts");
         return path;
       },
       "net.wts", Outcome::kInPlace, false,
       [](const fs::path& d) {
         EXPECT_EQ(contentOf(d / "other.wts"), "new");
         EXPECT_EQ(fs::hard_link_count(d / "net.wts"), 2u);
       }},
      {"a symbolic link that leads nowhere",
       [](const fs::path& d) {
         fs::create_symlink("missing.wts", d / "link.wts");
         return (d / "link.wts").string();
       },
       "missing.wts", Outcome::kCreated, false,
       [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "link.wts")); }},
      {"a symbolic link to a file",
       [](const fs::path& d) {
         makeFile(d / "real.wts", "old");
         fs::create_symlink("real.wts", d / "link.wts");
         return (d / "link.wts").string();
       },
       "real.wts", Outcome::kReplaced, false,
       [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "link.wts")); }},
      {"a file with permissions 0604",
       [](const fs::path& d) {
         const std::string path = makeFile(d / "net.wts", "old");
         ::chmod(path.c_str(), 0604);
         return path;
       },
       "net.wts", Outcome::kReplaced, false,
       [](const fs::path& d) {
         struct stat status;
         ASSERT_EQ(::stat((d / "net.wts").c_str(), &status), 0);
         EXPECT_EQ(status.st_mode & 07777, 0604u);
       }},
  };
  // Nobody must reach the case directories.
  ::chmod(directory.c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = directory / "case";
    fs::remove_all(d);
    fs::create_directory(d);
    ::chmod(d.c_str(), 0755);
    const std::string path = c.prepare(d);
    const ino_t before = inodeOf(d / c.landsIn);
    const int32_t code =
        c.asAnotherUser ? storeAsAnotherUser(path, "new") : replaceFile(path.c_str(), "new");
    const ino_t after = inodeOf(d / c.landsIn);
    EXPECT_EQ(code, c.outcome == Outcome::kUntouched ? 1 : 0);
    EXPECT_EQ(contentOf(d / c.landsIn), c.outcome == Outcome::kUntouched ? "old" : "new");
    switch (c.outcome) {
      case Outcome::kReplaced:
        EXPECT_NE(after, before);
        break;
      case Outcome::kInPlace:
      case Outcome::kUntouched:
        EXPECT_EQ(after, before);
        break;
      case Outcome::kCreated:
        EXPECT_EQ(before, 0u);
        break;
    }
    EXPECT_EQ(temporariesIn(d), 0u);
    if (c.check != nullptr) c.check(d);
    ::chmod(d.c_str(), 0755);
  }
}

TEST_F(FileReplace, RootSavingOverAnotherUsersFileKeepsItsOwner) {
  if (!runningAsRoot()) GTEST_SKIP() << "only root can make a file that another user owns";
  const std::string path = makeFile(directory / "net.wts", "old");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const ino_t before = inodeOf(path);
  ASSERT_EQ(replaceFile(path.c_str(), "new"), 0);
  struct stat status;
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_gid, kNobody);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_NE(status.st_ino, before) << "the file was replaced atomically";
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_EQ(entries(), 1u);
}

// A save that dies in the middle of writing, in a child process: the write seam writes the text
// and ends the process, as a kill would.
long writeAndDie(int descriptor, const void* data, unsigned long size) {
  if (::write(descriptor, data, size) < 0) ::_exit(3);
  ::_exit(0);
}

// Whether the directory takes files without a name; saves fall back to named temporaries where
// it does not.
bool takesUnnamedFiles(const fs::path& directory) {
#if defined(O_TMPFILE)
  const int file = ::open(directory.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (file < 0) return false;
  ::close(file);
  return true;
#else
  (void)directory;
  return false;
#endif
}

TEST_F(FileReplace, TemporariesOfKilledSavesAreGoneAfterTheNextSave) {
  const std::string other = makeFile(directory / "other.wts", "other");
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    const std::string target = makeFile(directory / "net.wts", "old");
    for (const std::string& path : {target, other}) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        setUnnamedTemporaries(unnamed);
        setFileWriteFunction(&writeAndDie);
        replaceFile(path.c_str(), "half");
        ::_exit(4);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(contentOf(target), "old");
    // A file without a name leaves nothing; a named one stays until a save of its own target.
    const std::size_t left = unnamed && takesUnnamedFiles(directory) ? 0 : 1;
    EXPECT_EQ(temporariesIn(directory), 2 * left);
    ASSERT_EQ(replaceFile(target.c_str(), "new"), 0);
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(temporariesIn(directory), left);
    ASSERT_EQ(replaceFile(other.c_str(), "other"), 0);
    EXPECT_EQ(temporariesIn(directory), 0u);
  }
}

// A child whose save waits in the middle of its write until the test lets it go on.
int toTest[2];
int toChild[2];
long writeAndWait(int descriptor, const void* data, unsigned long size) {
  const long written = static_cast<long>(::write(descriptor, data, size));
  char byte = 1;
  if (::write(toTest[1], &byte, 1) != 1 || ::read(toChild[0], &byte, 1) != 1) ::_exit(3);
  return written;
}

TEST_F(FileReplace, ASaveInProgressKeepsItsTemporary) {
  const std::string target = makeFile(directory / "net.wts", "old");
  ASSERT_EQ(::pipe(toTest), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setUnnamedTemporaries(false);
    setFileWriteFunction(&writeAndWait);
    ::_exit(replaceFile(target.c_str(), "from the child"));
  }
  char byte = 0;
  ASSERT_EQ(::read(toTest[0], &byte, 1), 1);
  // The child's temporary holds its text, unrenamed: another save of the target leaves it.
  EXPECT_EQ(replaceFile(target.c_str(), "from the test"), 0);
  EXPECT_EQ(contentOf(target), "from the test");
  EXPECT_EQ(temporariesIn(directory), 1u);
  ASSERT_EQ(::write(toChild[1], &byte, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(contentOf(target), "from the child");
  EXPECT_EQ(temporariesIn(directory), 0u);
  for (int* pipe : {toTest, toChild}) {
    ::close(pipe[0]);
    ::close(pipe[1]);
  }
}

// ---- What a save must never do, and what it must keep, case by case ------------------------

// Whether the system refuses to follow, in a world-writable sticky directory, a link that neither
// the follower nor the directory's owner owns (Linux: fs.protected_symlinks).
bool linksAreProtected() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  return (setting >> value) && value != 0;
}

// Whether files in directory take user attributes and POSIX ACLs.
bool takesAttributes(const fs::path& directory) {
  const fs::path probe = directory / "probe";
  std::ofstream(probe) << "probe";
  const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return ok;
}

// A POSIX ACL as the system stores it (version 2, then tag, permissions and id per entry, in
// tag order): the owner, nobody and the owning group with the given bits, a mask and others.
std::string aclBlob(uint16_t owner, uint16_t nobody, uint16_t group, uint16_t other) {
  std::string blob;
  auto put = [&blob](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  const uint32_t undefined = 0xffffffffu;
  const uint32_t entries[][3] = {{0x01, owner, undefined},
                                 {0x02, nobody, kNobody},
                                 {0x04, group, undefined},
                                 {0x10, static_cast<uint32_t>(nobody | group), undefined},
                                 {0x20, other, undefined}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return blob;
}

std::string attribute(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(length));
}

// Runs action in a child process as nobody; true when it succeeded.
bool asNobody(void (*action)(const fs::path&), const fs::path& directory) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(100);
    }
    action(directory);
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long writeHalfAndGetKilled(int descriptor, const void* data, unsigned long size) {
  if (::write(descriptor, data, size / 2) < 0) ::_exit(3);
  ::raise(SIGKILL);
  return -1;
}

// How a case's save runs: in the test, or in a child that runs out of disk or is killed.
enum class Save { kHere, kFullDisk, kFullDiskNamed, kKilled };
constexpr int32_t kKilledCode = -9;

int32_t runSave(Save save, const std::string& path, const std::string& text) {
  if (save == Save::kHere) return replaceFile(path.c_str(), text);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (save == Save::kKilled) {
      setFileWriteFunction(&writeHalfAndGetKilled);
    } else {
      // A file size limit stands in for a full disk: 16 bytes and no more.
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {16, 16};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
      setUnnamedTemporaries(save != Save::kFullDiskNamed);
    }
    ::_exit(replaceFile(path.c_str(), text));
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

enum class Needs { kNothing, kUnnamedFiles, kRoot, kRootAndProtectedLinks, kAttributes };

struct SafetyCase {
  const char* name;
  Needs needs;
  // Makes the case's files in d (mode 1777, as /tmp is); returns the path to save to.
  std::string (*prepare)(const fs::path& d);
  Save save;
  int32_t code;
  // What must hold afterwards.
  void (*check)(const fs::path& d);
};

const SafetyCase kSafetyCases[] = {
    {"LinkPlantedByAnotherUserInAStickyDirectory", Needs::kRootAndProtectedLinks,
     [](const fs::path& d) {
       makeFile(d.parent_path() / "victim", "precious");
       EXPECT_TRUE(asNobody(
           [](const fs::path& sticky) {
             if (::symlink((sticky.parent_path() / "victim").c_str(),
                           (sticky / "net.wts").c_str())) {
               ::_exit(1);
             }
           },
           d));
       return (d / "net.wts").string();
     },
     Save::kHere, 1,
     [](const fs::path& d) {
       EXPECT_EQ(contentOf(d.parent_path() / "victim"), "precious");
       EXPECT_TRUE(fs::is_symlink(d / "net.wts"));
     }},
    {"AnotherUsersFileThatLooksLikeATemporaryOfTheTarget", Needs::kRoot,
     [](const fs::path& d) {
       EXPECT_TRUE(asNobody(
           [](const fs::path& sticky) {
             filereplace::TemporaryName name;
             filereplace::makeTemporaryName(name, filereplace::nameHash("net.wts"), 0x1234abcdu);
             std::ofstream(sticky / name) << "theirs";
           },
           d));
       return makeFile(d / "net.wts", "old");
     },
     Save::kHere, 0,
     [](const fs::path& d) {
       EXPECT_EQ(contentOf(d / "net.wts"), "new");
       filereplace::TemporaryName name;
       filereplace::makeTemporaryName(name, filereplace::nameHash("net.wts"), 0x1234abcdu);
       EXPECT_EQ(contentOf(d / name), "theirs");
     }},
    {"AnotherUsers0640File", Needs::kRoot,
     [](const fs::path& d) {
       const std::string path = makeFile(d / "net.wts", "old");
       EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
       EXPECT_EQ(::chmod(path.c_str(), 0640), 0);
       return path;
     },
     Save::kHere, 0,
     [](const fs::path& d) {
       struct stat status;
       ASSERT_EQ(::stat((d / "net.wts").c_str(), &status), 0);
       EXPECT_EQ(status.st_uid, kNobody);
       EXPECT_EQ(status.st_gid, kNobody);
       EXPECT_EQ(status.st_mode & 07777, 0640u);
       EXPECT_EQ(contentOf(d / "net.wts"), "new");
     }},
    {"ExtendedAttributeAndAcl", Needs::kAttributes,
     [](const fs::path& d) {
       const std::string path = makeFile(d / "net.wts", "old");
       const std::string acl = aclBlob(6, 4, 4, 0);
       EXPECT_EQ(::setxattr(path.c_str(), "user.origin", "station 7", 9, 0), 0);
       EXPECT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
       return path;
     },
     Save::kHere, 0,
     [](const fs::path& d) {
       EXPECT_EQ(contentOf(d / "net.wts"), "new");
       EXPECT_EQ(attribute(d / "net.wts", "user.origin"), "station 7");
       EXPECT_EQ(attribute(d / "net.wts", "system.posix_acl_access"), aclBlob(6, 4, 4, 0));
       struct stat status;
       ASSERT_EQ(::stat((d / "net.wts").c_str(), &status), 0);
       EXPECT_EQ(status.st_mode & 07777, 0640u);  // the group bits are the ACL's mask
     }},
    {"NoAclFromTheDirectorysDefault", Needs::kAttributes,
     [](const fs::path& d) {
       const std::string path = makeFile(d / "net.wts", "old");
       ::chmod(path.c_str(), 0644);
       const std::string acl = aclBlob(7, 7, 5, 5);
       EXPECT_EQ(::setxattr(d.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
       return path;
     },
     Save::kHere, 0,
     [](const fs::path& d) {
       EXPECT_EQ(contentOf(d / "net.wts"), "new");
       EXPECT_EQ(attribute(d / "net.wts", "system.posix_acl_access"), "(none)");
       struct stat status;
       ASSERT_EQ(::stat((d / "net.wts").c_str(), &status), 0);
       EXPECT_EQ(status.st_mode & 07777, 0644u);
     }},
    {"FullDisk", Needs::kNothing, [](const fs::path& d) { return makeFile(d / "net.wts", "old"); },
     Save::kFullDisk, 1, [](const fs::path& d) { EXPECT_EQ(contentOf(d / "net.wts"), "old"); }},
    {"FullDiskWithNamedTemporaries", Needs::kNothing,
     [](const fs::path& d) { return makeFile(d / "net.wts", "old"); }, Save::kFullDiskNamed, 1,
     [](const fs::path& d) { EXPECT_EQ(contentOf(d / "net.wts"), "old"); }},
    {"FullDiskForANewFile", Needs::kNothing,
     [](const fs::path& d) { return (d / "net.wts").string(); }, Save::kFullDisk, 1,
     [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "net.wts")); }},
    {"KilledWhileWriting", Needs::kUnnamedFiles,
     [](const fs::path& d) { return makeFile(d / "net.wts", "old"); }, Save::kKilled, kKilledCode,
     [](const fs::path& d) { EXPECT_EQ(contentOf(d / "net.wts"), "old"); }},
    {"KilledWhileWritingANewFile", Needs::kUnnamedFiles,
     [](const fs::path& d) { return (d / "net.wts").string(); }, Save::kKilled, kKilledCode,
     [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "net.wts")); }},
};

// Test names and failure messages show a case by its name.
void PrintTo(const SafetyCase& c, std::ostream* out) { *out << c.name; }

class FileReplaceSafety : public FileReplace, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(FileReplaceSafety, KeepsTheFileAndLeavesNoTemporary) {
  const SafetyCase& c = GetParam();
  const bool root = runningAsRoot();
  if ((c.needs == Needs::kRoot || c.needs == Needs::kRootAndProtectedLinks) && !root) {
    GTEST_SKIP() << "needs root, to act as another user and to give files away";
  }
  if (c.needs == Needs::kRootAndProtectedLinks && !linksAreProtected()) {
    GTEST_SKIP() << "fs.protected_symlinks is 0 here: the system follows any link in a sticky "
                    "directory, as configured";
  }
  if (c.needs == Needs::kUnnamedFiles && !takesUnnamedFiles(directory)) {
    GTEST_SKIP() << "this file system has no unnamed files";
  }
  if (c.needs == Needs::kAttributes && !takesAttributes(directory)) {
    GTEST_SKIP() << "this file system takes no user attributes or ACLs";
  }
  // A shared directory, as /tmp is, inside one that nobody may search.
  ::chmod(directory.c_str(), 0755);
  const fs::path d = directory / "shared";
  fs::create_directory(d);
  ASSERT_EQ(::chmod(d.c_str(), 01777), 0);
  const std::string path = c.prepare(d);
  const std::size_t temporariesBefore = temporariesIn(d);
  EXPECT_EQ(runSave(c.save, path, c.code == 0 ? "new" : std::string(100, 'x')), c.code);
  EXPECT_EQ(temporariesIn(d), temporariesBefore);
  c.check(d);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileReplaceSafety, ::testing::ValuesIn(kSafetyCases),
                         [](const ::testing::TestParamInfo<SafetyCase>& row) {
                           return std::string(row.param.name);
                         });

#endif

TEST_F(FileReplace, UnreadableSourcesAnswerOne) {
  std::string text = "kept";
  EXPECT_EQ(readWholeFile((directory / "missing").string().c_str(), text), 1);
  EXPECT_EQ(readWholeFile(directory.string().c_str(), text), 1);
  EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace vesk
