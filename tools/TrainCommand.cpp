// vesk train: trains a learning network on a CSV file and saves its weights, optionally with
// cross-validation, best-weights saving, a cost history and a plot of it.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <optional>

#include "Chunking.h"
#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "InputMemory.h"
#include "Network.h"
#include "Plot.h"
#include "Progress.h"
#include "TrainingRules.h"
#include "WeightFileText.h"

namespace vesk::tools {

namespace {

// The widest normalized range accepted. The hidden elements saturate within a few units, so no
// useful range comes near it; it keeps the coefficients and the first steps far from overflow.
constexpr double kLargestNormalizedBound = 1000.0;

ProgressStyle progressStyle(const std::string& name) {
  if (name == "bar") return ProgressStyle::bar;
  if (name == "lines") return ProgressStyle::lines;
  if (name == "none") return ProgressStyle::none;
  return automaticProgressStyle(stderr);
}

// The normalized input range a run uses: set by --input-range, chosen by the probe, or neither
// (the coefficients of an --init file are kept, or there is no normalization).
struct InputRange {
  bool set = false;
  double low = 0.0;
  double high = 0.0;
  bool probed = false;
};

// --input-range absent keeps the normalization of an --init file; otherwise it defaults to auto.
bool probesInputRange(const TrainOptions& options) {
  if (options.noNormalize) return false;
  if (options.inputRange.empty()) return options.init.empty();
  return options.inputRange.size() == 1;
}

// Keeps the normalization that an --init file carries, and sets what the options ask for.
void configureNormalization(const Network& network, const TrainOptions& options,
                            const InputRange& range) {
  const VeskHandle handle = network.handle();
  if (options.noNormalize) {
    check(removeInputNormalization(handle), "removeInputNormalization");
    check(removeOutputNormalization(handle), "removeOutputNormalization");
    return;
  }
  if (!options.init.empty()) {
    const WeightFileText file = readWeightFileText(options.init);
    if (file.find("inputFile", "File") != nullptr && !range.set) {
      check(setAutoComputeInputNormCoeff(handle, 0), "setAutoComputeInputNormCoeff");
    }
    if (file.find("desiredFile", "File") != nullptr && options.outputRange.empty()) {
      check(setAutoComputeOutputNormCoeff(handle, 0), "setAutoComputeOutputNormCoeff");
    }
  }
  if (range.set) {
    check(setInputNormMin(handle, range.low), "setInputNormMin");
    check(setInputNormMax(handle, range.high), "setInputNormMax");
  }
  if (!options.outputRange.empty()) {
    check(setOutputNormMin(handle, options.outputRange[0]), "setOutputNormMin");
    check(setOutputNormMax(handle, options.outputRange[1]), "setOutputNormMax");
  }
}

// The recorded costs of the last train call (training, or cross-validation).
std::vector<double> lastCallCosts(VeskHandle handle, bool crossValidation) {
  int32_t epochs = 0;
  check(getNumberOfEpochsTrained(handle, &epochs), "getNumberOfEpochsTrained");
  std::vector<double> costs(static_cast<std::size_t>(epochs));
  if (epochs == 0) return costs;
  const int32_t code = crossValidation ? getCrossValidationCostData(handle, costs.data())
                                       : getCostData(handle, costs.data());
  check(code, crossValidation ? "getCrossValidationCostData" : "getCostData");
  return costs;
}

void writeCosts(const std::string& path, const std::vector<double>& training,
                const std::vector<double>& crossValidation) {
  AtomicFile file(path);
  std::fprintf(file.stream(),
               crossValidation.empty() ? "epoch,training_cost\n" : "epoch,training_cost,cv_cost\n");
  for (std::size_t i = 0; i < training.size(); ++i) {
    std::fprintf(file.stream(), "%zu,%s", i + 1, formatNumber(training[i]).c_str());
    if (!crossValidation.empty()) {
      std::fprintf(file.stream(), ",%s", formatNumber(crossValidation[i]).c_str());
    }
    std::fprintf(file.stream(), "\n");
  }
  file.commit();
}

// What the costs are of, for the plot's title: the desired column's name and the file.
std::string costSubject(const Exemplars& data, int inputCount) {
  const std::string name = data.table.columnName(static_cast<std::size_t>(inputCount));
  return (name.empty() ? std::string("the desired value") : name) + " in " + data.table.path;
}

PlotResult plotCosts(const std::string& path, const std::vector<double>& training,
                     const std::vector<double>& crossValidation, long long bestEpoch,
                     const std::string& subject) {
  std::vector<std::vector<double>> rows;
  bool positive = true;
  bool anyFinite = false;
  for (std::size_t i = 0; i < training.size(); ++i) {
    rows.push_back({static_cast<double>(i + 1), training[i]});
    if (!crossValidation.empty()) rows.back().push_back(crossValidation[i]);
    for (std::size_t c = 1; c < rows.back().size(); ++c) {
      // gnuplot leaves out the points that are not finite; the others decide the scale.
      if (!std::isfinite(rows.back()[c])) continue;
      anyFinite = true;
      positive = positive && rows.back()[c] > 0;
    }
  }
  if (!anyFinite) {
    std::cerr << "vesk train: no cost is a finite number; skipping the plot " << path << "\n";
    return PlotResult::skipped;
  }
  std::string script =
      gnuplotDataBlock("costs", rows) + gnuplotTextBlock("title", "Cost per epoch: " + subject);
  script +=
      "set title $title[1] noenhanced\n"
      "set xlabel 'epoch'\n"
      "set ylabel 'mean squared error (normalized units)'\n"
      "set grid\n"
      "set key below horizontal\n";  // under the frame, where it covers no curve
  if (positive) script += "set logscale y\n";
  // The epochs end at the frame's left edge and a little short of its right one, so that a best
  // marker at the last epoch stands inside the frame instead of under its border.
  script += "set autoscale xfix\nset offsets 0, graph 0.03, 0, 0\n";
  if (bestEpoch > 0) {
    // The label goes on the side of the marker that has room inside the frame.
    const bool late = static_cast<double>(bestEpoch) > 0.75 * static_cast<double>(training.size());
    script += "set arrow from " + std::to_string(bestEpoch) + ", graph 0 to " +
              std::to_string(bestEpoch) +
              ", graph 1 nohead dashtype 2 linewidth 1.5 linecolor rgb '#c0392b'\n" +
              "set label 'best' at " + std::to_string(bestEpoch) + ", graph 0.95 " +
              (late ? "right offset -0.5,0" : "left offset 0.5,0") + " textcolor rgb '#555555'\n";
  }
  script += "plot $costs using 1:2 with lines linewidth 2 title 'training'";
  if (!crossValidation.empty()) {
    script += ", $costs using 1:3 with lines linewidth 2 title 'cross-validation'";
  }
  script += "\n";
  return renderSvg(path, script);
}

// Takes the last fraction of the rows (the latest part of a time series) as cross-validation.
Exemplars splitOffTail(Exemplars& data, double fraction, int inputCount) {
  const auto rows = static_cast<std::size_t>(data.rows());
  const auto tail = static_cast<std::size_t>(fraction * static_cast<double>(rows) + 0.5);
  if (tail < 1 || tail >= rows) {
    throw CliError(data.table.path + ": --cv-fraction " + formatNumber(fraction) + " of " +
                       std::to_string(rows) + " rows leaves no " +
                       (tail < 1 ? "cross-validation" : "training") + " rows",
                   kExitUsage);
  }
  const std::size_t head = rows - tail;
  const auto width = static_cast<std::size_t>(inputCount);
  Exemplars cv;
  cv.hasDesired = true;
  cv.table.path = data.table.path;
  cv.inputs.assign(data.inputs.begin() + static_cast<std::ptrdiff_t>(head * width),
                   data.inputs.end());
  cv.desired.assign(data.desired.begin() + static_cast<std::ptrdiff_t>(head), data.desired.end());
  cv.table.lineNumbers.assign(data.table.lineNumbers.begin() + static_cast<std::ptrdiff_t>(head),
                              data.table.lineNumbers.end());
  data.inputs.resize(head * width);
  data.desired.resize(head);
  data.table.lineNumbers.resize(head);
  return cv;
}

// The explicit --input-range LO HI, when one was given.
std::optional<InputRange> explicitInputRange(const TrainOptions& options) {
  if (options.inputRange.size() != 2) return std::nullopt;
  InputRange range;
  range.set = true;
  for (int i = 0; i < 2; ++i) {
    const std::string& word = options.inputRange[static_cast<std::size_t>(i)];
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || end != word.c_str() + word.size() || !std::isfinite(value)) {
      throw CliError("--input-range: '" + word + "' is not a finite number", kExitUsage);
    }
    (i == 0 ? range.low : range.high) = value;
  }
  return range;
}

void validate(const TrainOptions& options) {
  if (options.epochs < 1) throw CliError("--epochs must be at least 1", kExitUsage);
  if (options.inputRange.size() == 1 && options.inputRange[0] != "auto") {
    throw CliError("--input-range takes 'auto' or two numbers LO HI", kExitUsage);
  }
  if (options.noNormalize && (!options.inputRange.empty() || !options.outputRange.empty())) {
    throw CliError("--no-normalize cannot be combined with --input-range or --output-range",
                   kExitUsage);
  }
  if (!(options.crossValidationFraction >= 0.0 && options.crossValidationFraction < 1.0)) {
    throw CliError("--cv-fraction must lie between 0 and 1", kExitUsage);
  }
  if (options.chunk < 0) throw CliError("--chunk must be at least 1", kExitUsage);
  if (options.singleCall && options.chunk != 0) {
    throw CliError("--single-call cannot be combined with --chunk", kExitUsage);
  }
  if (options.taps < 1 || options.taps > kMaxTaps) {
    throw CliError("--taps must lie between 1 and " + std::to_string(kMaxTaps), kExitUsage);
  }
  if (!options.init.empty() && (options.taps != 1 || !options.memory.empty())) {
    throw CliError(
        "--taps and --memory shape a new network; --init keeps the taps and memory of "
        "its file",
        kExitUsage);
  }
  // Bounds beyond this map the data far outside the range where tanh and the design's step sizes
  // work, and infinite ones make every cost a NaN.
  const std::optional<InputRange> inputRange = explicitInputRange(options);
  std::vector<std::pair<std::string, std::vector<double>>> ranges;
  if (inputRange) ranges.push_back({"--input-range", {inputRange->low, inputRange->high}});
  if (!options.outputRange.empty()) ranges.push_back({"--output-range", options.outputRange});
  for (const auto& [name, range] : ranges) {
    for (const double bound : range) {
      if (!(std::fabs(bound) <= kLargestNormalizedBound)) {
        throw CliError(name + ": LO and HI must be finite numbers within -" +
                           formatNumber(kLargestNormalizedBound) + " and " +
                           formatNumber(kLargestNormalizedBound),
                       kExitUsage);
      }
    }
    if (!(range[0] < range[1])) throw CliError(name + ": LO must be below HI", kExitUsage);
  }
  checkDistinctFiles({{options.data, "the training data"},
                      {options.crossValidation, "the cross-validation data"},
                      {options.init, "the initial weights"}},
                     {{options.out, "the weights"},
                      {options.best, "the best weights"},
                      {options.costs, "the costs"},
                      {options.plot, "the plot"}});
  checkOutputPath(options.out, "the weights");
  if (!options.best.empty()) checkOutputPath(options.best, "the best weights");
  if (!options.costs.empty()) checkOutputPath(options.costs, "the costs");
  if (!options.plot.empty()) checkOutputPath(options.plot, "the plot");
}

// A constant input maps to one end of the normalized range and acts as one more bias; several
// of them together make the fixed steps overshoot and training diverge.
void refuseConstantInputs(const Exemplars& data, int inputCount, bool fromFraction) {
  const std::vector<int> columns = constantColumns(data.inputs, data.rows(), inputCount);
  if (columns.empty()) return;
  std::string names;
  const std::size_t shown = std::min<std::size_t>(columns.size(), 4);
  for (std::size_t i = 0; i < shown; ++i) {
    const int c = columns[i];
    const std::string name = data.table.columnName(static_cast<std::size_t>(c));
    if (i > 0) names += i + 1 == shown && shown == columns.size() ? " and " : ", ";
    names += std::to_string(c + 1) + (name.empty() ? "" : " (" + name + ")");
  }
  if (shown < columns.size()) names += " and " + std::to_string(columns.size() - shown) + " more";
  const auto c0 = static_cast<std::size_t>(columns.front());
  throw CliError(
      data.table.path + ": input" + (columns.size() == 1 ? " " : "s ") + names +
      (columns.size() == 1 ? " is" : " are") + " constant over the " + std::to_string(data.rows()) +
      (fromFraction ? " training rows left by --cv-fraction" : " training rows") + " (input " +
      std::to_string(c0 + 1) + " is always " + formatNumber(data.inputs[c0]) +
      "); a constant input acts as a large extra bias and makes training diverge. "
      "Fill all 44 inputs with varying values (vesk exemplars spreads lags of your "
      "series over them), or pass --allow-constant-inputs to train anyway");
}

// What train calls need besides the network: the data and how the best cost is judged.
struct Run {
  const Exemplars* data = nullptr;
  const Exemplars* cv = nullptr;  // null without cross-validation
  int32_t rows() const { return data->rows(); }
};

struct CallCosts {
  std::vector<double> training;
  std::vector<double> crossValidation;
  int32_t code = VESK_OK;
};

CallCosts trainCall(const Network& network, const Run& run, int epochs) {
  const bool useCv = run.cv != nullptr;
  CallCosts costs;
  costs.code =
      train(network.handle(), epochs, run.rows(), run.data->inputs.data(), run.data->desired.data(),
            useCv ? run.cv->rows() : 0, useCv ? run.cv->inputs.data() : nullptr,
            useCv ? run.cv->desired.data() : nullptr);
  if (costs.code != VESK_NOT_SUPPORTED) check(costs.code, "train");
  costs.training = lastCallCosts(network.handle(), false);
  if (useCv) costs.crossValidation = lastCallCosts(network.handle(), true);
  return costs;
}

// The network before its first epoch: taps first (their weights are drawn again by the reset
// that the seed governs), then the seed, the reset, an --init file and the memory parameters.
void prepareStart(const Network& network, const TrainOptions& options, uint32_t seed) {
  if (options.taps != 1) setInputTaps(network, options.taps);
  check(seedRandom(network.handle(), seed), "seedRandom");
  check(resetNetwork(network.handle()), "resetNetwork");
  if (!options.init.empty()) network.load(options.init);
  if (!options.memory.empty()) {
    setMemoryParameters(network, readMemoryParameters(options.memory, librarySize().inputs));
  }
}

void configureRun(const Network& network, const TrainOptions& options, const InputRange& range,
                  bool useCrossValidation) {
  configureNormalization(network, options, range);
  check(setCrossValidationEnabled(network.handle(), useCrossValidation ? 1 : 0),
        "setCrossValidationEnabled");
  check(setSaveBestWeightsForTraining(network.handle(), useCrossValidation ? 0 : 1),
        "setSaveBestWeightsForTraining");
}

// Trains a copy of the start briefly with each range of the ladder and picks one (see
// TrainingRules.h). The network itself is not touched.
InputRange probeInputRange(const Network& start, const TrainOptions& options, const Run& run,
                           std::string* report) {
  ScratchWeightFile startFile;
  startFile.save(start);
  const int epochs = probeEpochs(options.epochs, run.rows());
  std::vector<ProbeRun> runs;
  for (const double halfWidth : probeRanges()) {
    Network probe(VESK_KIND_LEARNING);
    check(loadWeights(probe.handle(), startFile.path().c_str()), "loadWeights (probe start)");
    InputRange range;
    range.set = true;
    range.low = -halfWidth;
    range.high = halfWidth;
    configureRun(probe, options, range, run.cv != nullptr);
    const CallCosts costs = trainCall(probe, run, epochs);
    runs.push_back(
        judgeProbe(halfWidth, costs.training, run.cv ? costs.crossValidation : costs.training));
  }
  const std::size_t chosen = chooseProbe(runs);
  char text[64];
  *report = "probe of " + std::to_string(epochs) + " epoch" + (epochs == 1 ? "" : "s") + ", " +
            (run.cv ? "cross-validation" : "training") + " cost";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::snprintf(text, sizeof text, "%s +-%g %s", i == 0 ? ":" : ",", runs[i].halfWidth,
                  runs[i].stable ? "" : "unstable");
    *report += text;
    if (runs[i].stable) {
      std::snprintf(text, sizeof text, "%.3g", runs[i].cost);
      *report += text;
    }
  }
  InputRange range;
  range.set = true;
  range.probed = true;
  range.low = -runs[chosen].halfWidth;
  range.high = runs[chosen].halfWidth;
  return range;
}

// Keeps the weights of the check epoch with the lowest judged cost, saved by the program itself.
class BestKeeper {
 public:
  BestKeeper(std::string path, bool crossValidation, std::string rangeComment)
      : path_(std::move(path)),
        crossValidation_(crossValidation),
        rangeComment_(std::move(rangeComment)) {}

  // After a train call that ended at a check epoch.
  void afterCall(const Network& network, long long epoch, const CallCosts& costs) {
    const std::vector<double>& judged = crossValidation_ ? costs.crossValidation : costs.training;
    if (judged.empty() || !std::isfinite(judged.back()) || (epoch_ > 0 && judged.back() >= cost_)) {
      return;
    }
    cost_ = judged.back();
    epoch_ = epoch;
    std::string comment = std::string(crossValidation_ ? "// Saved During Cross Validation, Epoch "
                                                       : "// Saved During Training, Epoch ") +
                          std::to_string(epoch);
    if (!rangeComment_.empty()) comment += "\n" + rangeComment_;
    try {
      saveWithComment(network, path_, comment);
      saveFailed_ = false;
    } catch (const CliError&) {
      saveFailed_ = true;  // training goes on; a later save may succeed
    }
  }

  long long epoch() const { return epoch_; }
  bool saveFailed() const { return saveFailed_; }

 private:
  std::string path_;
  bool crossValidation_;
  std::string rangeComment_;
  double cost_ = 0.0;
  long long epoch_ = 0;
  bool saveFailed_ = false;
};

}  // namespace

int runTrain(const TrainOptions& options) {
  validate(options);
  const int inputCount = librarySize().inputs;
  Exemplars data = readExemplars(options.data, inputCount, DesiredColumn::required);
  Exemplars cv;
  const bool useCrossValidation =
      !options.crossValidation.empty() || options.crossValidationFraction > 0.0;
  if (!options.crossValidation.empty()) {
    cv = readExemplars(options.crossValidation, inputCount, DesiredColumn::required);
  } else if (options.crossValidationFraction > 0.0) {
    cv = splitOffTail(data, options.crossValidationFraction, inputCount);
  }
  if (!options.allowConstantInputs) {
    refuseConstantInputs(data, inputCount, options.crossValidationFraction > 0.0);
  }
  const int32_t rows = data.rows();
  if (options.chunk != 0 && !isAlignedChunk(options.chunk, rows)) {
    throw CliError("--chunk " + std::to_string(options.chunk) +
                       " does not end at a weight update with " + std::to_string(rows) +
                       " training rows; use a multiple of " +
                       std::to_string(updateAlignedEpochs(rows)),
                   kExitUsage);
  }
  Run run;
  run.data = &data;
  run.cv = useCrossValidation ? &cv : nullptr;

  Network network(VESK_KIND_LEARNING);
  const VeskHandle handle = network.handle();
  const uint32_t seed = options.seed ? *options.seed : static_cast<uint32_t>(std::time(nullptr));
  prepareStart(network, options, seed);

  InputRange inputRange = explicitInputRange(options).value_or(InputRange{});
  std::string probeReport;
  if (probesInputRange(options)) {
    std::cerr << "probing input ranges...\n";
    inputRange = probeInputRange(network, options, run, &probeReport);
    std::cerr << "input range " << formatRange(inputRange.low, inputRange.high) << " ("
              << probeReport << ")\n";
  }
  const std::string rangeComment =
      inputRange.set ? inputRangeComment(inputRange.low, inputRange.high, inputRange.probed) : "";
  configureRun(network, options, inputRange, useCrossValidation);

  // Keeping the best weights: by the program at every check epoch, or with --single-call by the
  // library's own rule inside its call.
  const bool keepsBest = !options.best.empty() && !options.singleCall;
  std::optional<BestKeeper> keeper;
  if (keepsBest) keeper.emplace(options.best, useCrossValidation, rangeComment);
  if (!options.best.empty() && options.singleCall) {
    const int32_t code = setBestWeightsPathName(handle, options.best.c_str());
    if (code == VESK_PATH_TOO_LONG) {
      throw CliError(options.best + ": the best-weights path is longer than " +
                         std::to_string(VESK_MAX_PATH_LENGTH) + " bytes",
                     kExitUsage);
    }
    check(code, "setBestWeightsPathName");
    check(setSaveBestWeightsEnabled(handle, 1), "setSaveBestWeightsEnabled");
  }

  const std::vector<int> chunks = options.singleCall
                                      ? std::vector<int>{options.epochs}
                                      : planChunks(options.epochs, rows, options.chunk);
  Progress progress(options.singleCall ? ProgressStyle::none : progressStyle(options.progress),
                    stderr, options.epochs);
  if (options.singleCall) {
    std::cerr << "training " << options.epochs << " epochs in one call...\n";
  }
  std::vector<double> trainingCosts;
  std::vector<double> crossValidationCosts;
  long long epochsDone = 0;
  long long libraryBestEpoch = 0;
  bool librarySaveFailed = false;
  std::size_t calls = 0;
  const int checkEpochs = updateAlignedEpochs(rows);
  for (const int chunkEpochs : chunks) {
    // With best-weights keeping a chunk runs as calls that end at every check epoch.
    for (int done = 0; done < chunkEpochs;) {
      const int epochs = keepsBest ? std::min(checkEpochs, chunkEpochs - done) : chunkEpochs;
      double bestBefore = 0.0;
      check(getBestCost(handle, &bestBefore), "getBestCost");
      const CallCosts costs = trainCall(network, run, epochs);
      ++calls;
      done += epochs;
      epochsDone += epochs;
      if (options.singleCall) {
        if (costs.code == VESK_NOT_SUPPORTED) librarySaveFailed = true;
        double bestAfter = 0.0;
        check(getBestCost(handle, &bestAfter), "getBestCost");
        if (bestAfter < bestBefore) {
          int32_t epochOfBest = 0;
          check(getEpochOfBestCost(handle, &epochOfBest), "getEpochOfBestCost");
          libraryBestEpoch = epochOfBest;
        }
      }
      if (keeper) keeper->afterCall(network, epochsDone, costs);
      trainingCosts.insert(trainingCosts.end(), costs.training.begin(), costs.training.end());
      crossValidationCosts.insert(crossValidationCosts.end(), costs.crossValidation.begin(),
                                  costs.crossValidation.end());
    }
    progress.update(
        epochsDone,
        trainingCosts.empty() ? std::nullopt : std::optional<double>(trainingCosts.back()),
        crossValidationCosts.empty() ? std::nullopt
                                     : std::optional<double>(crossValidationCosts.back()));
  }
  progress.finish();
  const double seconds = progress.elapsedSeconds();

  const std::vector<double>& judged = useCrossValidation ? crossValidationCosts : trainingCosts;
  const long long bestEpoch = options.singleCall ? libraryBestEpoch : bestCheckEpoch(judged, rows);
  const bool bestSaveFailed = keeper ? keeper->saveFailed() : librarySaveFailed;

  // A run that ends in costs that are not numbers has weights that predict nothing: keep the
  // costs and their plot, which show where it went wrong, but not the weights.
  const bool finite = (trainingCosts.empty() || std::isfinite(trainingCosts.back())) &&
                      (crossValidationCosts.empty() || std::isfinite(crossValidationCosts.back()));
  if (finite) saveWithComment(network, options.out, rangeComment);
  if (!options.costs.empty()) writeCosts(options.costs, trainingCosts, crossValidationCosts);
  bool plotWritten = false;
  if (!options.plot.empty()) {
    plotWritten = plotCosts(options.plot, trainingCosts, crossValidationCosts, bestEpoch,
                            costSubject(data, inputCount)) == PlotResult::written;
  }
  if (!finite) {
    const std::vector<double>& costs =
        std::isfinite(trainingCosts.back()) ? crossValidationCosts : trainingCosts;
    const auto firstBad =
        std::find_if(costs.begin(), costs.end(), [](double cost) { return !std::isfinite(cost); });
    throw CliError(std::string("the ") +
                   (&costs == &trainingCosts ? "training" : "cross-validation") +
                   " cost is not a finite number (first at epoch " +
                   std::to_string(firstBad - costs.begin() + 1) + "), so " + options.out +
                   " was not written; the values are too large for the network: " +
                   (options.noNormalize ? "train without --no-normalize"
                                        : "narrow --input-range or --output-range"));
  }

  std::printf("trained %d epochs on %d rows", options.epochs, rows);
  if (useCrossValidation) std::printf(", cross-validating on %d rows", cv.rows());
  std::printf(" in %.1f s (seed %u, %zu train call%s)\n", seconds, seed, calls,
              calls == 1 ? "" : "s");
  if (inputRange.set) {
    std::printf("input range:      %s%s\n", formatRange(inputRange.low, inputRange.high).c_str(),
                inputRange.probed ? (" (" + probeReport + ")").c_str() : "");
  }
  if (options.taps != 1 || !options.memory.empty()) {
    std::printf("input memory:     %d tap%s per input%s\n", options.taps,
                options.taps == 1 ? "" : "s",
                options.memory.empty() ? "" : (", memory parameters " + options.memory).c_str());
  }
  if (!trainingCosts.empty()) {
    std::printf("final cost:       training %.6e", trainingCosts.back());
    if (!crossValidationCosts.empty()) {
      std::printf(", cross-validation %.6e", crossValidationCosts.back());
    }
    std::printf("\n");
  }
  if (bestEpoch > 0) {
    double bestCost = 0.0;
    if (options.singleCall) {
      check(getBestCost(handle, &bestCost), "getBestCost");
    } else {
      bestCost = judged[static_cast<std::size_t>(bestEpoch - 1)];
    }
    std::printf("best cost:        %.6e (%s) at epoch %lld\n", bestCost,
                useCrossValidation ? "cross-validation" : "training", bestEpoch);
  } else {
    std::printf("best cost:        none accepted in this run\n");
  }
  std::printf("weights:          %s\n", options.out.c_str());
  if (!options.best.empty()) {
    if (bestEpoch > 0 && !bestSaveFailed) {
      std::printf("best weights:     %s (epoch %lld)\n", options.best.c_str(), bestEpoch);
    } else if (bestEpoch == 0) {
      std::printf("best weights:     not written (no best cost accepted)\n");
    }
  }
  if (!options.costs.empty()) std::printf("costs:            %s\n", options.costs.c_str());
  if (plotWritten) std::printf("cost plot:        %s\n", options.plot.c_str());
  std::fflush(stdout);
  // With many inputs that move together the fixed step sizes can overshoot; say what helps.
  if (!trainingCosts.empty()) {
    const double peak = *std::max_element(trainingCosts.begin(), trainingCosts.end());
    if (peak > 1000.0 * trainingCosts.front()) {
      std::fprintf(stderr,
                   "vesk train: note: the training cost rose to %.3g from %.3g in epoch 1: the "
                   "steps were too large for these inputs; a narrower --input-range (for example "
                   "-0.2 0.2) often helps\n",
                   peak, trainingCosts.front());
    }
  }
  if (bestSaveFailed) throw CliError(options.best + ": cannot write the best weights");
  return 0;
}

}  // namespace vesk::tools
