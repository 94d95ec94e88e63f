/*
 * Drives a whole training run through the C interface: settings, the check before training,
 * stopping, the range probe and the results read back. The fixture creates a run on 50 synthetic
 * exemplars with a fixed seed and a set input range; a test then changes settings, calls
 * vesk_run_check or vesk_run_train, and reads results afterwards. Those calls answer VESK_RUN_OK
 * even when the run was stopped or its set-up was found wanting, so the outcome has to be read
 * from VESK_RUN_STATUS.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchDirectory.h"
#include "vesk_run.h"

namespace {

namespace fs = std::filesystem;

// 50 rows of 44 inputs that all vary (a slow sine per column) and a desired value.
struct Exemplars {
  // Row after row: column c of row r is at r * 44 + c.
  std::vector<double> inputs;
  std::vector<double> desired;
  // The initializer takes effect before the constructor's body, whose loop relies on it.
  int32_t rows = 50;
  Exemplars() {
    for (int32_t r = 0; r < rows; ++r) {
      for (int c = 0; c < 44; ++c) inputs.push_back(std::sin(0.1 * r + 0.3 * c));
      desired.push_back(std::cos(0.1 * r));
    }
  }
};

// Owns one run and the arrays given to it. The arrays are members so that they stay in place for
// the whole test, and TearDown destroys the run while they still exist.
class TrainingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vesk_run_training_create(&run), VESK_RUN_OK);
    directory = vesk::testing::makeScratchDirectory("vesk-run-training");
    ASSERT_EQ(vesk_run_set_exemplars(run, VESK_RUN_TRAINING_PART, data.rows, data.inputs.data(),
                                     data.desired.data()),
              VESK_RUN_OK);
    ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_SEED, 3), VESK_RUN_OK);
    ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_SET), VESK_RUN_OK);
    ASSERT_EQ(vesk_run_set_real(run, VESK_RUN_INPUT_LOW, -0.1), VESK_RUN_OK);
    ASSERT_EQ(vesk_run_set_real(run, VESK_RUN_INPUT_HIGH, 0.1), VESK_RUN_OK);
  }
  void TearDown() override {
    vesk_run_training_destroy(run);
    fs::remove_all(directory);
  }
  void setPath(int32_t setting, const fs::path& path) {
    const std::string text = path.string();
    ASSERT_EQ(vesk_run_set_text(run, setting, text.data(), static_cast<int64_t>(text.size())),
              VESK_RUN_OK);
  }
  // A run of 4000 epochs writing out.wts and best.wts, asked to stop before it starts.
  void trainWithTheStopFlagSet() {
    // Static, so that the address given to the run stays valid after this helper returns.
    static const int32_t stop = 1;
    ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_EPOCHS, 4000), VESK_RUN_OK);
    setPath(VESK_RUN_OUT_PATH, directory / "out.wts");
    setPath(VESK_RUN_BEST_PATH, directory / "best.wts");
    ASSERT_EQ(vesk_run_set_stop_flag(run, &stop), VESK_RUN_OK);
    // A stop is no error: the call answers VESK_RUN_OK and only the status tells that the run
    // ended early.
    ASSERT_EQ(vesk_run_train(run), VESK_RUN_OK);
    EXPECT_EQ(result(VESK_RUN_STATUS), VESK_RUN_STATUS_STOPPED);
  }
  int64_t result(int32_t which) {
    // No count or epoch is negative, so a read that failed to fill this in does not look like a
    // real result.
    int64_t value = -1;
    EXPECT_EQ(vesk_run_get_integer(run, which, &value), VESK_RUN_OK);
    return value;
  }

  Exemplars data;
  VeskRunTraining* run = nullptr;
  fs::path directory;
};

TEST_F(TrainingRun, SettingsOutOfTheirRangesAreRefusedAndKeepTheirValue) {
  struct Case {
    int32_t setting;
    int64_t value;
    int32_t expected;
  };
  // The pairs sit on the edges of the ranges. Epochs must fit a signed 32-bit integer, so 2^31 is
  // refused; a seed must fit an unsigned one, so 2^32 is refused and 2^32 - 1 = 4294967295 is
  // taken.
  const Case cases[] = {
      {VESK_RUN_EPOCHS, 0, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_EPOCHS, int64_t{1} << 31, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_EPOCHS, 1, VESK_RUN_OK},
      {VESK_RUN_SEED, -1, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_SEED, int64_t{1} << 32, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_SEED, (int64_t{1} << 32) - 1, VESK_RUN_OK},
      {VESK_RUN_TAPS, 0, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_TAPS, 1001, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_SINGLE_CALL, 2, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_INPUT_MODE, 5, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_OUTPUT_MODE, VESK_RUN_RANGE_PROBE, VESK_RUN_BAD_ARGUMENT},
      {VESK_RUN_STATUS, 0, VESK_RUN_BAD_ARGUMENT},  // a result, not a setting
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_run_set_integer(run, c.setting, c.value), c.expected)
        << "setting " << c.setting << " value " << c.value;
  }
  EXPECT_EQ(vesk_run_set_real(run, VESK_RUN_INPUT_LOW, NAN), VESK_RUN_BAD_ARGUMENT);
  // The length of 3 takes in the NUL, which a path passed on as a C string would be cut at.
  const char withNul[] = {'a', '\0', 'b'};
  EXPECT_EQ(vesk_run_set_text(run, VESK_RUN_OUT_PATH, withNul, 3), VESK_RUN_BAD_ARGUMENT);
  const double memory[44] = {1.0};
  // This call has a value for each of the 44 inputs, so the count cannot be why it is refused; the
  // next one has too few.
  EXPECT_EQ(vesk_run_set_memory(run, memory, 44), VESK_RUN_BAD_ARGUMENT);
  EXPECT_EQ(vesk_run_set_memory(run, memory, 3), VESK_RUN_BAD_ARGUMENT);
  EXPECT_EQ(vesk_run_train(nullptr), VESK_RUN_BAD_ARGUMENT);
}

TEST_F(TrainingRun, ConstantColumnsAndMisalignedChunksAreFoundBeforeTraining) {
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_EPOCHS, 100), VESK_RUN_OK);
  // Makes column 7 constant in the arrays handed over in SetUp. They are not set again, so the
  // test counts on the run reading the caller's memory at the time of the check.
  for (int32_t r = 0; r < data.rows; ++r) data.inputs[static_cast<std::size_t>(r) * 44 + 7] = 2.5;
  ASSERT_EQ(vesk_run_check(run), VESK_RUN_OK);
  EXPECT_EQ(result(VESK_RUN_STATUS), VESK_RUN_STATUS_CONSTANT_INPUTS);
  ASSERT_EQ(result(VESK_RUN_CONSTANT_COUNT), 1);
  double column = -1.0;
  ASSERT_EQ(vesk_run_get_reals(run, VESK_RUN_CONSTANT_COLUMNS, &column, 1), VESK_RUN_OK);
  EXPECT_EQ(column, 7.0);
  // Column 7 is still constant. Allowing it lets the next check get as far as the chunk length.
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_ALLOW_CONSTANT_INPUTS, 1), VESK_RUN_OK);
  // 50 rows: 200 / gcd(50, 200) = 4 epochs from one whole update to the next.
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_CHUNK_EPOCHS, 6), VESK_RUN_OK);
  // 6 is no multiple of 4: 6 epochs of 50 rows are 300 exemplars, which ends a chunk halfway
  // between two updates of 200.
  ASSERT_EQ(vesk_run_check(run), VESK_RUN_OK);
  EXPECT_EQ(result(VESK_RUN_STATUS), VESK_RUN_STATUS_BAD_CHUNK);
  EXPECT_EQ(result(VESK_RUN_ALIGNED_EPOCHS), 4);
}

TEST_F(TrainingRun, AStopFlagSetBeforehandStopsAfterTheFirstCallWithTheBestWeightsWritten) {
  trainWithTheStopFlagSet();
  // The flag was set before training began, yet one call is made: it is looked at after a chunk,
  // not before the first.
  EXPECT_EQ(result(VESK_RUN_CALLS), 1);
  EXPECT_EQ(result(VESK_RUN_EPOCHS_DONE), 40);  // a hundredth of the run, 10 whole updates
  EXPECT_EQ(result(VESK_RUN_BEST_WRITES), 1);
  // The file on disk must hold the best epoch found so far, not merely some earlier one.
  EXPECT_EQ(result(VESK_RUN_BEST_WRITTEN_EPOCH), result(VESK_RUN_BEST_EPOCH));
  EXPECT_TRUE(fs::exists(directory / "best.wts"));
  // The final weights are not written for a run that did not reach its last epoch.
  EXPECT_FALSE(fs::exists(directory / "out.wts"));
}

TEST_F(TrainingRun, AStopDuringTheProbeStopsEveryRangeAndWritesNothing) {
  // Replaces the set range from SetUp, so the stop flag is met while the candidate ranges are
  // being tried and no range is chosen.
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_PROBE), VESK_RUN_OK);
  trainWithTheStopFlagSet();
  EXPECT_EQ(result(VESK_RUN_RANGE_PROBED), 0);
  EXPECT_EQ(result(VESK_RUN_EPOCHS_DONE), 0);
  EXPECT_FALSE(fs::exists(directory / "best.wts"));
  EXPECT_FALSE(fs::exists(directory / "out.wts"));
}

// The context must point to an int64_t, which receives the epoch of the latest report. With 4000
// epochs the chunks are 40 long, so the reports come at 40, answered with 0, and at 80, answered
// with 1, which ends the run.
extern "C" int32_t stopAtSecondChunk(void* context, int64_t epoch, int64_t, double, double) {
  *static_cast<int64_t*>(context) = epoch;
  return epoch >= 80 ? 1 : 0;
}

TEST_F(TrainingRun, AProgressFunctionIsToldEveryChunkAndStopsTheRunWhenItAnswersNonZero) {
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_EPOCHS, 4000), VESK_RUN_OK);
  int64_t last = 0;
  ASSERT_EQ(vesk_run_set_progress(run, stopAtSecondChunk, &last), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_train(run), VESK_RUN_OK);
  EXPECT_EQ(last, 80);
  EXPECT_EQ(result(VESK_RUN_STATUS), VESK_RUN_STATUS_STOPPED);
  EXPECT_EQ(result(VESK_RUN_EPOCHS_DONE), 80);
  // One cost is kept per epoch, not per chunk, and none for epochs that were not trained.
  EXPECT_EQ(result(VESK_RUN_COST_COUNT), 80);
  // The run's network as it is at the stop comes back as a weight file's text.
  int64_t length = 0;
  // The first call, without a buffer, only asks for the length; the second fills a buffer one
  // character longer than that.
  ASSERT_EQ(vesk_run_get_text(run, VESK_RUN_FINAL_TEXT, nullptr, 0, &length), VESK_RUN_OK);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  ASSERT_EQ(vesk_run_get_text(run, VESK_RUN_FINAL_TEXT, text.data(), length + 1, &length),
            VESK_RUN_OK);
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(text.rfind("#VeskWeightFileVersion 243;", 0), 0u);
}

// Reads the network's text in two calls, length first, then content. The buffer's extra character
// is cut off again, so two results can be compared as whole strings.
std::string finalText(VeskRunTraining* run) {
  int64_t length = 0;
  EXPECT_EQ(vesk_run_get_text(run, VESK_RUN_FINAL_TEXT, nullptr, 0, &length), VESK_RUN_OK);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(vesk_run_get_text(run, VESK_RUN_FINAL_TEXT, text.data(), length + 1, &length),
            VESK_RUN_OK);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Trains by probe with 1 and then 5 threads, checks the chosen range against the probe's own
// costs, then trains with that range set by hand. All three runs must give the same weight text,
// character for character.
TEST_F(TrainingRun, TheProbesChosenRangeTrainsAsTheRunOfThatRangeWithAnyNumberOfThreads) {
  // Cross-validation on the same series further on.
  Exemplars later;
  for (double& value : later.inputs) value = std::sin(std::asin(value) + 0.5);
  ASSERT_EQ(vesk_run_set_exemplars(run, VESK_RUN_CROSS_VALIDATION_PART, later.rows,
                                   later.inputs.data(), later.desired.data()),
            VESK_RUN_OK);
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_EPOCHS, 400), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_PROBE), VESK_RUN_OK);
  std::vector<std::string> texts;
  // The same run object is trained again, so this also shows that nothing of the first training
  // leaks into the second.
  for (const int64_t threads : {1, 5}) {
    ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_PROBE_THREADS, threads), VESK_RUN_OK);
    ASSERT_EQ(vesk_run_train(run), VESK_RUN_OK);
    ASSERT_EQ(result(VESK_RUN_STATUS), VESK_RUN_STATUS_OK);
    EXPECT_EQ(result(VESK_RUN_RANGE_PROBED), 1);
    texts.push_back(finalText(run));
  }
  EXPECT_EQ(texts[0], texts[1]);

  // The choice: no narrower range lies within the tolerance of the lowest cost.
  const int64_t count = result(VESK_RUN_PROBE_COUNT);
  ASSERT_EQ(count, 5);
  std::vector<double> costs(5), stable(5), halfWidths(5);
  ASSERT_EQ(vesk_run_get_reals(run, VESK_RUN_PROBE_COSTS, costs.data(), 5), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_get_reals(run, VESK_RUN_PROBE_STABLE, stable.data(), 5), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_get_reals(run, VESK_RUN_PROBE_HALF_WIDTHS, halfWidths.data(), 5), VESK_RUN_OK);
  double tolerance = 0.0;
  double high = 0.0;
  ASSERT_EQ(vesk_run_get_real(run, VESK_RUN_PROBE_TOLERANCE, &tolerance), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_get_real(run, VESK_RUN_RANGE_HIGH, &high), VESK_RUN_OK);
  double lowest = INFINITY;
  // The cost of an unstable range does not count, however low it is.
  for (int k = 0; k < 5; ++k) {
    if (stable[k] != 0.0) lowest = std::min(lowest, costs[k]);
  }
  ASSERT_TRUE(std::isfinite(lowest));
  for (int k = 0; k < 5; ++k) {
    // The last factor leaves room for rounding, so that a cost lying right on the limit is still
    // good. With a lowest cost of 0.025 and a tolerance of 0.18 the limit is 0.0295.
    const bool good = stable[k] != 0.0 && costs[k] <= lowest * (1.0 + tolerance) * (1 + 1e-12);
    // The chosen range must be good and each narrower one must not be; wider ones may be either.
    // The exact comparison works because the chosen bound is expected to be one of the listed half
    // widths, unrounded.
    if (halfWidths[k] == high) {
      EXPECT_TRUE(good);
    } else if (halfWidths[k] < high) {
      EXPECT_FALSE(good) << halfWidths[k];
    }
  }

  // The same training as a run given that range: the probe's run is kept, not trained again.
  const int64_t calls = result(VESK_RUN_CALLS);
  ASSERT_EQ(vesk_run_set_integer(run, VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_SET), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_set_real(run, VESK_RUN_INPUT_LOW, -high), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_set_real(run, VESK_RUN_INPUT_HIGH, high), VESK_RUN_OK);
  ASSERT_EQ(vesk_run_train(run), VESK_RUN_OK);
  // Epochs, seed and both exemplar parts are unchanged, so the way the range was given is the only
  // difference between the runs.
  EXPECT_EQ(finalText(run), texts[0]);
  EXPECT_EQ(result(VESK_RUN_CALLS), calls);
}

// The text has the version line but no sections, so there is nothing for either edit to work on.
// The second call also asks for 0 taps, a number that VESK_RUN_TAPS refuses too.
TEST(TrainingRunText, TapsAndMemoryEditsRefuseWhatTheyCannotChange) {
  int64_t written = 0;
  const std::string text = "#VeskWeightFileVersion 243;\n\n\n";
  EXPECT_EQ(vesk_run_text_with_taps(text.data(), static_cast<int64_t>(text.size()), 3, nullptr, 0,
                                    &written),
            VESK_RUN_BAD_ARGUMENT);
  EXPECT_EQ(vesk_run_text_with_taps(text.data(), static_cast<int64_t>(text.size()), 0, nullptr, 0,
                                    &written),
            VESK_RUN_BAD_ARGUMENT);
  const double memory[44] = {};
  EXPECT_EQ(vesk_run_text_with_memory(text.data(), static_cast<int64_t>(text.size()), memory, 44,
                                      nullptr, 0, &written),
            VESK_RUN_BAD_ARGUMENT);
}

}  // namespace
