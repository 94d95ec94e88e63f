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
#include "Network.h"
#include "Plot.h"
#include "Progress.h"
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

// Keeps the normalization that an --init file carries, and sets what the options ask for.
void configureNormalization(const Network& network, const TrainOptions& options) {
  const VeskHandle handle = network.handle();
  if (options.noNormalize) {
    check(removeInputNormalization(handle), "removeInputNormalization");
    check(removeOutputNormalization(handle), "removeOutputNormalization");
    return;
  }
  if (!options.init.empty()) {
    const WeightFileText file = readWeightFileText(options.init);
    if (file.find("inputFile", "File") != nullptr && options.inputRange.empty()) {
      check(setAutoComputeInputNormCoeff(handle, 0), "setAutoComputeInputNormCoeff");
    }
    if (file.find("desiredFile", "File") != nullptr && options.outputRange.empty()) {
      check(setAutoComputeOutputNormCoeff(handle, 0), "setAutoComputeOutputNormCoeff");
    }
  }
  if (!options.inputRange.empty()) {
    check(setInputNormMin(handle, options.inputRange[0]), "setInputNormMin");
    check(setInputNormMax(handle, options.inputRange[1]), "setInputNormMax");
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

PlotResult plotCosts(const std::string& path, const std::vector<double>& training,
                     const std::vector<double>& crossValidation, long long bestEpoch) {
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
  std::string script = gnuplotDataBlock("costs", rows);
  script +=
      "set title 'Cost per epoch'\n"
      "set xlabel 'epoch'\n"
      "set ylabel 'mean squared error (normalized units)'\n"
      "set grid\n"
      "set key below horizontal\n";  // under the frame, where it covers no curve
  if (positive) script += "set logscale y\n";
  if (bestEpoch > 0) {
    // The label goes on the side of the marker that has room inside the frame.
    const bool late = static_cast<double>(bestEpoch) > 0.75 * static_cast<double>(training.size());
    script += "set arrow from " + std::to_string(bestEpoch) + ", graph 0 to " +
              std::to_string(bestEpoch) + ", graph 1 nohead dashtype 2 linecolor rgb '#888888'\n" +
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

void validate(const TrainOptions& options) {
  if (options.epochs < 1) throw CliError("--epochs must be at least 1", kExitUsage);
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
  for (const std::vector<double>* range : {&options.inputRange, &options.outputRange}) {
    if (range->empty()) continue;
    const std::string name = range == &options.inputRange ? "--input-range" : "--output-range";
    for (const double bound : *range) {
      if (!(std::fabs(bound) <= kLargestNormalizedBound)) {
        throw CliError(name + ": LO and HI must be finite numbers within -" +
                           formatNumber(kLargestNormalizedBound) + " and " +
                           formatNumber(kLargestNormalizedBound),
                       kExitUsage);
      }
    }
    if (!((*range)[0] < (*range)[1])) throw CliError(name + ": LO must be below HI", kExitUsage);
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
  const int32_t rows = data.rows();
  if (options.chunk != 0 && !isAlignedChunk(options.chunk, rows)) {
    throw CliError("--chunk " + std::to_string(options.chunk) +
                       " does not end at a weight update with " + std::to_string(rows) +
                       " training rows; use a multiple of " +
                       std::to_string(updateAlignedEpochs(rows)),
                   kExitUsage);
  }

  Network network(VESK_KIND_LEARNING);
  const VeskHandle handle = network.handle();
  const uint32_t seed = options.seed ? *options.seed : static_cast<uint32_t>(std::time(nullptr));
  check(seedRandom(handle, seed), "seedRandom");
  check(resetNetwork(handle), "resetNetwork");
  if (!options.init.empty()) network.load(options.init);
  configureNormalization(network, options);
  check(setCrossValidationEnabled(handle, useCrossValidation ? 1 : 0), "setCrossValidationEnabled");
  check(setSaveBestWeightsForTraining(handle, useCrossValidation ? 0 : 1),
        "setSaveBestWeightsForTraining");
  if (!options.best.empty()) {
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
  long long bestEpoch = 0;
  bool bestSaveFailed = false;
  const int32_t cvRows = useCrossValidation ? cv.rows() : 0;
  for (const int chunkEpochs : chunks) {
    double bestBefore = 0.0;
    check(getBestCost(handle, &bestBefore), "getBestCost");
    const int32_t code = train(handle, chunkEpochs, rows, data.inputs.data(), data.desired.data(),
                               cvRows, useCrossValidation ? cv.inputs.data() : nullptr,
                               useCrossValidation ? cv.desired.data() : nullptr);
    if (code == VESK_NOT_SUPPORTED) {
      bestSaveFailed = true;  // training went on; the last save of this call failed
    } else {
      check(code, "train");
    }
    double bestAfter = 0.0;
    check(getBestCost(handle, &bestAfter), "getBestCost");
    if (bestAfter < bestBefore) {
      int32_t epochOfBest = 0;
      check(getEpochOfBestCost(handle, &epochOfBest), "getEpochOfBestCost");
      bestEpoch = epochsDone + epochOfBest;
      if (code == VESK_OK) bestSaveFailed = false;
    }
    const std::vector<double> chunkCosts = lastCallCosts(handle, false);
    trainingCosts.insert(trainingCosts.end(), chunkCosts.begin(), chunkCosts.end());
    std::optional<double> cvCost;
    if (useCrossValidation) {
      const std::vector<double> chunkCvCosts = lastCallCosts(handle, true);
      crossValidationCosts.insert(crossValidationCosts.end(), chunkCvCosts.begin(),
                                  chunkCvCosts.end());
      if (!chunkCvCosts.empty()) cvCost = chunkCvCosts.back();
    }
    epochsDone += chunkEpochs;
    progress.update(epochsDone,
                    chunkCosts.empty() ? std::nullopt : std::optional<double>(chunkCosts.back()),
                    cvCost);
  }
  progress.finish();
  const double seconds = progress.elapsedSeconds();

  // A run that ends in costs that are not numbers has weights that predict nothing: keep the
  // costs and their plot, which show where it went wrong, but not the weights.
  const bool finite = (trainingCosts.empty() || std::isfinite(trainingCosts.back())) &&
                      (crossValidationCosts.empty() || std::isfinite(crossValidationCosts.back()));
  if (finite) network.save(options.out);
  if (!options.costs.empty()) writeCosts(options.costs, trainingCosts, crossValidationCosts);
  bool plotWritten = false;
  if (!options.plot.empty()) {
    plotWritten = plotCosts(options.plot, trainingCosts, crossValidationCosts, bestEpoch) ==
                  PlotResult::written;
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

  double bestCost = 0.0;
  check(getBestCost(handle, &bestCost), "getBestCost");
  std::printf("trained %d epochs on %d rows", options.epochs, rows);
  if (useCrossValidation) std::printf(", cross-validating on %d rows", cvRows);
  std::printf(" in %.1f s (seed %u, %zu train call%s)\n", seconds, seed, chunks.size(),
              chunks.size() == 1 ? "" : "s");
  if (!trainingCosts.empty()) {
    std::printf("final cost:       training %.6e", trainingCosts.back());
    if (!crossValidationCosts.empty()) {
      std::printf(", cross-validation %.6e", crossValidationCosts.back());
    }
    std::printf("\n");
  }
  if (bestEpoch > 0) {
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
