#include "TrainingRun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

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
    if (settings_.bestPath.empty() || epoch_ == 0 || epoch_ == writtenEpoch_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && std::chrono::duration<double>(now - lastWrite_).count() < kBestWriteSeconds) {
      return;
    }
    lastWrite_ = now;
    const std::string text = withComment(
        bestText(),
        bestWeightsComment(
            configuration_.useCv, epoch_,
            joinedComment(rangeComment_, epochsComment(previousEpochs_ + epoch_, originSeed_))));
    failed_ = replaceFile(settings_.bestPath.c_str(), text) != 0;
    ++writes_;
    if (!failed_) writtenEpoch_ = epoch_;
  }

  // The network at the best epoch, made when first asked for; empty without a best epoch.
  const std::string& bestText() {
    if (epoch_ > 0 && text_.empty()) text_ = trainToBestEpoch();
    return text_;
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

// Whether a run ends after the chunk that brought it to done epochs: with cross-validation and a
// patience, before its epochs, once its best check epoch is patience epochs old or more. (A run
// whose judged costs are none of them finite has its best at epoch 0.)
bool patienceEnds(const RunSettings& settings, int64_t done, const std::vector<double>& judged,
                  int32_t rows, bool useCv) {
  return settings.patience > 0 && useCv && done < settings.epochs &&
         done - bestCheckEpoch(judged, rows) >= settings.patience;
}

// The squared error of every row of a block answered by the network of a weight-file text.
std::vector<double> squaredErrors(const std::string& text, const Block& block) {
  RunNetwork network;
  std::vector<double> outputs(static_cast<std::size_t>(block.rows));
  if (network->loadWeightText(text) != VESK_OK ||
      network->getResponse(block.rows, block.inputs, outputs.data()) != VESK_OK) {
    return {};
  }
  for (std::size_t r = 0; r < outputs.size(); ++r) {
    const double error = outputs[r] - block.desired[r];
    outputs[r] = error * error;
  }
  return outputs;
}

// The training of one network of the run, chunk by chunk: its costs, its best weights and how it
// ended. The run trains one; without a set range it trains one per range of the probe's ladder
// and keeps the one the probe chooses.
struct Training {
  RunNetwork network;
  Configuration configuration;
  std::optional<BestKeeper> keeper;
  std::vector<double> training;
  std::vector<double> crossValidation;
  int64_t epochsDone = 0;
  int64_t calls = 0;
  int64_t lastCallEpochs = 0;
  bool stoppedEarly = false;  // by the patience
  bool stopped = false;       // asked to stop before its epochs
  bool rose = false;          // a probe run whose training cost rose past the limit
  bool librarySaveFailed = false;
  int64_t libraryBestEpoch = 0;  // single call: the library's last accepted best
  double libraryBest = 0.0;
  std::atomic<int64_t> published{0};  // epochs done, read by the thread that reports progress
  std::atomic<bool> finished{false};

  const std::vector<double>& judged() const {
    return configuration.useCv ? crossValidation : training;
  }
};

// Tells the progress function where a training has come to, with its last costs; its answer.
int32_t reportProgress(const RunSettings& settings, const Training& t) {
  return settings.progress(settings.progressContext, t.epochsDone, settings.epochs,
                           t.training.empty() ? NAN : t.training.back(),
                           t.crossValidation.empty() ? NAN : t.crossValidation.back());
}

// Trains t chunk by chunk until its epochs, its patience, a stop or a non-zero progress answer
// end it. The run's own training tells the progress function after every chunk and writes the
// best weights when due. A probe run (probeHalt given) does neither (another thread reports for
// it), always trains in chunks, and ends once its training cost rises past the limit or
// *probeHalt is set.
void trainChunks(Training& t, const RunSettings& settings, const Block& training, const Block& cv,
                 const std::atomic<bool>* probeHalt = nullptr) {
  const bool probe = probeHalt != nullptr;
  const bool singleCall = settings.singleCall && !probe;
  const int32_t rows = training.rows;
  const std::vector<int> chunks = singleCall
                                      ? std::vector<int>{settings.epochs}
                                      : planChunks(settings.epochs, rows, settings.chunkEpochs);
  for (const int chunkEpochs : chunks) {
    double bestBefore = 0.0;
    t.network->getBestCost(&bestBefore);
    if (t.keeper) t.keeper->beforeCall(t.network, t.epochsDone);
    const CallCosts costs = trainCall(t.network, training, cv, chunkEpochs);
    ++t.calls;
    t.epochsDone += chunkEpochs;
    t.lastCallEpochs = static_cast<int64_t>(costs.training.size());
    if (singleCall) {
      t.librarySaveFailed = costs.code == VESK_SAVE_FAILED;
      double bestAfter = 0.0;
      t.network->getBestCost(&bestAfter);
      if (bestAfter < bestBefore) {
        int32_t epochOfBest = 0;
        t.network->getEpochOfBestCost(&epochOfBest);
        t.libraryBestEpoch = epochOfBest;
        t.libraryBest = bestAfter;
      }
    }
    t.training.insert(t.training.end(), costs.training.begin(), costs.training.end());
    t.crossValidation.insert(t.crossValidation.end(), costs.crossValidation.begin(),
                             costs.crossValidation.end());
    t.published.store(t.epochsDone, std::memory_order_relaxed);
    if (t.keeper) {
      t.keeper->afterCall(t.network, t.judged());
      if (!probe) t.keeper->writeIfDue(false);
    }
    if (probe) {
      t.rose = trainingCostRose(t.training);
      if (t.rose) break;
    }
    if (stopRequested(settings) || (probe && probeHalt->load(std::memory_order_relaxed))) {
      t.stopped = t.epochsDone < settings.epochs;
      break;
    }
    if (!singleCall &&
        patienceEnds(settings, t.epochsDone, t.judged(), rows, t.configuration.useCv)) {
      t.stoppedEarly = true;
      break;
    }
    if (!probe && settings.progress != nullptr && reportProgress(settings, t) != 0) {
      t.stopped = t.epochsDone < settings.epochs;
      break;
    }
  }
}

// What the probe makes of one range's training (see TrainingRules.h).
ProbeRun judgeProbeRun(Training& t, const Block& training, const Block& cv) {
  ProbeRun run;
  run.halfWidth = t.configuration.high;
  run.epochs = t.epochsDone;
  run.bestEpoch = t.keeper->epoch();
  run.cost = run.bestEpoch > 0 ? t.judged()[static_cast<std::size_t>(run.bestEpoch - 1)] : INFINITY;
  run.stable = !t.rose && std::isfinite(run.cost);
  if (run.stable) {
    run.relativeError = relativeStandardError(
        squaredErrors(t.keeper->bestText(), t.configuration.useCv ? cv : training));
  }
  return run;
}

// How many probe runs train at once: one per processor, one per range at most.
std::size_t probeThreads(const RunSettings& settings, std::size_t ranges) {
  std::size_t threads = settings.probeThreads > 0
                            ? static_cast<std::size_t>(settings.probeThreads)
                            : static_cast<std::size_t>(std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(threads, ranges));
}

// Trains every training of the probe, several at once in threads of their own, while this thread
// tells the progress function how far the least advanced one has come (without costs: they are
// the ranges', not the run's). A non-zero answer, or a stop, halts them all.
void trainSideBySide(std::vector<std::unique_ptr<Training>>& trainings, const RunSettings& settings,
                     const Block& training, const Block& cv) {
  std::atomic<bool> halt{false};
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures(trainings.size());
  const auto work = [&]() {
    for (std::size_t i = next++; i < trainings.size(); i = next++) {
      try {
        trainChunks(*trainings[i], settings, training, cv, &halt);
      } catch (...) {
        failures[i] = std::current_exception();
        halt = true;
      }
      trainings[i]->finished = true;
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < probeThreads(settings, trainings.size()); ++k) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same trainings
    }
  }
  if (threads.empty()) work();
  for (int64_t reported = 0;; std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    int64_t least = settings.epochs;
    bool running = false;
    for (const std::unique_ptr<Training>& t : trainings) {
      if (t->finished) continue;
      running = true;
      least = std::min(least, t->published.load(std::memory_order_relaxed));
    }
    if (!running) break;
    if (least > reported && settings.progress != nullptr && !halt) {
      reported = least;
      if (settings.progress(settings.progressContext, least, settings.epochs, NAN, NAN) != 0) {
        halt = true;
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

bool lastCostsFinite(const Training& t) {
  return (t.training.empty() || std::isfinite(t.training.back())) &&
         (t.crossValidation.empty() || std::isfinite(t.crossValidation.back()));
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
  std::unique_ptr<Training> run = std::make_unique<Training>();
  result.seed = settings.seed.value_or(0);
  result.startCode = prepareStart(run->network, settings, initText);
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
  if (settings.inputMode == RangeMode::set) {
    result.rangeSet = true;
    result.rangeLow = settings.inputLow;
    result.rangeHigh = settings.inputHigh;
  }
  if (settings.inputMode == RangeMode::keep && carriesInput && before.rangeKnown) {
    result.rangeSet = true;
    result.rangeKept = true;
    result.rangeLow = before.low;
    result.rangeHigh = before.high;
    result.rangeProbed = before.probed;
  }

  // A training of the run from the start: configured, with its best weights kept by the run at
  // every check epoch (in a single call by the library's own rule inside its call). A probe run
  // always keeps them, in memory, to be judged.
  const auto setUp = [&](Training& t, bool probed, double low, double high) -> bool {
    t.configuration.carriesInput = carriesInput;
    t.configuration.carriesOutput = carriesOutput;
    t.configuration.inputMode = settings.inputMode;
    t.configuration.low = low;
    t.configuration.high = high;
    t.configuration.useCv = useCv;
    configure(t.network, settings, carriesInput, carriesOutput, settings.inputMode, low, high,
              useCv, training);
    if (settings.network.given) t.network->setBestCost(settings.network.bestCost);
    const bool ranged = probed || result.rangeSet;
    const std::string rangeComment =
        ranged ? inputRangeComment(low, high, probed || result.rangeProbed) : "";
    if (probed || (!settings.bestPath.empty() && !settings.singleCall)) {
      t.keeper.emplace(settings, t.configuration, training, cv, rangeComment, result.previousEpochs,
                       result.originSeed);
    }
    if (!settings.bestPath.empty() && settings.singleCall && !probed) {
      if (t.network->setBestWeightsPathName(settings.bestPath.c_str()) != VESK_OK) return false;
      t.network->setSaveBestWeightsEnabled(1);
    }
    return true;
  };

  bool adopted = false;  // the probe's chosen training is the run's
  if (settings.inputMode == RangeMode::probe) {
    // Every range of the ladder trained as the run, side by side; the chosen one is the run,
    // unless it could not go its whole way (it rose, or no range was stable) or the run is a
    // single call: then the chosen range trains again as the run.
    const std::string startText = run->network.text();
    std::vector<std::unique_ptr<Training>> trainings;
    for (const double halfWidth : probeRanges()) {
      trainings.push_back(std::make_unique<Training>());
      trainings.back()->network->loadWeightText(startText);
      setUp(*trainings.back(), true, -halfWidth, halfWidth);
    }
    trainSideBySide(trainings, settings, training, cv);
    for (const std::unique_ptr<Training>& t : trainings) {
      if (t->stopped) {
        result.status = RunStatus::stopped;
        return;
      }
    }
    for (const std::unique_ptr<Training>& t : trainings) {
      result.probe.push_back(judgeProbeRun(*t, training, cv));
    }
    result.probeEpochs = settings.epochs;
    const std::size_t chosen = chooseProbe(result.probe);
    const std::size_t lowest = lowestStable(result.probe);
    result.probeTolerance = lowest < result.probe.size()
                                ? probeTolerance(result.probe) / result.probe[lowest].cost - 1.0
                                : INFINITY;
    result.rangeSet = true;
    result.rangeProbed = true;
    result.rangeLow = -result.probe[chosen].halfWidth;
    result.rangeHigh = result.probe[chosen].halfWidth;
    if (settings.progress != nullptr &&
        settings.progress(settings.progressContext, 0, settings.epochs, NAN, NAN) != 0) {
      result.status = RunStatus::stopped;
      return;
    }
    if (result.probe[chosen].stable && !settings.singleCall) {
      run = std::move(trainings[chosen]);
      adopted = true;
      if (settings.bestPath.empty()) run->keeper.reset();
      // Where the run has come to, now with its own costs.
      if (settings.progress != nullptr) reportProgress(settings, *run);
    }
  }
  if (!adopted) {
    if (!setUp(*run, false, result.rangeLow, result.rangeHigh)) {
      result.status = RunStatus::badBestPath;
      return;
    }
    trainChunks(*run, settings, training, cv);
  }
  Training& t = *run;
  const std::string rangeComment =
      result.rangeSet ? inputRangeComment(result.rangeLow, result.rangeHigh, result.rangeProbed)
                      : "";

  result.training = t.training;
  result.crossValidation = t.crossValidation;
  result.epochsDone = t.epochsDone;
  result.calls = t.calls;
  result.lastCallEpochs = t.lastCallEpochs;
  result.stoppedEarly = t.stoppedEarly;
  const std::vector<double>& judged = t.judged();
  if (settings.singleCall) {
    result.bestEpoch = t.libraryBestEpoch;
    result.bestCost = t.libraryBest;
  } else {
    result.bestEpoch = bestCheckEpoch(judged, rows);
    result.bestCost =
        result.bestEpoch > 0 ? judged[static_cast<std::size_t>(result.bestEpoch - 1)] : 0.0;
  }
  t.network->getBestCost(&result.libraryBestCost);
  t.network->getEpochOfBestCost(&result.libraryEpochOfBest);
  if (t.keeper) {
    t.keeper->writeIfDue(true);
    result.bestWritten = t.keeper->written();
    result.bestWrittenEpoch = t.keeper->writtenEpoch();
    result.bestWrites = t.keeper->writes();
  } else if (!settings.bestPath.empty()) {
    result.bestWritten = result.bestEpoch > 0 && !t.librarySaveFailed;
    result.bestWrittenEpoch = result.bestWritten ? result.bestEpoch : 0;
  }
  const bool bestFailed = t.keeper ? t.keeper->failed() : t.librarySaveFailed;
  result.finalText = t.network.text();
  result.totalEpochs = result.previousEpochs + result.epochsDone;
  result.provenance =
      joinedComment(rangeComment, epochsComment(result.totalEpochs, result.originSeed));

  // A run that ends in costs that are not numbers has weights that predict nothing: its final
  // weights are not written.
  if (t.stopped) {
    result.status = RunStatus::stopped;
  } else if (!lastCostsFinite(t)) {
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
