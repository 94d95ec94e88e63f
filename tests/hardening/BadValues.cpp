// Bad values through the exported functions, one table: NaN and infinities in inputs and in
// desired values, a NaN dither or tolerance, no rows, negative rows or epochs, a huge epoch count,
// a path of 300 characters. Each row states the code the call answers and what the network does;
// afterwards the same handle must train and recall a clean block correctly: finite costs and
// outputs, and a saved file that reproduces the handle's responses in a fresh network.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "network/NetworkFixtures.h"

namespace vesk {
namespace {

using fixtures::DataBlock;
using fixtures::Handle;
using fixtures::ScratchDirectory;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool allFinite(const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Every weight of the forward chain, as the saved file holds them: all finite?
bool weightsFinite(VeskHandle net, const ScratchDirectory& scratch) {
  const std::string path = scratch.file("weights.wts");
  if (saveWeights(net, path.c_str()) != 0) return false;
  const std::string text = fixtures::readText(path);
  const std::size_t end = text.find("#control");
  return text.find("nan") >= end && text.find("inf") >= end;
}

// The weight sections from the first synapse to the output axon, as saved.
std::string forwardWeights(VeskHandle net, const ScratchDirectory& scratch) {
  const std::string path = scratch.file("forward.wts");
  if (saveWeights(net, path.c_str()) != 0) return "";
  const std::string text = fixtures::readText(path);
  const std::size_t begin = text.find("#hidden1Synapse");
  return text.substr(begin, text.find("#control") - begin);
}

// A block with one value replaced.
std::vector<double> withValue(std::vector<double> block, std::size_t at, double value) {
  block[at] = value;
  return block;
}

struct Context {
  VeskHandle net;
  const DataBlock& data;
  const ScratchDirectory& scratch;
};

struct Row {
  const char* name;
  int32_t expected;
  std::function<int32_t(Context&)> call;
  // What the network does, checked after the call; empty when the code says it all.
  std::function<void(Context&)> effect;
  // A learning network costs its recall sweeps too, and their sums enter the next training
  // epoch's cost: a NaN output of the call makes the first cost of the clean training NaN.
  bool firstCostCarriesTheCall = false;
};

std::vector<double> recall(VeskHandle net, const std::vector<double>& inputs, int rows) {
  std::vector<double> out(static_cast<std::size_t>(rows));
  EXPECT_EQ(getResponse(net, rows, inputs.data(), out.data()), 0);
  return out;
}

// A fresh network with a fixed seed and no normalization: the reference the rows compare with.
void prepare(VeskHandle net) {
  seedRandom(net, 21);
  resetNetwork(net);
}

// Responses of a block whose row 2, channel 3 is bad, against the same block with 0 there: the
// bad exemplar may answer anything, every other exemplar answers exactly as the clean block's.
void laterOutputsAsIfTheValueWereZero(Context& c, double bad) {
  const std::vector<double> badBlock = withValue(c.data.inputs, 2 * 44 + 3, bad);
  const std::vector<double> zeroBlock = withValue(c.data.inputs, 2 * 44 + 3, 0.0);
  Handle reference(VESK_KIND_LEARNING);
  prepare(reference);
  prepare(c.net);
  const std::vector<double> got = recall(c.net, badBlock, c.data.rows);
  const std::vector<double> want = recall(reference, zeroBlock, c.data.rows);
  for (int r = 0; r < c.data.rows; ++r) {
    if (r == 2) continue;
    EXPECT_EQ(got[static_cast<std::size_t>(r)], want[static_cast<std::size_t>(r)]) << "row " << r;
  }
  // A second pass over the clean block: the memory kept nothing of the bad value.
  EXPECT_EQ(recall(c.net, c.data.inputs, c.data.rows),
            recall(reference, c.data.inputs, c.data.rows));
}

int32_t responseWith(Context& c, double bad) {
  const std::vector<double> block = withValue(c.data.inputs, 2 * 44 + 3, bad);
  std::vector<double> out(static_cast<std::size_t>(c.data.rows));
  return getResponse(c.net, c.data.rows, block.data(), out.data());
}

std::vector<double> costs(VeskHandle net) {
  int32_t epochs = 0;
  getNumberOfEpochsTrained(net, &epochs);
  std::vector<double> history(static_cast<std::size_t>(epochs));
  if (epochs > 0) getCostData(net, history.data());
  return history;
}

// Training of 40 rows for 5 epochs: 200 exemplars, so the learning rules update once.
constexpr int kEpochs = 5;

int32_t trainWith(Context& c, const std::vector<double>& inputs,
                  const std::vector<double>& desired) {
  return train(c.net, kEpochs, c.data.rows, inputs.data(), desired.data(), 0, nullptr, nullptr);
}

TEST(BadValues, EveryRowAnswersItsCodeAndLeavesAWorkingNetwork) {
  const DataBlock data(40, 0.2);
  ScratchDirectory scratch("badvalues");
  const std::size_t badInput = 7 * 44 + 3;
  const std::size_t badDesired = 7;
  const std::string longPath = scratch.file(std::string(300 - scratch.file("").size(), 'p'));

  const std::vector<Row> rows = {
      {"NaN input to getResponse: the exemplar answers NaN, the memory forgets it", 0,
       [](Context& c) {
         const auto block = withValue(c.data.inputs, 2 * 44 + 3, kNaN);
         std::vector<double> out(static_cast<std::size_t>(c.data.rows));
         const int32_t code = getResponse(c.net, c.data.rows, block.data(), out.data());
         EXPECT_TRUE(std::isnan(out[2]));
         return code;
       },
       [](Context& c) { laterOutputsAsIfTheValueWereZero(c, kNaN); }, true},
      {"+infinity input to getResponse: the memory forgets it", 0,
       [](Context& c) { return responseWith(c, kInfinity); },
       [](Context& c) { laterOutputsAsIfTheValueWereZero(c, kInfinity); }},
      {"-infinity input to getResponse: the memory forgets it", 0,
       [](Context& c) { return responseWith(c, -kInfinity); },
       [](Context& c) { laterOutputsAsIfTheValueWereZero(c, -kInfinity); }},
      {"NaN input to train: weights stay finite", 0,
       [&](Context& c) {
         return trainWith(c, withValue(c.data.inputs, badInput, kNaN), c.data.desired);
       },
       [](Context& c) { EXPECT_TRUE(weightsFinite(c.net, c.scratch)); }},
      {"+infinity input to train: weights stay finite; the channel's scale is 0", 0,
       [&](Context& c) {
         return trainWith(c, withValue(c.data.inputs, badInput, kInfinity), c.data.desired);
       },
       [](Context& c) { EXPECT_TRUE(weightsFinite(c.net, c.scratch)); }},
      {"-infinity input to train: weights stay finite", 0,
       [&](Context& c) {
         return trainWith(c, withValue(c.data.inputs, badInput, -kInfinity), c.data.desired);
       },
       [](Context& c) { EXPECT_TRUE(weightsFinite(c.net, c.scratch)); }},
      {"NaN desired value: every epoch's cost is NaN, the update it reaches leaves the weights", 0,
       [&](Context& c) {
         return trainWith(c, c.data.inputs, withValue(c.data.desired, badDesired, kNaN));
       },
       [](Context& c) {
         const std::vector<double> history = costs(c.net);
         ASSERT_EQ(history.size(), static_cast<std::size_t>(kEpochs));
         for (double cost : history) EXPECT_TRUE(std::isnan(cost));
         double best = 0.0;
         getBestCost(c.net, &best);
         EXPECT_EQ(best, 1e9);  // a NaN cost is never a best cost
         // The one update of the 200 exemplars met NaN in every accumulator: no step was taken.
         Handle untrained(VESK_KIND_LEARNING);
         prepare(untrained);
         EXPECT_EQ(forwardWeights(c.net, c.scratch), forwardWeights(untrained, c.scratch));
       }},
      {"+infinity desired value: costs NaN (the output scale is 0), weights stay finite", 0,
       [&](Context& c) {
         return trainWith(c, c.data.inputs, withValue(c.data.desired, badDesired, kInfinity));
       },
       [](Context& c) {
         for (double cost : costs(c.net)) EXPECT_FALSE(std::isfinite(cost));
         EXPECT_TRUE(weightsFinite(c.net, c.scratch));
       }},
      {"-infinity desired value: weights stay finite", 0,
       [&](Context& c) {
         return trainWith(c, c.data.inputs, withValue(c.data.desired, badDesired, -kInfinity));
       },
       [](Context& c) { EXPECT_TRUE(weightsFinite(c.net, c.scratch)); }},
      {"NaN cross-validation desired value: its costs are NaN and never the best", 0,
       [&](Context& c) {
         setCrossValidationEnabled(c.net, 1);
         setSaveBestWeightsForTraining(c.net, 0);
         const auto desired = withValue(c.data.desired, 1, kNaN);
         return train(c.net, kEpochs, c.data.rows, c.data.inputs.data(), c.data.desired.data(), 10,
                      c.data.inputs.data(), desired.data());
       },
       [](Context& c) {
         std::vector<double> crossValidation(static_cast<std::size_t>(kEpochs));
         ASSERT_EQ(getCrossValidationCostData(c.net, crossValidation.data()), 0);
         for (double cost : crossValidation) EXPECT_TRUE(std::isnan(cost));
         EXPECT_TRUE(allFinite(costs(c.net)));
         int32_t epoch = -1;
         getEpochOfBestCost(c.net, &epoch);
         EXPECT_EQ(epoch, 0);
         setCrossValidationEnabled(c.net, 0);
         setSaveBestWeightsForTraining(c.net, 1);
       }},
      {"NaN dither: every sensitivity is NaN",
       0,
       [](Context& c) {
         std::vector<double> matrix(44, 1.0);
         double* address = matrix.data();
         const int32_t code = getSensitivity(c.net, 3, c.data.inputs.data(), &address, kNaN);
         for (double s : matrix) EXPECT_TRUE(std::isnan(s));
         return code;
       },
       {},
       true},
      {"NaN tolerance: the search runs its 10000 steps and ends finite",
       0,
       [](Context& c) {
         std::vector<double> found(44);
         const double desired = 0.5;
         const int32_t code = getInput(c.net, c.data.inputs.data(), &desired, kNaN, found.data());
         EXPECT_TRUE(allFinite(found));
         return code;
       },
       {}},
      {"0 rows: nothing computed, nothing recorded, no normalization computed", 0,
       [](Context& c) {
         EXPECT_EQ(getResponse(c.net, 0, nullptr, nullptr), 0);
         double* none = nullptr;
         std::vector<double> matrix(44, 1.0);
         none = matrix.data();
         EXPECT_EQ(getSensitivity(c.net, 0, nullptr, &none, 0.1), 0);
         EXPECT_EQ(matrix, std::vector<double>(44, 0.0));
         return train(c.net, 3, 0, nullptr, nullptr, 0, nullptr, nullptr);
       },
       [](Context& c) {
         int32_t epochs = -1;
         getNumberOfEpochsTrained(c.net, &epochs);
         EXPECT_EQ(epochs, 0);
         double none[1];
         EXPECT_EQ(getCostData(c.net, none), 2);
       }},
      {"negative rows: nothing computed or recorded", 0,
       [](Context& c) {
         std::vector<double> out(1, 7.0);
         EXPECT_EQ(getResponse(c.net, -5, c.data.inputs.data(), out.data()), 0);
         EXPECT_EQ(out[0], 7.0);
         std::vector<double> matrix(44, 1.0);
         double* address = matrix.data();
         EXPECT_EQ(getSensitivity(c.net, -5, c.data.inputs.data(), &address, 0.1), 0);
         EXPECT_EQ(matrix, std::vector<double>(44, 0.0));
         return train(c.net, 3, -5, c.data.inputs.data(), c.data.desired.data(), 0, nullptr,
                      nullptr);
       },
       [](Context& c) {
         int32_t epochs = -1;
         getNumberOfEpochsTrained(c.net, &epochs);
         EXPECT_EQ(epochs, 0);
       }},
      {"negative epochs: 4, nothing trained", 4,
       [](Context& c) {
         return train(c.net, -3, c.data.rows, c.data.inputs.data(), c.data.desired.data(), 0,
                      nullptr, nullptr);
       },
       [](Context& c) {
         double none[1];
         EXPECT_EQ(getCostData(c.net, none), 2);
       }},
      {"INT_MIN epochs: 4, nothing trained",
       4,
       [](Context& c) {
         return train(c.net, INT_MIN, c.data.rows, c.data.inputs.data(), c.data.desired.data(), 0,
                      nullptr, nullptr);
       },
       {}},
      {"a path of 300 characters: refused whole for best weights, 1 to save and load",
       0,
       [&](Context& c) {
         EXPECT_EQ(setBestWeightsPathName(c.net, "kept.wts"), 0);
         EXPECT_EQ(setBestWeightsPathName(c.net, longPath.c_str()), VESK_PATH_TOO_LONG);
         EXPECT_EQ(saveWeights(c.net, longPath.c_str()), 1);
         EXPECT_EQ(loadWeights(c.net, longPath.c_str()), 1);
         char stored[256];
         int32_t length = 0;
         return getBestWeightsPathName(c.net, stored, sizeof stored, &length) == 0 &&
                        std::strcmp(stored, "kept.wts") == 0
                    ? 0
                    : 1;
       },
       {}},
  };
  ASSERT_EQ(longPath.size(), 300u);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Handle net(VESK_KIND_LEARNING);
    prepare(net);
    Context context{net, data, scratch};
    EXPECT_EQ(row.call(context), row.expected);
    if (row.effect) row.effect(context);

    // Afterwards the same handle trains and recalls a clean block.
    ASSERT_EQ(train(net, kEpochs, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr,
                    nullptr),
              0);
    std::vector<double> history = costs(net);
    ASSERT_EQ(history.size(), static_cast<std::size_t>(kEpochs));
    if (row.firstCostCarriesTheCall) {
      EXPECT_TRUE(std::isnan(history[0]));
      history.erase(history.begin());
    }
    EXPECT_TRUE(allFinite(history));
    EXPECT_TRUE(weightsFinite(net, scratch));
    const std::string saved = scratch.file("after.wts");
    ASSERT_EQ(saveWeights(net, saved.c_str()), 0);
    Handle reloaded(VESK_KIND_LEARNING);
    ASSERT_EQ(loadWeights(reloaded, saved.c_str()), 0);
    const std::vector<double> outputs = recall(net, data.inputs, data.rows);
    EXPECT_TRUE(allFinite(outputs));
    EXPECT_EQ(outputs, recall(reloaded, data.inputs, data.rows));
  }
}

constexpr int kLimitNotHeld =
    20;  // a child's exit status when its address-space limit does not hold

// A huge epoch count asks for a cost history of 16 GiB before the first epoch. A host that cannot
// give it (here a child limited to a small address space) gets -1 and a handle that still works.
TEST(BadValues, HugeEpochsThatCannotBeRecordedAnswerOutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  const DataBlock data(20, 0.5);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{rlim_t{4} << 30, rlim_t{4} << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
    // An emulator may accept the limit and keep the address space for itself (qemu-user does;
    // the 64-bit ARM build's tests give it a 4 GiB guest space instead). Without a limit that
    // holds, the cost history would be granted and the child would train for ever.
    if (sizeof(void*) == 8) {
      const std::size_t beyond = std::size_t{8} << 30;
      void* probe = ::mmap(nullptr, beyond, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (probe != MAP_FAILED) {
        ::munmap(probe, beyond);
        ::_exit(kLimitNotHeld);
      }
    }
    VeskHandle net = nullptr;
    if (createNetwork(&net, VESK_KIND_LEARNING) != 0) ::_exit(11);
    const int32_t code = train(net, INT_MAX, data.rows, data.inputs.data(), data.desired.data(), 0,
                               nullptr, nullptr);
    if (code != VESK_OUT_OF_MEMORY) ::_exit(12);
    int32_t epochs = -1;
    getNumberOfEpochsTrained(net, &epochs);
    if (epochs != 0) ::_exit(13);
    if (train(net, 2, data.rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr) != 0)
      ::_exit(14);
    std::vector<double> out(static_cast<std::size_t>(data.rows));
    if (getResponse(net, data.rows, data.inputs.data(), out.data()) != 0 || !allFinite(out))
      ::_exit(15);
    destroyNetwork(net);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kLimitNotHeld) GTEST_SKIP() << "the address-space limit does not hold";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child failed its check number " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace vesk
