#include "TrainingRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "Chunking.h"
#include "InputMemoryText.h"
#include "Provenance.h"
#include "UnusedInputs.h"
#include "core/FileReplace.h"
#include "network/VeskLearningNetwork.h"

namespace vesk::run {

namespace {

// A learning network of the run's own, torn down as destroyNetwork does.
class RunNetwork {
 public:
  RunNetwork() : network_(std::make_unique<VeskLearningNetwork>()) {
    if (network_->initialize() != VESK_OK) throw std::bad_alloc();
  }
  ~RunNetwork() { network_->destroyComponents(); }
  RunNetwork(const RunNetwork&) = delete;
  RunNetwork& operator=(const RunNetwork&) = delete;

  VeskLearningNetwork* operator->() const { return network_.get(); }
  std::string text() const { return network_->weightFileText(nullptr); }

 private:
  std::unique_ptr<VeskLearningNetwork> network_;
};

bool stopRequested(const RunSettings& settings) {
  return settings.stop != nullptr && __atomic_load_n(settings.stop, __ATOMIC_RELAXED) != 0;
}

// Whether a weight file's text holds a section "#instance File" (the first header of the
// instance decides, as the library reads it).
bool carriesSection(const std::string& text, const std::string& instanceName) {
  const std::string header = "#" + instanceName + " ";
  for (std::size_t at = text.find(header); at != std::string::npos;
       at = text.find(header, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const std::size_t word = at + header.size();
    return text.compare(word, 4, "File") == 0 &&
           (word + 4 == text.size() || std::isspace(static_cast<unsigned char>(text[word + 4])));
  }
  return false;
}

struct CallCosts {
  std::vector<double> training;
  std::vector<double> crossValidation;
  int32_t code = VESK_OK;
};

std::vector<double> lastCallCosts(const RunNetwork& network, bool crossValidation) {
  int32_t epochs = 0;
  network->getNumberOfEpochsTrained(&epochs);
  std::vector<double> costs(static_cast<std::size_t>(epochs));
  if (epochs == 0) return costs;
  if (crossValidation) {
    network->getCrossValidationCostData(costs.data());
  } else {
    network->getCostData(costs.data());
  }
  return costs;
}

CallCosts trainCall(const RunNetwork& network, const Block& training, const Block& cv,
                    int32_t epochs) {
  const bool useCv = cv.rows > 0;
  CallCosts costs;
  costs.code =
      network->train(epochs, training.rows, training.inputs, training.desired, useCv ? cv.rows : 0,
                     useCv ? cv.inputs : nullptr, useCv ? cv.desired : nullptr);
  costs.training = lastCallCosts(network, false);
  if (useCv) costs.crossValidation = lastCallCosts(network, true);
  return costs;
}

// The normalization and the judging of one network of the run (the run's own and the probe's).
void configure(const RunNetwork& network, const RunSettings& settings, bool carriesInput,
               bool carriesOutput, RangeMode inputMode, double low, double high, bool useCv,
               const Block& training) {
  const NetworkSettings& given = settings.network;
  if (given.given) {
    network->setAutoComputeInputNormCoeff(given.autoInput ? 1 : 0);
    network->setAutoComputeOutputNormCoeff(given.autoOutput ? 1 : 0);
    network->setNormalizeInputByChannel(given.inputByChannel ? 1 : 0);
    network->setNormalizeOutputByChannel(given.outputByChannel ? 1 : 0);
    network->setInputNormMin(given.inputMin);
    network->setInputNormMax(given.inputMax);
    network->setOutputNormMin(given.outputMin);
    network->setOutputNormMax(given.outputMax);
  }
  switch (inputMode) {
    case RangeMode::none:
      network->removeInputNormalization();
      break;
    case RangeMode::keep:
      if (carriesInput) network->setAutoComputeInputNormCoeff(0);
      break;
    case RangeMode::probe:
    case RangeMode::set:
      network->setInputNormMin(low);
      network->setInputNormMax(high);
      break;
    case RangeMode::asIs:
      break;
  }
  // Unused inputs are held at 0: the data inputs get the coefficients the library would compute
  // for the range (the run's, or the given network's own when it computes them), the unused ones
  // scale 0 and offset 0, and the library computes none. One range over all inputs is left to
  // the library.
  const bool ownRange = inputMode == RangeMode::asIs && given.given && given.autoInput;
  const bool byChannel = !given.given || given.inputByChannel;
  if (!settings.unusedInputs.empty() && byChannel &&
      (inputMode == RangeMode::probe || inputMode == RangeMode::set || ownRange)) {
    const std::optional<std::string> held = withInputCoefficients(
        network.text(), coefficientsHoldingUnused(
                            training.inputs, training.rows, 44, settings.unusedInputs,
                            ownRange ? given.inputMin : low, ownRange ? given.inputMax : high));
    if (held && network->loadWeightText(*held) == VESK_OK) {
      network->setAutoComputeInputNormCoeff(0);
    }
  }
  switch (settings.outputMode) {
    case RangeMode::none:
      network->removeOutputNormalization();
      break;
    case RangeMode::keep:
      if (carriesOutput) network->setAutoComputeOutputNormCoeff(0);
      break;
    case RangeMode::set:
      network->setOutputNormMin(settings.outputLow);
      network->setOutputNormMax(settings.outputHigh);
      break;
    case RangeMode::probe:
    case RangeMode::asIs:
      break;
  }
  network->setCrossValidationEnabled(useCv ? 1 : 0);
  network->setSaveBestWeightsForTraining(useCv ? 0 : 1);
}

// Comment lines joined, the empty ones left out.
std::string joinedComment(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "\n" + second;
}

// How a network of the run is configured: the normalization of its start and the range chosen.
struct Configuration {
  bool carriesInput = false;
  bool carriesOutput = false;
  RangeMode inputMode = RangeMode::asIs;
  double low = 0.0;
  double high = 0.0;
  bool useCv = false;
};

// The best weights of the run: the check epoch with the lowest judged cost, and in memory the
// network as it was at the start of that epoch's chunk. The weights of the epoch itself are made
// when they are written, by training a network from that start to the epoch (at most one chunk;
// none when the best epoch is the last one trained): the run itself trains in whole chunks, so
// keeping the best costs neither a train call per check epoch nor a copy per improvement. The file
// is written at the end, at a stop and at most every kBestWriteSeconds.
class BestKeeper {
 public:
  BestKeeper(const RunSettings& settings, const Configuration& configuration, const Block& training,
             const Block& cv, std::string rangeComment, int64_t previousEpochs,
             std::optional<uint32_t> originSeed)
      : settings_(settings),
        configuration_(configuration),
        training_(training),
        cv_(cv),
        rangeComment_(std::move(rangeComment)),
        previousEpochs_(previousEpochs),
        originSeed_(originSeed),
        lastWrite_(std::chrono::steady_clock::now()) {}

  // Before a train call that starts at epoch (counted from the start of the run).
  void beforeCall(const RunNetwork& network, int64_t epoch) {
    callStartText_ = network.text();
    callStart_ = epoch;
  }

  // After that call: judged holds the judged cost of every epoch of the run so far.
  void afterCall(const RunNetwork& network, const std::vector<double>& judged) {
    const auto done = static_cast<int64_t>(judged.size());
    bool improved = false;
    for (int64_t epoch = callStart_ + 1; epoch <= done; ++epoch) {
      const double cost = judged[static_cast<std::size_t>(epoch - 1)];
      if (!isBestCheckEpoch(epoch, settings_.epochs, training_.rows) || !std::isfinite(cost) ||
          (epoch_ > 0 && cost >= cost_)) {
        continue;
      }
      cost_ = cost;
      epoch_ = epoch;
      improved = true;
    }
    if (!improved) return;
    text_.clear();
    if (epoch_ == done) {
      text_ = network.text();
    } else {
      startText_.swap(callStartText_);
      start_ = callStart_;
    }
  }

  // Writes the best weights when they changed since the last write and, unless forced, the last
  // write is kBestWriteSeconds old.
  void writeIfDue(bool force) {
    if (epoch_ == 0 || epoch_ == writtenEpoch_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && std::chrono::duration<double>(now - lastWrite_).count() < kBestWriteSeconds) {
      return;
    }
    lastWrite_ = now;
    if (text_.empty()) text_ = trainToBestEpoch();
    const std::string text = withComment(
        text_,
        bestWeightsComment(
            configuration_.useCv, epoch_,
            joinedComment(rangeComment_, epochsComment(previousEpochs_ + epoch_, originSeed_))));
    failed_ = replaceFile(settings_.bestPath.c_str(), text) != 0;
    ++writes_;
    if (!failed_) writtenEpoch_ = epoch_;
  }

  int64_t epoch() const { return epoch_; }
  bool failed() const { return failed_; }
  bool written() const { return writtenEpoch_ > 0; }
  int64_t writtenEpoch() const { return writtenEpoch_; }
  int64_t writes() const { return writes_; }

 private:
  std::string trainToBestEpoch() const;

  const RunSettings& settings_;
  Configuration configuration_;
  Block training_;
  Block cv_;
  std::string rangeComment_;
  int64_t previousEpochs_;
  std::optional<uint32_t> originSeed_;
  std::chrono::steady_clock::time_point lastWrite_;
  std::string callStartText_;
  int64_t callStart_ = 0;
  std::string startText_;  // the network at the start of the best epoch's call
  int64_t start_ = 0;
  double cost_ = 0.0;
  int64_t epoch_ = 0;
  std::string text_;  // the network at the best epoch, once made
  int64_t writtenEpoch_ = 0;
  int64_t writes_ = 0;
  bool failed_ = false;
};

std::string BestKeeper::trainToBestEpoch() const {
  RunNetwork network;
  network->loadWeightText(startText_);
  const Configuration& c = configuration_;
  configure(network, settings_, c.carriesInput, c.carriesOutput, c.inputMode, c.low, c.high,
            c.useCv, training_);
  trainCall(network, training_, cv_, static_cast<int32_t>(epoch_ - start_));
  return network.text();
}

bool validSettings(const RunSettings& settings, const Block& training) {
  if (settings.epochs < 1 || training.rows < 1 || training.inputs == nullptr ||
      training.desired == nullptr || settings.taps < 1 || settings.taps > kMaxTaps) {
    return false;
  }
  if (!settings.memory.empty()) {
    if (settings.memory.size() != 44) return false;
    for (const double mu : settings.memory) {
      if (!(std::fabs(mu) < 1.0)) return false;
    }
  }
  for (const int32_t c : settings.unusedInputs) {
    if (c < 0 || c >= 44) return false;
    for (int32_t r = 0; r < training.rows; ++r) {
      if (training.inputs[static_cast<std::size_t>(r) * 44 + static_cast<std::size_t>(c)] != 0.0) {
        return false;
      }
    }
  }
  return true;
}

// The network before its first epoch: taps first (their weights are drawn again by the reset that
// the seed governs), then the seed and the reset, the start (a text or an --init file) and the
// memory parameters. 0, or the library's code for a start that did not load.
int32_t prepareStart(const RunNetwork& network, const RunSettings& settings,
                     const std::string& initText) {
  if (settings.taps != 1) {
    const std::optional<std::string> tapped = withInputTaps(network.text(), settings.taps);
    if (!tapped) return VESK_BAD_SECTIONS;
    const int32_t code = network->loadWeightText(*tapped);
    if (code != VESK_OK) return code;
    network->randomizeWeights();
  }
  if (settings.seed) {
    network->seedRandom(*settings.seed);
    network->resetNetwork();
  }
  if (!settings.startText.empty()) {
    const int32_t code = network->loadWeightText(settings.startText);
    if (code != VESK_OK) return code;
  }
  if (!settings.initPath.empty()) {
    const int32_t code = network->loadWeightText(initText);
    if (code != VESK_OK) return code;
  }
  if (!settings.memory.empty()) {
    const std::optional<std::string> remembered =
        withMemoryParameters(network.text(), settings.memory);
    if (!remembered) return VESK_BAD_SECTIONS;
    return network->loadWeightText(*remembered);
  }
  return VESK_OK;
}

// Trains a copy of the start briefly with each range of the ladder and records each (see
// TrainingRules.h); the run's network is not touched.
void probeInputRange(const std::string& start, const RunSettings& settings, bool carriesOutput,
                     const Block& training, const Block& cv, RunResult& result) {
  result.probeEpochs = probeEpochs(settings.epochs, training.rows);
  const bool useCv = cv.rows > 0;
  const std::vector<double>& ladder = probeRanges();
  std::vector<std::unique_ptr<RunNetwork>> probes;
  std::vector<std::vector<double>> trainingCosts(ladder.size());
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    probes.push_back(std::make_unique<RunNetwork>());
    RunNetwork& probe = *probes.back();
    probe->loadWeightText(start);
    configure(probe, settings, false, carriesOutput, RangeMode::probe, -ladder[i], ladder[i], useCv,
              training);
    result.probe.push_back(ProbeRun{ladder[i], INFINITY, false, 0});
    candidates.push_back(i);
  }
  // Round r trains every candidate to probeEpochs * 2^r epochs in all, at most the run's epochs.
  int64_t epochs = result.probeEpochs;
  for (int round = 0; round < kProbeRounds && !candidates.empty(); ++round) {
    for (const std::size_t i : candidates) {
      ProbeRun& run = result.probe[i];
      const CallCosts costs =
          trainCall(*probes[i], training, cv, static_cast<int32_t>(epochs - run.epochs));
      trainingCosts[i].insert(trainingCosts[i].end(), costs.training.begin(), costs.training.end());
      const ProbeRun judged =
          judgeProbe(ladder[i], trainingCosts[i], useCv ? costs.crossValidation : costs.training);
      run.cost = judged.cost;
      run.stable = judged.stable;
      run.epochs = epochs;
    }
    const int64_t next = std::min<int64_t>(2 * epochs, settings.epochs);
    candidates =
        next > epochs ? probeSurvivors(result.probe, candidates) : std::vector<std::size_t>{};
    epochs = next;
  }
  // The choice is made among the ranges that trained longest (any range when none was stable).
  std::vector<ProbeRun> finalists = result.probe;
  int64_t longest = 0;
  for (const ProbeRun& run : result.probe) {
    if (run.stable) longest = std::max(longest, run.epochs);
  }
  for (ProbeRun& run : finalists) run.stable = run.stable && run.epochs == longest;
  const std::size_t chosen = chooseProbe(finalists);
  result.probeMargin = probeMargin(result.probe, chosen);
  result.rangeSet = true;
  result.rangeProbed = true;
  result.rangeLow = -result.probe[chosen].halfWidth;
  result.rangeHigh = result.probe[chosen].halfWidth;
}

bool lastCostsFinite(const RunResult& result) {
  return (result.training.empty() || std::isfinite(result.training.back())) &&
         (result.crossValidation.empty() || std::isfinite(result.crossValidation.back()));
}

}  // namespace

std::string bestWeightsComment(bool crossValidation, int64_t epoch, const std::string& provenance) {
  std::string comment = std::string(crossValidation ? "// Saved During Cross Validation, Epoch "
                                                    : "// Saved During Training, Epoch ") +
                        std::to_string(epoch);
  if (!provenance.empty()) comment += "\n" + provenance;
  return comment;
}

RunStatus checkRun(const RunSettings& settings, const Block& training, RunResult& result) {
  result.status = RunStatus::ok;
  if (!validSettings(settings, training)) return result.status = RunStatus::badSettings;
  result.alignedEpochs = updateAlignedEpochs(training.rows);
  if (settings.chunkEpochs != 0 && !isAlignedChunk(settings.chunkEpochs, training.rows)) {
    return result.status = RunStatus::badChunk;
  }
  if (!settings.allowConstantInputs) {
    result.constantColumns = constantColumns(training.inputs, training.rows, 44);
    // Unused inputs are constant, and held at 0 instead.
    std::vector<int>& found = result.constantColumns;
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&settings](int c) {
                                 return std::find(settings.unusedInputs.begin(),
                                                  settings.unusedInputs.end(),
                                                  c) != settings.unusedInputs.end();
                               }),
                found.end());
    if (!result.constantColumns.empty()) return result.status = RunStatus::constantInputs;
  }
  return result.status;
}

void trainRun(const RunSettings& settings, const Block& training, const Block& cv,
              RunResult& result) {
  result = RunResult{};
  if (checkRun(settings, training, result) != RunStatus::ok) return;
  const int32_t rows = training.rows;
  const bool useCv = cv.rows > 0;

  std::string initText;
  if (!settings.initPath.empty() && readWholeFile(settings.initPath.c_str(), initText) != 0) {
    result.status = RunStatus::badStart;
    result.startCode = VESK_CANNOT_OPEN;
    return;
  }
  RunNetwork network;
  result.seed = settings.seed.value_or(0);
  result.startCode = prepareStart(network, settings, initText);
  if (result.startCode != VESK_OK) {
    result.status = RunStatus::badStart;
    return;
  }
  // Coefficients kept from the start: those of an --init file that has them; a start text's are
  // the caller's to judge.
  const std::string& carried = settings.initPath.empty() ? settings.startText : initText;
  const bool fromText = settings.initPath.empty();
  const bool carriesInput = fromText || carriesSection(carried, "inputFile");
  const bool carriesOutput = fromText || carriesSection(carried, "desiredFile");

  if (settings.inputMode == RangeMode::probe) {
    probeInputRange(network.text(), settings, carriesOutput, training, cv, result);
  } else if (settings.inputMode == RangeMode::set) {
    result.rangeSet = true;
    result.rangeLow = settings.inputLow;
    result.rangeHigh = settings.inputHigh;
  }
  if (settings.inputMode == RangeMode::probe && settings.progress != nullptr &&
      settings.progress(settings.progressContext, 0, settings.epochs, NAN, NAN) != 0) {
    result.status = RunStatus::stopped;
    return;
  }
  // The start's provenance goes on: its range when the run keeps its coefficients, its epochs and
  // the seed of its first weights.
  // (The comment lines of a start text come without the file's version line.)
  const Provenance before =
      readProvenance(settings.initPath.empty() ? "\n" + settings.startComment : initText);
  result.previousEpochs = before.epochs;
  if (before.seed) {
    result.originSeed = before.seed;
  } else if (settings.startText.empty() && settings.initPath.empty()) {
    result.originSeed = settings.seed;
  }
  if (settings.inputMode == RangeMode::keep && carriesInput && before.rangeKnown) {
    result.rangeSet = true;
    result.rangeKept = true;
    result.rangeLow = before.low;
    result.rangeHigh = before.high;
    result.rangeProbed = before.probed;
  }
  const std::string rangeComment =
      result.rangeSet ? inputRangeComment(result.rangeLow, result.rangeHigh, result.rangeProbed)
                      : "";
  Configuration configuration;
  configuration.carriesInput = carriesInput;
  configuration.carriesOutput = carriesOutput;
  configuration.inputMode = settings.inputMode;
  configuration.low = result.rangeLow;
  configuration.high = result.rangeHigh;
  configuration.useCv = useCv;
  configure(network, settings, carriesInput, carriesOutput, settings.inputMode, result.rangeLow,
            result.rangeHigh, useCv, training);
  if (settings.network.given) network->setBestCost(settings.network.bestCost);

  // Keeping the best weights: by the run at every check epoch, or in a single call by the
  // library's own rule inside its call.
  std::optional<BestKeeper> keeper;
  if (!settings.bestPath.empty() && !settings.singleCall) {
    keeper.emplace(settings, configuration, training, cv, rangeComment, result.previousEpochs,
                   result.originSeed);
  }
  if (!settings.bestPath.empty() && settings.singleCall) {
    if (network->setBestWeightsPathName(settings.bestPath.c_str()) != VESK_OK) {
      result.status = RunStatus::badBestPath;
      return;
    }
    network->setSaveBestWeightsEnabled(1);
  }

  const std::vector<int> chunks = settings.singleCall
                                      ? std::vector<int>{settings.epochs}
                                      : planChunks(settings.epochs, rows, settings.chunkEpochs);
  const std::vector<double>& judged = useCv ? result.crossValidation : result.training;
  bool librarySaveFailed = false;
  bool stopped = false;
  for (const int chunkEpochs : chunks) {
    double bestBefore = 0.0;
    network->getBestCost(&bestBefore);
    if (keeper) keeper->beforeCall(network, result.epochsDone);
    const CallCosts costs = trainCall(network, training, cv, chunkEpochs);
    ++result.calls;
    result.epochsDone += chunkEpochs;
    result.lastCallEpochs = static_cast<int64_t>(costs.training.size());
    if (settings.singleCall) {
      librarySaveFailed = costs.code == VESK_SAVE_FAILED;
      double bestAfter = 0.0;
      network->getBestCost(&bestAfter);
      if (bestAfter < bestBefore) {
        int32_t epochOfBest = 0;
        network->getEpochOfBestCost(&epochOfBest);
        result.bestEpoch = epochOfBest;
        result.bestCost = bestAfter;
      }
    }
    result.training.insert(result.training.end(), costs.training.begin(), costs.training.end());
    result.crossValidation.insert(result.crossValidation.end(), costs.crossValidation.begin(),
                                  costs.crossValidation.end());
    if (keeper) {
      keeper->afterCall(network, judged);
      keeper->writeIfDue(false);
    }
    if (stopRequested(settings)) {
      stopped = result.epochsDone < settings.epochs;
      break;
    }
    if (!settings.singleCall && settings.patience > 0 && useCv &&
        result.epochsDone < settings.epochs &&
        result.epochsDone - bestCheckEpoch(judged, rows) >= settings.patience) {
      // (A run whose judged costs are none of them finite has its best at epoch 0.)
      result.stoppedEarly = true;
      break;
    }
    if (settings.progress != nullptr &&
        settings.progress(settings.progressContext, result.epochsDone, settings.epochs,
                          result.training.empty() ? NAN : result.training.back(),
                          result.crossValidation.empty() ? NAN : result.crossValidation.back()) !=
            0) {
      stopped = result.epochsDone < settings.epochs;
      break;
    }
  }

  if (!settings.singleCall) {
    result.bestEpoch = bestCheckEpoch(judged, rows);
    result.bestCost =
        result.bestEpoch > 0 ? judged[static_cast<std::size_t>(result.bestEpoch - 1)] : 0.0;
  }
  network->getBestCost(&result.libraryBestCost);
  network->getEpochOfBestCost(&result.libraryEpochOfBest);
  if (keeper) {
    keeper->writeIfDue(true);
    result.bestWritten = keeper->written();
    result.bestWrittenEpoch = keeper->writtenEpoch();
    result.bestWrites = keeper->writes();
  } else if (!settings.bestPath.empty()) {
    result.bestWritten = result.bestEpoch > 0 && !librarySaveFailed;
    result.bestWrittenEpoch = result.bestWritten ? result.bestEpoch : 0;
  }
  const bool bestFailed = keeper ? keeper->failed() : librarySaveFailed;
  result.finalText = network.text();
  result.totalEpochs = result.previousEpochs + result.epochsDone;
  result.provenance =
      joinedComment(rangeComment, epochsComment(result.totalEpochs, result.originSeed));

  // A run that ends in costs that are not numbers has weights that predict nothing: its final
  // weights are not written.
  if (stopped) {
    result.status = RunStatus::stopped;
  } else if (!lastCostsFinite(result)) {
    result.status = RunStatus::notFinite;
  } else {
    if (!settings.outPath.empty()) {
      result.outWritten = replaceFile(settings.outPath.c_str(),
                                      withComment(result.finalText, result.provenance)) == 0;
      if (!result.outWritten) result.status = RunStatus::cannotWriteOut;
    }
    if (result.status == RunStatus::ok && bestFailed) result.status = RunStatus::cannotWriteBest;
  }
}

}  // namespace vesk::run
