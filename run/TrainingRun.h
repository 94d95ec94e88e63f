// A training run: what every front end (the vesk program, the Python package, the fleet) does
// around the library's train, written once. A run builds or loads its network, probes an input
// range, trains in update-aligned chunks (train calls that end where a weight update ends, so the
// weights are those of one call), keeps the best weights in memory by the run's rule, stops
// between calls when asked, and writes its files through the library's writer: the final weights
// once at the end, the best weights at the end, at a stop and at most every kBestWriteSeconds.
// The run owns its network; a caller's network reaches it as weight-file text and comes back so.
#ifndef VESK_RUN_TRAININGRUN_H
#define VESK_RUN_TRAININGRUN_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrainingRules.h"

namespace vesk::run {

// The shortest time between two writes of the best weights while a run goes on.
constexpr double kBestWriteSeconds = 5.0;

// How a run treats a normalization (input or output).
enum class RangeMode : int32_t {
  asIs = 0,   // the network's own settings
  keep = 1,   // the coefficients the start carries (an --init file's when it has them)
  probe = 2,  // input only: the range the probe picks
  set = 3,    // the range low .. high
  none = 4,   // no normalization
};

// Training or cross-validation exemplars, caller-owned; rows 0 for none.
struct Block {
  int32_t rows = 0;
  const double* inputs = nullptr;
  const double* desired = nullptr;
};

// Settings of the library that a weight file does not carry; given by a front end whose network
// has them (the Python package), else the library's defaults stay.
struct NetworkSettings {
  bool given = false;
  bool autoInput = true;
  bool autoOutput = true;
  bool inputByChannel = false;
  bool outputByChannel = false;
  double inputMin = -0.9;
  double inputMax = 0.9;
  double outputMin = -0.9;
  double outputMax = 0.9;
  double bestCost = 1e9;
};

// Called after every chunk: epochs done, the run's epochs, the last training cost and the last
// cross-validation cost (NaN without). A non-zero answer stops the run there.
using ProgressFunction = int32_t (*)(void* context, int64_t epoch, int64_t epochs, double cost,
                                     double crossValidationCost);

struct RunSettings {
  int32_t epochs = 0;
  std::optional<uint32_t> seed;  // seeds the thread's generator and draws new weights
  int32_t taps = 1;              // a new network's taps per input
  std::vector<double> memory;    // the 44 memory parameters; empty keeps the start's
  std::string startText;         // the network to start from; empty: a new one
  std::string startComment;      // the comment lines of its weight file (its provenance)
  std::string initPath;          // or a weight file to load after the draw
  NetworkSettings network;
  RangeMode inputMode = RangeMode::asIs;
  double inputLow = 0.0;
  double inputHigh = 0.0;
  RangeMode outputMode = RangeMode::asIs;
  double outputLow = 0.0;
  double outputHigh = 0.0;
  int32_t chunkEpochs = 0;  // 0: about a hundredth of the run
  // With cross-validation, the run ends after the first chunk that ends patience epochs or more
  // after the best check epoch so far (0: it runs every epoch).
  int32_t patience = 0;
  bool singleCall = false;   // one train call; best weights by the library's own rule
  int32_t probeThreads = 0;  // probe runs trained at once; 0: one per processor
  bool allowConstantInputs = false;
  std::vector<int32_t> unusedInputs;  // held at 0 after normalization (UnusedInputs.h)
  std::string outPath;                // the final weights; empty: not written
  std::string bestPath;               // the best weights; empty: not kept
  const int32_t* stop = nullptr;      // non-zero asks every run that watches it to stop
  ProgressFunction progress = nullptr;
  void* progressContext = nullptr;
};

enum class RunStatus : int32_t {
  ok = 0,
  stopped = 1,          // stopped between calls; the best weights so far are written
  constantInputs = 2,   // refused: constantColumns are the same in every training row
  notFinite = 3,        // the last costs are not numbers: the final weights were not written
  cannotWriteOut = 4,   // the final weights could not be written
  cannotWriteBest = 5,  // trained, but the last write of the best weights failed
  badChunk = 6,         // chunkEpochs does not end at a weight update (see alignedEpochs)
  badStart = 7,         // the start text or --init file does not load (startCode)
  badSettings = 8,      // epochs < 1, no rows, taps out of range, memory not 44 values in (-1, 1),
                        // an unused input out of range or not 0 in a row
  badBestPath = 9,      // single call: the library does not take the best-weights path
};

struct RunResult {
  RunStatus status = RunStatus::ok;
  int32_t startCode = 0;  // the library's code for a start that did not load
  std::vector<double> training;
  std::vector<double> crossValidation;
  int64_t epochsDone = 0;
  int64_t calls = 0;
  int64_t lastCallEpochs = 0;  // epochs the last train call recorded
  bool stoppedEarly = false;   // ended by the patience, before its epochs
  int64_t bestEpoch = 0;       // by the run's rule (single call: the library's last accepted best)
  double bestCost = 0.0;
  double libraryBestCost = 0.0;  // the library's own best cost after the run
  int32_t libraryEpochOfBest = 0;
  bool rangeSet = false;
  bool rangeProbed = false;
  double rangeLow = 0.0;
  double rangeHigh = 0.0;
  int32_t probeEpochs = 0;  // the epochs each probe run trains at most (the run's)
  // How far above the lowest probe cost a range still counted as good as the lowest (relative
  // to it): half the standard error of that cost.
  double probeTolerance = 0.0;
  std::vector<ProbeRun> probe;
  std::vector<int> constantColumns;
  int32_t alignedEpochs = 0;
  bool outWritten = false;
  bool bestWritten = false;
  int64_t bestWrites = 0;
  int64_t bestWrittenEpoch = 0;
  uint32_t seed = 0;
  bool rangeKept = false;              // the range is the start's, from its provenance
  int64_t previousEpochs = 0;          // trained before this run, by the start's provenance
  int64_t totalEpochs = 0;             // in all, this run's included
  std::optional<uint32_t> originSeed;  // the seed the first weights were drawn from
  std::string provenance;              // the comment lines of the final weights
  std::string finalText;               // the network after the run, without comment
};

// The checks a run makes before it builds anything: the settings, the chunk, constant input
// columns; the status and what it found go to result.
RunStatus checkRun(const RunSettings& settings, const Block& training, RunResult& result);

// The whole run into result, which a progress function may read while the run goes on (the
// probe's results are there from the first call on, at epoch 0 right after the probe); never
// throws for the run's own faults, which are its status. Throws std::bad_alloc when memory runs
// out.
void trainRun(const RunSettings& settings, const Block& training, const Block& crossValidation,
              RunResult& result);

// The comment of a best-weights file written at epoch.
std::string bestWeightsComment(bool crossValidation, int64_t epoch,
                               const std::string& rangeComment);

}  // namespace vesk::run

#endif
