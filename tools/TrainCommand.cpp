// vesk train: trains a learning network on a CSV file and saves its weights, optionally with
// cross-validation, best-weights saving, a cost history and a plot of it.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <ctime>
#include <iostream>
#include <optional>

#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "InputMemory.h"
#include "Network.h"
#include "Plot.h"
#include "Progress.h"
#include "UnusedInputs.h"
#include "vesk_run.h"

namespace vesk::tools {

namespace {

// The widest normalized range accepted. The hidden elements saturate within a few units, so no
// useful range comes near it; it keeps the coefficients and the first steps far from overflow.
constexpr double kLargestNormalizedBound = 1000.0;

// Any other word, "auto" included, falls through to the choice made from stderr, the stream
// runTrain draws its progress on.
ProgressStyle progressStyle(const std::string& name) {
  if (name == "bar") return ProgressStyle::bar;
  if (name == "lines") return ProgressStyle::lines;
  if (name == "none") return ProgressStyle::none;
  return automaticProgressStyle(stderr);
}

// The normalized input range a run uses: set by --input-range, chosen by the probe, or neither
// (the coefficients of an --init file are kept, or there is no normalization).
struct InputRange {
  // The bounds mean something only while this is true.
  bool set = false;
  double low = 0.0;
  double high = 0.0;
  bool probed = false;
};

// --input-range absent keeps the normalization of an --init file; otherwise it defaults to auto.
bool probesInputRange(const TrainOptions& options) {
  // This test comes first because --no-normalize leaves no range to choose, whatever the other
  // options say.
  if (options.noNormalize) return false;
  if (options.inputRange.empty()) return options.init.empty();
  // A single word can only be "auto" here, since validate refuses every other one; two words are
  // an explicit LO HI.
  return options.inputRange.size() == 1;
}

// "LO HI" with six significant digits, as the summary and the comments show a range.
std::string formatRange(double low, double high) {
  // %.6g needs at most 13 characters, as in -1.23457e+300, so two of them, the space and the
  // terminator fit easily.
  char text[64];
  std::snprintf(text, sizeof text, "%.6g %.6g", low, high);
  return text;
}

// Writes one line per epoch, counted from 1. The cross-validation costs are indexed by the
// training index, so that vector must be empty or at least as long as the training one.
void writeCosts(const std::string& path, const std::vector<double>& training,
                const std::vector<double>& crossValidation) {
  AtomicFile file(path);
  // The header and the rows below test the same condition, so the column count always agrees.
  std::fprintf(file.stream(),
               crossValidation.empty() ? "epoch,training_cost\n" : "epoch,training_cost,cv_cost\n");
  for (std::size_t i = 0; i < training.size(); ++i) {
    std::fprintf(file.stream(), "%zu,%s", i + 1, formatNumber(training[i]).c_str());
    if (!crossValidation.empty()) {
      std::fprintf(file.stream(), ",%s", formatNumber(crossValidation[i]).c_str());
    }
    std::fprintf(file.stream(), "\n");
  }
  // Comes last, so an exception thrown while the rows are formatted leaves the file uncommitted.
  file.commit();
}

// What the costs are of, for the plot's title: the desired column's name and the file.
std::string costSubject(const Exemplars& data, int inputCount) {
  // The desired column follows the inputs directly, so its zero-based index equals the input
  // count: with 3 inputs in columns 0 to 2 it is column 3.
  const std::string name = data.table.columnName(static_cast<std::size_t>(inputCount));
  return (name.empty() ? std::string("the desired value") : name) + " in " + data.table.path;
}

// Collects the costs into rows of epoch, training cost and optional cross-validation cost, then
// builds a gnuplot script around them. The row layout is what "using 1:2" and "using 1:3" refer to
// at the end, so change them together.
PlotResult plotCosts(const std::string& path, const std::vector<double>& training,
                     const std::vector<double>& crossValidation, long long bestEpoch,
                     const std::string& subject) {
  std::vector<std::vector<double>> rows;
  // Turns false at the first finite cost of zero or below, which a logarithmic axis cannot show:
  // costs 0.5 and 0 give a linear axis, 0.5 and 0.1 a logarithmic one.
  bool positive = true;
  bool anyFinite = false;
  for (std::size_t i = 0; i < training.size(); ++i) {
    // Element 0 is the epoch, which is why the loop over the costs below starts at 1.
    rows.push_back({static_cast<double>(i + 1), training[i]});
    if (!crossValidation.empty()) rows.back().push_back(crossValidation[i]);
    for (std::size_t c = 1; c < rows.back().size(); ++c) {
      // gnuplot leaves out the points that are not finite; the others decide the scale.
      if (!std::isfinite(rows.back()[c])) continue;
      anyFinite = true;
      positive = positive && rows.back()[c] > 0;
    }
  }
  // An empty history ends here too, because the loop never ran. The caller gets a skipped plot and
  // not an error, so the rest of the run's report still appears.
  if (!anyFinite) {
    std::cerr << "vesk train: no cost is a finite number; skipping the plot " << path << "\n";
    return PlotResult::skipped;
  }
  // The title travels as a text block and not as a quoted string, so a quote character in a column
  // name or path cannot end a string in the script.
  std::string script =
      gnuplotDataBlock("costs", rows) + gnuplotTextBlock("title", "Cost per epoch: " + subject);
  // $title[1] is the block's first line; noenhanced keeps underscores and carets in names from
  // being drawn as subscripts and superscripts.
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
  // An epoch of 0 means that no best cost was accepted, so no marker is drawn. With 100 epochs a
  // best epoch of 76 counts as late and gets its label on the left, while 75 still gets it on the
  // right.
  if (bestEpoch > 0) {
    // The label goes on the side of the marker that has room inside the frame.
    const bool late = static_cast<double>(bestEpoch) > 0.75 * static_cast<double>(training.size());
    // The x position is in epochs, while "graph 0" to "graph 1" spans the height of the frame, so
    // the marker needs no knowledge of the cost scale.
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
  // Adding 0.5 before the cast rounds to the nearest row: 0.25 of 10 rows is 2.5, then 3.0, so 3
  // rows go to cross-validation and 7 stay.
  const auto tail = static_cast<std::size_t>(fraction * static_cast<double>(rows) + 0.5);
  // Both parts need at least one row. Of 10 rows, a fraction of 0.04 gives 0.9 and so no tail, and
  // 0.96 gives 10.1 and so no head; both are refused.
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
  // The inputs lie row after row, so the first value to move is at head * width: with 7 rows kept
  // and 3 inputs that is index 21. The desired values and line numbers have one entry per row and
  // are cut at head itself.
  cv.inputs.assign(data.inputs.begin() + static_cast<std::ptrdiff_t>(head * width),
                   data.inputs.end());
  cv.desired.assign(data.desired.begin() + static_cast<std::ptrdiff_t>(head), data.desired.end());
  // The moved rows keep the line numbers they had in the original file.
  cv.table.lineNumbers.assign(data.table.lineNumbers.begin() + static_cast<std::ptrdiff_t>(head),
                              data.table.lineNumbers.end());
  // The training part is cut only now, after the copies; shrinking it earlier would lose the rows
  // that cv takes. All three vectors must shrink together to keep describing the same rows.
  data.inputs.resize(head * width);
  data.desired.resize(head);
  data.table.lineNumbers.resize(head);
  return cv;
}

// The explicit --input-range LO HI, when one was given.
std::optional<InputRange> explicitInputRange(const TrainOptions& options) {
  // Both an absent option and the single word "auto" end here, so callers must tell those two
  // apart with probesInputRange.
  if (options.inputRange.size() != 2) return std::nullopt;
  InputRange range;
  range.set = true;
  for (int i = 0; i < 2; ++i) {
    const std::string& word = options.inputRange[static_cast<std::size_t>(i)];
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // The whole word must be consumed, so "0.5x" is refused. The empty word needs its own test,
    // because strtod then stops at the start, which is also the end. strtod accepts "inf" and
    // "nan", hence the last test.
    if (word.empty() || end != word.c_str() + word.size() || !std::isfinite(value)) {
      throw CliError("--input-range: '" + word + "' is not a finite number", kExitUsage);
    }
    (i == 0 ? range.low : range.high) = value;
  }
  return range;
}

// Throws at the first conflict or bad value, before runTrain reads any data. Later code relies on
// these checks, for example that a lone --input-range word is "auto".
void validate(const TrainOptions& options) {
  // An epoch count that was not given is not checked, because runTrain then uses the library's
  // default instead.
  if (options.epochsGiven && options.epochs < 1) {
    throw CliError("--epochs must be at least 1", kExitUsage);
  }
  // The value -1 passes because it stands for an option that was not given; runTrain then chooses
  // the patience.
  if (options.patience < -1) throw CliError("--patience must be at least 0", kExitUsage);
  if (options.inputRange.size() == 1 && options.inputRange[0] != "auto") {
    throw CliError("--input-range takes 'auto' or two numbers LO HI", kExitUsage);
  }
  if (options.noNormalize && (!options.inputRange.empty() || !options.outputRange.empty())) {
    throw CliError("--no-normalize cannot be combined with --input-range or --output-range",
                   kExitUsage);
  }
  // Written as a negated "in range" test so that a NaN, for which every comparison is false, is
  // refused as well. Zero passes and means that no rows are split off.
  if (!(options.crossValidationFraction >= 0.0 && options.crossValidationFraction < 1.0)) {
    throw CliError("--cv-fraction must lie between 0 and 1", kExitUsage);
  }
  // Zero passes here: the next check reads it as no chunk given.
  if (options.chunk < 0) throw CliError("--chunk must be at least 1", kExitUsage);
  if (options.singleCall && options.chunk != 0) {
    throw CliError("--single-call cannot be combined with --chunk", kExitUsage);
  }
  if (options.taps < 1 || options.taps > kMaxTaps) {
    throw CliError("--taps must lie between 1 and " + std::to_string(kMaxTaps), kExitUsage);
  }
  // One tap is the value that counts as not given, so --taps 1 together with --init is accepted.
  if (!options.init.empty() && (options.taps != 1 || !options.memory.empty())) {
    throw CliError(
        "--taps and --memory shape a new network; --init keeps the taps and memory of "
        "its file",
        kExitUsage);
  }
  // Bounds beyond this map the data far outside the range where tanh and the design's step sizes
  // work, and infinite ones make every cost a NaN.
  const std::optional<InputRange> inputRange = explicitInputRange(options);
  // Both ranges go through one list, so they share the same checks and each message still names
  // its own option.
  std::vector<std::pair<std::string, std::vector<double>>> ranges;
  if (inputRange) ranges.push_back({"--input-range", {inputRange->low, inputRange->high}});
  if (!options.outputRange.empty()) ranges.push_back({"--output-range", options.outputRange});
  for (const auto& [name, range] : ranges) {
    for (const double bound : range) {
      // The negated form also catches a NaN, which compares false with every bound.
      if (!(std::fabs(bound) <= kLargestNormalizedBound)) {
        throw CliError(name + ": LO and HI must be finite numbers within -" +
                           formatNumber(kLargestNormalizedBound) + " and " +
                           formatNumber(kLargestNormalizedBound),
                       kExitUsage);
      }
    }
    // Equal bounds are refused too, since they would squeeze all data onto one value. A range in
    // this list must hold two numbers, which setNormalizationModes relies on as well.
    if (!(range[0] < range[1])) throw CliError(name + ": LO must be below HI", kExitUsage);
  }
  // The files that are read form the first list and those that are written the second. Options
  // that were not given are passed along as empty paths.
  checkDistinctFiles({{options.data, "the training data"},
                      {options.crossValidation, "the cross-validation data"},
                      {options.init, "the initial weights"}},
                     {{options.out, "the weights"},
                      {options.best, "the best weights"},
                      {options.costs, "the costs"},
                      {options.plot, "the plot"}});
  // The output paths are checked before training, so a bad one can be reported without first
  // spending a whole run. Only --out is checked unconditionally; the others are optional.
  checkOutputPath(options.out, "the weights");
  if (!options.best.empty()) checkOutputPath(options.best, "the best weights");
  if (!options.costs.empty()) checkOutputPath(options.costs, "the costs");
  if (!options.plot.empty()) checkOutputPath(options.plot, "the plot");
}

// A constant input maps to one end of the normalized range and acts as one more bias; several
// of them together make the fixed steps overshoot and training diverge.
[[noreturn]] void refuseConstantInputs(const Exemplars& data, const std::vector<int>& columns,
                                       bool fromFraction) {
  // Names at most four columns, counted from 1 as a user counts them, so that a wide file does not
  // produce an endless message.
  std::string names;
  const std::size_t shown = std::min<std::size_t>(columns.size(), 4);
  for (std::size_t i = 0; i < shown; ++i) {
    const int c = columns[i];
    const std::string name = data.table.columnName(static_cast<std::size_t>(c));
    // "and" goes before the last name only when no "more" follows: four columns read "1, 2, 3 and
    // 4", six read "1, 2, 3, 4 and 2 more".
    if (i > 0) names += i + 1 == shown && shown == columns.size() ? " and " : ", ";
    names += std::to_string(c + 1) + (name.empty() ? "" : " (" + name + ")");
  }
  if (shown < columns.size()) names += " and " + std::to_string(columns.size() - shown) + " more";
  // The first row's value speaks for the whole column because the column is constant. The list
  // must not be empty, or front() would be undefined.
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

// A training run of the run library, freed with the object.
class TrainingRun {
 public:
  // If creation fails the constructor throws, and the destructor does not run for an object that
  // was never completed.
  TrainingRun() {
    if (vesk_run_training_create(&run_) != VESK_RUN_OK) throw CliError("out of memory");
  }
  ~TrainingRun() { vesk_run_training_destroy(run_); }
  // A copy would hold the same handle, and the two destructors would free it twice.
  TrainingRun(const TrainingRun&) = delete;
  TrainingRun& operator=(const TrainingRun&) = delete;

  // For library calls without a wrapper here; the object keeps ownership, so callers must not
  // destroy the handle.
  VeskRunTraining* get() const { return run_; }
  // The setters can be const because they change the run behind the handle and not the handle
  // itself.
  void set(int32_t setting, int64_t value) const {
    checkRun(vesk_run_set_integer(run_, setting, value), "vesk_run_set_integer");
  }
  void setReal(int32_t setting, double value) const {
    checkRun(vesk_run_set_real(run_, setting, value), "vesk_run_set_real");
  }
  // The length is passed along with the characters, so the call does not depend on a terminator.
  void setText(int32_t setting, const std::string& text) const {
    checkRun(vesk_run_set_text(run_, setting, text.data(), static_cast<int64_t>(text.size())),
             "vesk_run_set_text");
  }
  int64_t integer(int32_t result) const {
    int64_t value = 0;
    checkRun(vesk_run_get_integer(run_, result, &value), "vesk_run_get_integer");
    return value;
  }
  double real(int32_t result) const {
    double value = 0.0;
    checkRun(vesk_run_get_real(run_, result, &value), "vesk_run_get_real");
    return value;
  }
  // The library fills a buffer of exactly count values. Callers first ask for the matching count
  // with integer(); it must not be negative, since the cast would turn it into a huge size.
  std::vector<double> reals(int32_t result, int64_t count) const {
    std::vector<double> values(static_cast<std::size_t>(count));
    checkRun(vesk_run_get_reals(run_, result, values.data(), count), "vesk_run_get_reals");
    return values;
  }

 private:
  // Running out of memory gets its own message; every other failure code is reported under the
  // name of the function that returned it.
  static void checkRun(int32_t code, const char* function) {
    if (code == VESK_RUN_OUT_OF_MEMORY) throw CliError("out of memory");
    if (code != VESK_RUN_OK) throw CliError(std::string(function) + ": invalid setting");
  }
  VeskRunTraining* run_ = nullptr;
};

// Ctrl-C asks the run to stop after its current train call.
int32_t stopFlag = 0;

// A signal handler may do very little, so it only stores a flag that runTrain hands to the run.
// Relaxed order is enough because no other data is passed along with the flag.
extern "C" void requestStop(int) { __atomic_store_n(&stopFlag, 1, __ATOMIC_RELAXED); }

// Declared ahead because the progress callback below needs it before its definition.
std::string probeReport(const TrainingRun& run, bool crossValidation);

// Carries runTrain's objects through the C callback's untyped pointer. It owns nothing, so what it
// points to must live until the train call returns.
struct ProgressContext {
  Progress* progress;
  const TrainingRun* run;
  bool crossValidation;
};

// The run calls this while it trains. Epoch 0 is no epoch but the signal that the probe has chosen
// a range; any other call moves the progress display on.
extern "C" int32_t reportProgress(void* context, int64_t epoch, int64_t, double cost,
                                  double crossValidationCost) {
  const ProgressContext& reported = *static_cast<ProgressContext*>(context);
  if (epoch == 0) {
    // The probe is done: its choice before the first epoch's progress.
    const TrainingRun& run = *reported.run;
    // Written to stderr like the progress, so stdout carries only the final summary.
    std::cerr << "input range "
              << formatRange(run.real(VESK_RUN_RANGE_LOW), run.real(VESK_RUN_RANGE_HIGH)) << " ("
              << probeReport(run, reported.crossValidation) << ")\n";
    return 0;
  }
  Progress& progress = *reported.progress;
  // A NaN cost is turned into an absent value, so the display does not show it as a number.
  progress.update(
      epoch, std::isnan(cost) ? std::nullopt : std::optional<double>(cost),
      std::isnan(crossValidationCost) ? std::nullopt : std::optional<double>(crossValidationCost));
  return 0;
}

// How the run treats the input and the output normalization, from the options.
void setNormalizationModes(const TrainingRun& run, const TrainOptions& options) {
  // Returns at once, since validate has already refused any range given together with
  // --no-normalize.
  if (options.noNormalize) {
    run.set(VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_NONE);
    run.set(VESK_RUN_OUTPUT_MODE, VESK_RUN_RANGE_NONE);
    return;
  }
  // An explicit range, a probe and keeping the file's range exclude each other, because
  // probesInputRange is false when two numbers were given. Exactly one input mode is therefore set
  // on each path.
  if (const std::optional<InputRange> range = explicitInputRange(options)) {
    run.set(VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_SET);
    run.setReal(VESK_RUN_INPUT_LOW, range->low);
    run.setReal(VESK_RUN_INPUT_HIGH, range->high);
  } else if (probesInputRange(options)) {
    run.set(VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_PROBE);
  } else {
    run.set(VESK_RUN_INPUT_MODE, VESK_RUN_RANGE_KEEP);  // --init without --input-range
  }
  // With neither --output-range nor --init no output mode is set, and the library's default
  // stands.
  if (!options.outputRange.empty()) {
    run.set(VESK_RUN_OUTPUT_MODE, VESK_RUN_RANGE_SET);
    run.setReal(VESK_RUN_OUTPUT_LOW, options.outputRange[0]);
    run.setReal(VESK_RUN_OUTPUT_HIGH, options.outputRange[1]);
  } else if (!options.init.empty()) {
    run.set(VESK_RUN_OUTPUT_MODE, VESK_RUN_RANGE_KEEP);
  }
}

std::string probeReport(const TrainingRun& run, bool crossValidation) {
  const int64_t count = run.integer(VESK_RUN_PROBE_COUNT);
  const std::vector<double> halfWidths = run.reals(VESK_RUN_PROBE_HALF_WIDTHS, count);
  const std::vector<double> costs = run.reals(VESK_RUN_PROBE_COSTS, count);
  const std::vector<double> stable = run.reals(VESK_RUN_PROBE_STABLE, count);
  const std::vector<double> bestEpochs = run.reals(VESK_RUN_PROBE_BEST_EPOCHS, count);
  std::string report = std::string("each range trained as the run, ") +
                       (crossValidation ? "cross-validation" : "training") +
                       " cost at its best epoch";
  char text[96];
  for (std::size_t i = 0; i < halfWidths.size(); ++i) {
    // The flag arrives as a real number like the other arrays, so anything but 0 counts as stable.
    // Cost and epoch are shown only for stable ranges.
    if (stable[i] != 0.0) {
      std::snprintf(text, sizeof text, "%s +-%g %.3g (epoch %.0f)", i == 0 ? ":" : ",",
                    halfWidths[i], costs[i], bestEpochs[i]);
    } else {
      std::snprintf(text, sizeof text, "%s +-%g unstable", i == 0 ? ":" : ",", halfWidths[i]);
    }
    report += text;
  }
  const double tolerance = run.real(VESK_RUN_PROBE_TOLERANCE);
  // The tolerance is a fraction, so 0.015 is shown as 1.5 %. When it is not finite the sentence
  // about it is left out.
  if (std::isfinite(tolerance)) {
    std::snprintf(text, sizeof text,
                  "; the narrowest within %.2g %% of the lowest, half its standard error",
                  100.0 * tolerance);
    report += text;
  }
  return report;
}

// Turns a status of a run that did not train into the program's error.
void refuseFailedRun(const TrainingRun& run, const TrainOptions& options, const Exemplars& data) {
  // runTrain calls this after the check and again after training. Statuses not listed here return
  // quietly, because runTrain handles a stop, a cost that is not finite and a failed write itself.
  switch (run.integer(VESK_RUN_STATUS)) {
    case VESK_RUN_STATUS_CONSTANT_INPUTS: {
      // The column indexes come back through the interface for reals and are converted to integers
      // for the message.
      const std::vector<double> found =
          run.reals(VESK_RUN_CONSTANT_COLUMNS, run.integer(VESK_RUN_CONSTANT_COUNT));
      refuseConstantInputs(data, std::vector<int>(found.begin(), found.end()),
                           options.crossValidationFraction > 0.0);
    }
    case VESK_RUN_STATUS_BAD_CHUNK:
      // The library supplies the number of epochs after which the rows and the weight updates line
      // up, and the message offers it as the unit for a valid --chunk.
      throw CliError("--chunk " + std::to_string(options.chunk) +
                         " does not end at a weight update with " + std::to_string(data.rows()) +
                         " training rows; use a multiple of " +
                         std::to_string(run.integer(VESK_RUN_ALIGNED_EPOCHS)),
                     kExitUsage);
    case VESK_RUN_STATUS_BAD_START: {
      // Loaded once more by the program, which names the fault as every command does.
      if (!options.init.empty()) Network(VESK_KIND_LEARNING).load(options.init);
      // Reached when there is no --init file, or when loading it again raised no error; the run's
      // own result code then has to explain the failure.
      const auto code = static_cast<int32_t>(run.integer(VESK_RUN_START_CODE));
      throw CliError(std::string("the network could not be prepared (loadWeights: ") +
                     veskResultText("loadWeights", code) + ", result " + std::to_string(code) +
                     ")");
    }
    case VESK_RUN_STATUS_BAD_SETTINGS:
    case VESK_RUN_STATUS_BAD_BEST_PATH:
      throw CliError("the training run refused its settings", kExitUsage);
    default:
      return;
  }
}

}  // namespace

// Validates, reads the data, configures the run, trains, and only then writes the history and
// prints the summary. Several failures are held back until the summary is out, so the order of the
// later steps matters.
int runTrain(const TrainOptions& options) {
  validate(options);
  const int epochs = options.epochsGiven ? options.epochs : VESK_RUN_DEFAULT_EPOCHS;
  // A given patience wins. Without one, a given --epochs leads to 0, and the library's default
  // applies only when both were left out.
  const int patience = options.patience >= 0 ? options.patience
                       : options.epochsGiven ? 0
                                             : VESK_RUN_DEFAULT_PATIENCE;
  const int inputCount = librarySize().inputs;
  Exemplars data = readExemplars(options.data, inputCount, DesiredColumn::required);
  Exemplars cv;
  // Covers both sources. A cross-validation file is looked at first, and the fraction splits the
  // training data only when no file was named.
  const bool useCrossValidation =
      !options.crossValidation.empty() || options.crossValidationFraction > 0.0;
  if (!options.crossValidation.empty()) {
    cv = readExemplars(options.crossValidation, inputCount, DesiredColumn::required);
  } else if (options.crossValidationFraction > 0.0) {
    cv = splitOffTail(data, options.crossValidationFraction, inputCount);
  }
  // Inputs that carry no data (UnusedInputs.h): zeros, held at 0 by the run.
  const std::vector<int> unused = unusedInputs(data.table, inputCount);
  requireUnusedInputsZero(data.table, data.inputs, inputCount, unused);
  // The cross-validation rows are held to the list of unused inputs found in the training table,
  // so both parts agree on which columns carry no data.
  if (useCrossValidation) requireUnusedInputsZero(cv.table, cv.inputs, inputCount, unused);
  // Read after the split, which shortens the training data; taken earlier it would count rows that
  // are no longer there.
  const int32_t rows = data.rows();
  std::vector<double> memory;
  if (!options.memory.empty()) memory = readMemoryParameters(options.memory, inputCount);

  TrainingRun run;
  // A continuation draws nothing: its weights and their first seed come from the --init file.
  const bool continues = !options.init.empty();
  // Without --seed the clock supplies one. The summary of a new network prints it, so that the run
  // can be repeated.
  const uint32_t seed = options.seed ? *options.seed : static_cast<uint32_t>(std::time(nullptr));
  run.set(VESK_RUN_EPOCHS, epochs);
  // A continuation passes a seed only when the user gave one explicitly; the clock's value is not
  // handed to it.
  if (!continues || options.seed) run.set(VESK_RUN_SEED, seed);
  run.set(VESK_RUN_TAPS, options.taps);
  run.set(VESK_RUN_CHUNK_EPOCHS, options.chunk);
  run.set(VESK_RUN_PATIENCE, patience);
  run.set(VESK_RUN_SINGLE_CALL, options.singleCall ? 1 : 0);
  run.set(VESK_RUN_ALLOW_CONSTANT_INPUTS, options.allowConstantInputs ? 1 : 0);
  if (!memory.empty()) {
    if (vesk_run_set_memory(run.get(), memory.data(), static_cast<int32_t>(memory.size())) !=
        VESK_RUN_OK) {
      throw CliError("--memory: each memory parameter must lie above -1 and below 1", kExitUsage);
    }
  }
  if (!unused.empty()) {
    // Copied into 32-bit integers because that is the element type the C interface expects.
    const std::vector<int32_t> columns(unused.begin(), unused.end());
    if (vesk_run_set_unused_inputs(run.get(), columns.data(),
                                   static_cast<int32_t>(columns.size())) != VESK_RUN_OK) {
      throw CliError("out of memory");
    }
  }
  if (!options.init.empty()) run.setText(VESK_RUN_INIT_PATH, options.init);
  setNormalizationModes(run, options);
  run.setText(VESK_RUN_OUT_PATH, options.out);
  if (!options.best.empty()) {
    if (options.singleCall && options.best.size() > VESK_MAX_PATH_LENGTH) {
      throw CliError(options.best + ": the best-weights path is longer than " +
                         std::to_string(VESK_MAX_PATH_LENGTH) + " bytes",
                     kExitUsage);
    }
    run.setText(VESK_RUN_BEST_PATH, options.best);
  }
  vesk_run_set_exemplars(run.get(), VESK_RUN_TRAINING_PART, rows, data.inputs.data(),
                         data.desired.data());
  if (useCrossValidation) {
    vesk_run_set_exemplars(run.get(), VESK_RUN_CROSS_VALIDATION_PART, cv.rows(), cv.inputs.data(),
                           cv.desired.data());
  }

  // Checks the configured run before the progress display and the probe message appear, so refused
  // settings are reported without that output.
  if (vesk_run_check(run.get()) != VESK_RUN_OK) throw CliError("out of memory");
  refuseFailedRun(run, options, data);

  // A single call shows no progress whatever --progress says; the message below announces it
  // instead.
  Progress progress(options.singleCall ? ProgressStyle::none : progressStyle(options.progress),
                    stderr, epochs);
  ProgressContext context{&progress, &run, useCrossValidation};
  // The context is a local variable, which is sufficient because the run uses it inside
  // vesk_run_train and this function outlasts that call.
  vesk_run_set_progress(run.get(), reportProgress, &context);
  vesk_run_set_stop_flag(run.get(), &stopFlag);
  if (probesInputRange(options)) std::cerr << "probing input ranges...\n";
  if (options.singleCall) {
    std::cerr << "training " << epochs << " epochs in one call...\n";
  }
  // The handler is in place only around the train call. It is restored before the result is looked
  // at, so an exception below cannot leave it installed, and Ctrl-C during the summary acts as it
  // did before.
  void (*previous)(int) = std::signal(SIGINT, requestStop);
  const int32_t code = vesk_run_train(run.get());
  std::signal(SIGINT, previous);
  if (code == VESK_RUN_OUT_OF_MEMORY) throw CliError("out of memory");
  // The second look catches statuses that came up only during training.
  refuseFailedRun(run, options, data);
  const int64_t status = run.integer(VESK_RUN_STATUS);
  progress.finish();
  const double seconds = progress.elapsedSeconds();

  // The number of costs is asked for first, since it sizes the buffer; both histories share that
  // count.
  const std::vector<double> trainingCosts =
      run.reals(VESK_RUN_TRAINING_COSTS, run.integer(VESK_RUN_COST_COUNT));
  const std::vector<double> crossValidationCosts =
      useCrossValidation
          ? run.reals(VESK_RUN_CROSS_VALIDATION_COSTS, run.integer(VESK_RUN_COST_COUNT))
          : std::vector<double>{};
  const long long bestEpoch = run.integer(VESK_RUN_BEST_EPOCH);
  const int64_t calls = run.integer(VESK_RUN_CALLS);
  const int64_t epochsDone = run.integer(VESK_RUN_EPOCHS_DONE);
  const bool rangeSet = run.integer(VESK_RUN_RANGE_CHOSEN) != 0;
  const bool probed = run.integer(VESK_RUN_RANGE_PROBED) != 0;
  const double rangeLow = run.real(VESK_RUN_RANGE_LOW);
  const double rangeHigh = run.real(VESK_RUN_RANGE_HIGH);
  const bool kept = run.integer(VESK_RUN_RANGE_KEPT) != 0;
  // A range kept from the --init file was not probed in this run, so there is no report to show
  // for it.
  const std::string report = probed && !kept ? probeReport(run, useCrossValidation) : "";

  // The history and its plot are written before the failures below are thrown, so a run that
  // diverged or was stopped still leaves them for study.
  if (!options.costs.empty()) writeCosts(options.costs, trainingCosts, crossValidationCosts);
  bool plotWritten = false;
  if (!options.plot.empty()) {
    plotWritten = plotCosts(options.plot, trainingCosts, crossValidationCosts, bestEpoch,
                            costSubject(data, inputCount)) == PlotResult::written;
  }
  if (status == VESK_RUN_STATUS_NOT_FINITE) {
    // If the last training cost is finite, the bad value must be in the other series. Both choices
    // are existing vectors of the same type, so the reference binds without a copy, and the
    // address comparison in the message can tell which one it is. This status needs at least one
    // training cost.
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
  // Only the failure to write the main weights ends the run here; a failure to write the best
  // weights waits until the summary has been printed.
  if (status == VESK_RUN_STATUS_CANNOT_WRITE_OUT) {
    throw CliError(options.out + ": cannot write the weights");
  }
  const bool stopped = status == VESK_RUN_STATUS_STOPPED;

  // A probe that was still running when the stop came has not set its flag, so there is no chosen
  // range and no epoch to count.
  if (stopped && probesInputRange(options) && !probed) {
    std::printf(
        "stopped while the probe trained its ranges, before the run's first epoch, on %d "
        "rows",
        rows);
  } else if (stopped) {
    std::printf("stopped after %lld of %d epochs on %d rows", static_cast<long long>(epochsDone),
                epochs, rows);
  } else if (run.integer(VESK_RUN_STOPPED_EARLY) != 0) {
    // The run ended early because the best cost had reached the age set by the patience, which is
    // why that number is printed as its age.
    std::printf("trained %lld of at most %d epochs on %d rows (the best cost was %d epochs old)",
                static_cast<long long>(epochsDone), epochs, rows, patience);
  } else {
    std::printf("trained %d epochs on %d rows", epochs, rows);
  }
  if (useCrossValidation) std::printf(", cross-validating on %d rows", cv.rows());
  const int64_t originSeed = run.integer(VESK_RUN_ORIGIN_SEED);
  if (continues) {
    std::printf(" in %.1f s (continuing %s: %lld epochs in all", seconds, options.init.c_str(),
                static_cast<long long>(run.integer(VESK_RUN_TOTAL_EPOCHS)));
    // A negative value means that no first seed is known, so it is left out.
    if (originSeed >= 0) std::printf(", first seed %lld", static_cast<long long>(originSeed));
    std::printf(", %lld train call%s)\n", static_cast<long long>(calls), calls == 1 ? "" : "s");
  } else {
    std::printf(" in %.1f s (seed %u, %lld train call%s)\n", seconds, seed,
                static_cast<long long>(calls), calls == 1 ? "" : "s");
  }
  if (rangeSet) {
    std::string how;
    // A kept range is credited to the --init file, with a word on whether a probe had chosen it; a
    // range probed in this run shows the full report instead.
    if (run.integer(VESK_RUN_RANGE_KEPT) != 0) {
      how = " (kept from " + options.init + ", " +
            (probed ? "chosen by the range probe" : "as set") + ")";
    } else if (probed) {
      how = " (" + report + ")";
    }
    std::printf("input range:      %s%s\n", formatRange(rangeLow, rangeHigh).c_str(), how.c_str());
  }
  // validate allows neither option with --init, so this line appears only for a new network.
  if (options.taps != 1 || !options.memory.empty()) {
    // The joined string is a temporary, but it lives until the printf statement ends, so its
    // c_str() stays valid during the call.
    std::printf("input memory:     %d tap%s per input%s\n", options.taps,
                options.taps == 1 ? "" : "s",
                options.memory.empty() ? "" : (", memory parameters " + options.memory).c_str());
  }
  // The history can be empty when the run was stopped before its first epoch.
  if (!trainingCosts.empty()) {
    std::printf("final cost:       training %.6e", trainingCosts.back());
    if (!crossValidationCosts.empty()) {
      std::printf(", cross-validation %.6e", crossValidationCosts.back());
    }
    std::printf("\n");
  }
  if (bestEpoch > 0) {
    std::printf("best cost:        %.6e (%s) at epoch %lld\n", run.real(VESK_RUN_BEST_COST_FOUND),
                useCrossValidation ? "cross-validation" : "training", bestEpoch);
  } else {
    std::printf("best cost:        none accepted in this run\n");
  }
  if (stopped) {
    std::printf("weights:          not written (stopped)\n");
  } else {
    std::printf("weights:          %s\n", options.out.c_str());
  }
  const bool bestSaveFailed = status == VESK_RUN_STATUS_CANNOT_WRITE_BEST;
  // A failed save prints no line here, because the error thrown at the end reports it.
  if (!options.best.empty()) {
    const long long writtenEpoch = run.integer(VESK_RUN_BEST_WRITTEN_EPOCH);
    if (run.integer(VESK_RUN_BEST_WRITTEN) != 0 && !bestSaveFailed) {
      std::printf("best weights:     %s (epoch %lld)\n", options.best.c_str(), writtenEpoch);
    } else if (bestEpoch == 0) {
      std::printf("best weights:     not written (no best cost accepted)\n");
    }
  }
  if (!options.costs.empty()) std::printf("costs:            %s\n", options.costs.c_str());
  if (plotWritten) std::printf("cost plot:        %s\n", options.plot.c_str());
  // Flushed so that the notes on stderr come after the summary when both streams go to the same
  // terminal.
  std::fflush(stdout);
  // With many inputs that move together the fixed step sizes can overshoot; say what helps.
  if (!trainingCosts.empty()) {
    const double peak = *std::max_element(trainingCosts.begin(), trainingCosts.end());
    // The threshold is relative to epoch 1: starting from 0.5, a peak of 501 brings the note and a
    // peak of 500 does not.
    if (peak > 1000.0 * trainingCosts.front()) {
      std::fprintf(stderr,
                   "vesk train: note: the training cost rose to %.3g from %.3g in epoch 1: the "
                   "steps were too large for these inputs; a narrower --input-range (for example "
                   "-0.2 0.2) often helps\n",
                   peak, trainingCosts.front());
    }
  }
  // A best epoch that is the last one says the costs still fell when the run ended.
  if (!stopped && bestEpoch > 0 && bestEpoch == epochsDone && epochsDone > 1) {
    // A run of one epoch is exempt, since its best epoch is bound to be its last, and so is a
    // stopped run, which was cut short by the user.
    std::fprintf(stderr,
                 "vesk train: note: the best epoch is the last one: still improving, more "
                 "epochs may help%s\n",
                 options.epochsGiven ? " (--epochs)" : "");
  }
  // Thrown only now, so the user has already seen the results of the training before the program
  // ends with an error.
  if (bestSaveFailed) throw CliError(options.best + ": cannot write the best weights");
  // An interrupted run prints its summary like any other, but ends with its own exit code so that
  // scripts can tell it from a finished one.
  if (stopped) throw CliError("interrupted", kExitInterrupted);
  return 0;
}

}  // namespace vesk::tools
