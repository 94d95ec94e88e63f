// Input and output faults through the exported functions: saves that cannot be written (a full
// device, a directory, a parent that is a file, a disk that fills half-way, a failing write)
// answer 1 and leave the previous file as it was; loads of files that are missing, unreadable,
// empty or cut short at any length answer their codes, and the network goes on working. The
// cases fail for root too, which is what CI runs as. The exports and the write seam live in this
// one program, so an injected write failure reaches the saves of the exported functions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "components/TDNNAxon.h"
#include "core/FileReplace.h"
#include "network/NetworkFixtures.h"
#include "network/VeskRecallNetwork.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using fixtures::DataBlock;
using fixtures::Handle;
using fixtures::readText;
using fixtures::ScratchDirectory;
using fixtures::writeText;

// Writes that stop after a budget of bytes, as a disk that fills up does.
thread_local unsigned long writeBudget = 0;
long writeUntilFull(int descriptor, const void* data, unsigned long size) {
  if (writeBudget == 0) {
    errno = ENOSPC;
    return -1;
  }
  const unsigned long chunk = size < writeBudget ? size : writeBudget;
  writeBudget -= chunk;
  return static_cast<long>(::write(descriptor, data, chunk));
}

class WeightFileFaults : public ::testing::Test {
 protected:
  WeightFileFaults() : scratch("faults"), data(30, 0.7) {}
  void TearDown() override { setFileWriteFunction(nullptr); }

  // A trained learning network with both normalizations, saved as the file every case protects.
  void SetUp() override {
    ASSERT_EQ(seedRandom(learner, 3), 0);
    ASSERT_EQ(resetNetwork(learner), 0);
    ASSERT_EQ(
        train(learner, 3, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
        0);
    previous = scratch.file("previous.wts");
    ASSERT_EQ(saveWeights(learner, previous.c_str()), 0);
    previousText = readText(previous);
    ASSERT_GT(previousText.size(), 1000u);
  }

  std::size_t entriesIn(const fs::path& directory) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
  }

  ScratchDirectory scratch;
  DataBlock data;
  Handle learner{VESK_KIND_LEARNING};
  std::string previous, previousText;
};

TEST_F(WeightFileFaults, SavesThatCannotBeWrittenAnswerOneAndKeepThePreviousFile) {
  const std::string plainFile = scratch.file("plain.txt");
  writeText(plainFile, "not a directory");
  const std::string directory = scratch.file("directory");
  fs::create_directories(directory);
  const struct {
    const char* name;
    std::string path;
  } targets[] = {
      {"a full device, written in place", "/dev/full"},
      {"a directory", directory},
      {"a parent that is a regular file", plainFile + "/net.wts"},
      {"a missing parent directory", scratch.file("missing/net.wts")},
      {"an empty path", ""},
  };
  for (const auto& target : targets) {
    for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
      Handle network(kind);
      EXPECT_EQ(saveWeights(network, target.path.c_str()), 1) << target.name;
    }
  }
  // A read-only directory stops every user but root, for whom the parent that is a file stands in.
  if (::geteuid() != 0) {
    const std::string readOnly = scratch.file("read-only");
    fs::create_directories(readOnly);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    Handle network(VESK_KIND_LEARNING);
    EXPECT_EQ(saveWeights(network, (readOnly + "/net.wts").c_str()), 1);
    EXPECT_EQ(entriesIn(readOnly), 0u);
    ::chmod(readOnly.c_str(), 0755);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_directory(directory));
  EXPECT_EQ(entriesIn(directory), 0u);
  EXPECT_EQ(readText(plainFile), "not a directory");
  EXPECT_EQ(readText(previous), previousText);
}

TEST_F(WeightFileFaults, AWriteThatFailsHalfWayKeepsThePreviousFile) {
  // The text is replaced through a temporary file; every budget below the text's size fails.
  // Another network saves over the file: its text differs from the file's.
  Handle other(VESK_KIND_LEARNING);
  ASSERT_EQ(saveWeights(other, scratch.file("other.wts").c_str()), 0);
  const unsigned long size = static_cast<unsigned long>(readText(scratch.file("other.wts")).size());
  fs::remove(scratch.file("other.wts"));
  for (const unsigned long budget : {0ul, 1ul, 4096ul, size / 2, size - 1}) {
    writeBudget = budget;
    setFileWriteFunction(&writeUntilFull);
    EXPECT_EQ(saveWeights(other, previous.c_str()), 1) << budget;
    setFileWriteFunction(nullptr);
    EXPECT_EQ(readText(previous), previousText) << budget;
    EXPECT_EQ(entriesIn(fs::path(previous).parent_path()), 1u) << "a temporary file was left";
  }
  // The best-weights save of training fails the same way: training goes on and answers 2.
  ASSERT_EQ(setBestWeightsPathName(learner, previous.c_str()), 0);
  ASSERT_EQ(setSaveBestWeightsEnabled(learner, 1), 0);
  ASSERT_EQ(setBestCost(learner, 1e9), 0);
  writeBudget = 100;
  setFileWriteFunction(&writeUntilFull);
  EXPECT_EQ(
      train(learner, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
      2);
  setFileWriteFunction(nullptr);
  EXPECT_EQ(readText(previous), previousText);
  int32_t epochs = 0;
  EXPECT_EQ(getNumberOfEpochsTrained(learner, &epochs), 0);
  EXPECT_EQ(epochs, 1);
}

TEST_F(WeightFileFaults, ADiskThatFillsHalfWayKeepsThePreviousFile) {
  // A file size limit stops writes past it for root as well: the write fails with EFBIG once the
  // signal it raises is ignored. It applies to the whole process, so a child runs the save.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(previousText.size() / 2),
                       static_cast<rlim_t>(previousText.size() / 2)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    VeskHandle other = nullptr;
    if (createNetwork(&other, VESK_KIND_LEARNING) != 0) ::_exit(4);
    const int32_t code = saveWeights(other, previous.c_str());
    ::_exit(code == 1 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save in the child did not answer 1";
  EXPECT_EQ(readText(previous), previousText);
  EXPECT_EQ(entriesIn(fs::path(previous).parent_path()), 1u) << "a temporary file was left";
}

TEST_F(WeightFileFaults, LoadsOfUnreadableFilesAnswerTheirCodes) {
  const std::string empty = scratch.file("empty.wts");
  writeText(empty, "");
  const std::string plainFile = scratch.file("plain.txt");
  writeText(plainFile, "x");
  const struct {
    const char* name;
    std::string path;
    int32_t code;
  } sources[] = {
      {"a missing file", scratch.file("missing.wts"), 1},
      {"a directory", scratch.file(""), 1},
      {"a parent that is a regular file", plainFile + "/net.wts", 1},
      {"an empty file", empty, 2},
  };
  const std::vector<double> expected = fixtures::responses(learner, data);
  for (const auto& source : sources) {
    Handle network(VESK_KIND_LEARNING);
    ASSERT_EQ(loadWeights(network, previous.c_str()), 0);
    EXPECT_EQ(loadWeights(network, source.path.c_str()), source.code) << source.name;
    if (source.code == 1) {
      // Nothing was read: the network computes as before.
      Handle reference(VESK_KIND_LEARNING);
      ASSERT_EQ(loadWeights(reference, previous.c_str()), 0);
      EXPECT_EQ(fixtures::responses(network, data), fixtures::responses(reference, data))
          << source.name;
    }
  }
}

// Whether the first length bytes of a file are a whole file still: what is cut off is whitespace,
// the "0" that ends a normalization section (never read), or whole normalization sections (a file
// without them is complete, with the mapping off).
bool stillWhole(const std::string& text, std::size_t length) {
  std::size_t at = length;
  const auto skipSpace = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  const auto startsWith = [&](const char* word) {
    return text.compare(at, std::strlen(word), word) == 0;
  };
  skipSpace();
  if (at == text.size() || startsWith("#inputFile File") || startsWith("#desiredFile File") ||
      startsWith("#inputAxonBackpropGradient Momentum")) {
    return true;
  }
  // The "0" must end a normalization section: the cut lies after that section's last offset.
  const std::size_t header = text.rfind('#', at);
  if (text[at] != '0' || header == std::string::npos ||
      (text.compare(header, 15, "#inputFile File") != 0 &&
       text.compare(header, 17, "#desiredFile File") != 0)) {
    return false;
  }
  ++at;
  skipSpace();
  return at == text.size() || startsWith("#desiredFile File");
}

TEST_F(WeightFileFaults, EveryTruncationLoadsWithACodeAndLeavesAWorkingNetwork) {
  // Each kind reads a file of its own kind, and a recall network a learning network's file too,
  // all of a memory of 2 taps and with both normalization sections, cut at every length. Only a
  // cut that leaves a whole file may load with 0; every other answers 2 or 3, and the network
  // goes on working.
  reinterpret_cast<VeskRecallNetwork*>(static_cast<VeskHandle>(learner))->inputAxon().setTaps(2);
  ASSERT_EQ(
      train(learner, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr),
      0);
  const std::string learningFile = scratch.file("learning.wts");
  ASSERT_EQ(saveWeights(learner, learningFile.c_str()), 0);
  Handle recallWriter(VESK_KIND_RECALL);
  const std::string recallFile = scratch.file("recall.wts");
  ASSERT_EQ(loadWeights(recallWriter, learningFile.c_str()), 0);
  ASSERT_EQ(saveWeights(recallWriter, recallFile.c_str()), 0);
  const struct {
    int32_t kind;
    std::string file;
  } kinds[] = {{VESK_KIND_RECALL, recallFile},
               {VESK_KIND_LEARNING, learningFile},
               {VESK_KIND_RECALL, learningFile}};
  const DataBlock probe(2, 0.1);
  // Thousands of short files: on a memory file system when there is one.
  const std::string cut = fs::is_directory("/dev/shm")
                              ? "/dev/shm/vesk-cut-" + std::to_string(::getpid()) + ".wts"
                              : scratch.file("cut.wts");
  for (const auto& k : kinds) {
    const std::string text = readText(k.file);
    ASSERT_NE(text.find("#desiredFile File"), std::string::npos);
    Handle reference(k.kind);
    ASSERT_EQ(loadWeights(reference, k.file.c_str()), 0);
    const std::vector<double> expected = fixtures::responses(reference, probe);
    Handle network(k.kind);
    std::size_t accepted = 0;
    std::size_t tried = 0;
    for (std::size_t length = 0; length <= text.size(); ++length) {
      // Every token boundary, every length near a header and every seventh inside the numbers.
      const bool boundary = length == 0 || length == text.size() ||
                            std::isspace(static_cast<unsigned char>(text[length - 1])) ||
                            std::isspace(static_cast<unsigned char>(text[length]));
      const std::size_t header = text.rfind('#', length);
      const bool nearHeader = header != std::string::npos && length - header < 48;
      if (!boundary && !nearHeader && length % 7 != 0) continue;
      ++tried;
      writeText(cut, text.substr(0, length));
      ::testing::internal::CaptureStderr();
      const int32_t code = loadWeights(network, cut.c_str());
      ::testing::internal::GetCapturedStderr();
      const std::string at = "kind " + std::to_string(k.kind) + " reading " + k.file + " cut at " +
                             std::to_string(length);
      if (stillWhole(text, length)) {
        ASSERT_TRUE(code == 0 || code == 2 || code == 3) << at << ": " << code;
      } else {
        ASSERT_TRUE(code == 2 || code == 3) << at << ": " << code;
      }
      accepted += code == 0 ? 1 : 0;
      std::vector<double> outputs(static_cast<std::size_t>(probe.rows));
      ASSERT_EQ(getResponse(network, probe.rows, probe.inputs.data(), outputs.data()), 0) << at;
      // The whole file afterwards makes it the network that wrote the file again.
      ASSERT_EQ(loadWeights(network, k.file.c_str()), 0) << at;
      ASSERT_EQ(fixtures::responses(network, probe), expected) << at;
    }
    // The whole file, less its last line feed, or less its final "0" line too.
    EXPECT_GE(accepted, 3u) << k.file;
    std::printf("kind %d reading %s (%zu bytes): %zu of %zu cuts accepted\n", k.kind,
                k.file.c_str(), text.size(), accepted, tried);
  }
  fs::remove(cut);
}

// A child trains with best-weights saving, one epoch per call so that every call saves, and is
// killed with SIGKILL at a random moment; many times over. Afterwards the best-weights file is
// either absent (killed before the first save finished) or a complete file that loads. Every
// other round the child writes through named temporary files, as systems without unnamed ones
// do: a kill in the middle of such a save leaves its temporary beside the target, and the next
// save of the target removes it. Unnamed temporaries (Linux) leave nothing. Once a save has run
// to its end, no temporary is left.
TEST(WeightFileKills, AKilledSaveLeavesTheFileAbsentOrComplete) {
  const char* requested = std::getenv("VESK_KILL_ROUNDS");
  const int rounds = requested != nullptr ? std::atoi(requested) : 150;
  ScratchDirectory scratch("kills");
  const std::string best = scratch.file("best.wts");
  const fs::path directory = fs::path(best).parent_path();
  const DataBlock data(20, 0.4);
  // The kills fall within twice the time a network takes to start and save once on this machine
  // (at least 40 ms), so that some come before the first save and some after: under an emulator
  // or on a busy machine a save takes many times as long as natively.
  const auto began = std::chrono::steady_clock::now();
  {
    Handle timed(VESK_KIND_LEARNING);
    setBestWeightsPathName(timed, best.c_str());
    setSaveBestWeightsEnabled(timed, 1);
    setBestCost(timed, 1e9);
    train(timed, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
  }
  fs::remove(best);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - began)
                        .count();
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMicroseconds(
      0, static_cast<int>(std::min<long long>(std::max<long long>(40000, 2 * took), 2000000)));
  int absent = 0, complete = 0;
  // Per kind of temporary: the rounds after which temporaries were found, and the most found.
  int roundsWithTemporaries[2] = {0, 0};
  std::size_t mostTemporaries[2] = {0, 0};
  const auto temporaries = [&directory, &best] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path() != fs::path(best)) ++count;
    }
    return count;
  };
  for (int round = 0; round < rounds; ++round) {
    // Now and then the file starts absent again, so kills before the first save are seen too.
    if (round % 10 == 0) fs::remove(best);
    const int named = round % 2;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      setUnnamedTemporaries(named == 0);
      VeskHandle net = nullptr;
      if (createNetwork(&net, VESK_KIND_LEARNING) != 0) ::_exit(2);
      setBestWeightsPathName(net, best.c_str());
      setSaveBestWeightsEnabled(net, 1);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      for (;;) {
        setBestCost(net, 1e9);  // every call's epoch is a new best
        train(net, 1, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    // Temporaries are left for the next round's saves to find.
    const std::size_t left = temporaries();
    roundsWithTemporaries[named] += left > 0 ? 1 : 0;
    mostTemporaries[named] = std::max(mostTemporaries[named], left);
    if (!fs::exists(best)) {
      ++absent;
      continue;
    }
    const std::string text = readText(best);
    ASSERT_EQ(text.rfind("#VeskWeightFileVersion 243;\n", 0), 0u) << "round " << round;
    ASSERT_NE(text.find("#desiredFile File\n1\n"), std::string::npos) << "round " << round;
    ASSERT_EQ(text.substr(text.size() - 2), "0\n") << "round " << round;
    Handle reader(VESK_KIND_LEARNING);
    ASSERT_EQ(loadWeights(reader, best.c_str()), 0) << "round " << round;
    ++complete;
  }
  Handle last(VESK_KIND_LEARNING);
  ASSERT_EQ(saveWeights(last, best.c_str()), 0);
  std::printf(
      "%d kills: %d left no file, %d a complete file; temporaries were found after %d of the "
      "kills with unnamed temporaries (at most %zu) and %d of those with named ones (at most "
      "%zu); %zu after the last save\n",
      rounds, absent, complete, roundsWithTemporaries[0], mostTemporaries[0],
      roundsWithTemporaries[1], mostTemporaries[1], temporaries());
  EXPECT_EQ(absent + complete, rounds);
  EXPECT_GT(complete, 0);
  EXPECT_EQ(temporaries(), 0u);
}

}  // namespace
}  // namespace vesk
