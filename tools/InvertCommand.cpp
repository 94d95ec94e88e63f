// vesk invert: searches, from a starting input row, for an input row whose response is a desired
// output value.
#include <cmath>

#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "Network.h"
#include "WeightFileText.h"

namespace vesk::tools {

namespace {

// The search has reached the desired value when the response lies this close to it in
// normalized output units (0.056% of the training span of the desired values with the default
// output range of -0.9 0.9).
constexpr double kReachedNormalizedError = 1e-3;

// The response to one input row of a network freshly loaded from the file, so that every call
// starts from the memory saved there.
double responseTo(const std::string& weights, const double* input) {
  Network network(VESK_KIND_RECALL);
  network.load(weights);
  double output = 0.0;
  check(getResponse(network.handle(), 1, input, &output), "getResponse");
  return output;
}

// Writes one row as CSV, under the column names if the table has a header. The header must have at
// least as many names as the row has values; names beyond the row's width, such as one for a
// desired column, are left out.
void writeRow(std::FILE* stream, const CsvTable& table, const std::vector<double>& row) {
  if (!table.header.empty()) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::fprintf(stream, "%s%s", i > 0 ? "," : "", table.header[i].c_str());
    }
    std::fprintf(stream, "\n");
  }
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::fprintf(stream, "%s%s", i > 0 ? "," : "", formatNumber(row[i]).c_str());
  }
  std::fprintf(stream, "\n");
}

}  // namespace

// Checks the options, searches from the chosen start row, writes the found row and then measures
// how close its response came. The row is written before that verdict, so it is there even when
// --strict turns a miss into an error.
int runInvert(const InvertOptions& options) {
  if (!std::isfinite(options.desired))
    throw CliError("--desired must be a finite number", kExitUsage);
  // The condition is stated positively and negated so that NaN fails it too.
  if (!(options.tolerance >= 0.0 && std::isfinite(options.tolerance))) {
    throw CliError("--tolerance must be a finite number, at least 0", kExitUsage);
  }
  checkDistinctFiles({{options.weights, "the weights"}, {options.start, "the start row"}},
                     {{options.out, "the input row"}});
  // Checking the output path here reports a bad one before the search is run.
  if (!options.out.empty()) checkOutputPath(options.out, "the input row");
  Network network(VESK_KIND_LEARNING);
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  check(getInputOutputInfo(network.handle(), &inputCount, &outputCount), "getInputOutputInfo");
  // The input count comes from the new network, so the start file can be read before the weights
  // are loaded.
  const Exemplars start = readExemplars(options.start, inputCount, DesiredColumn::optional);

  std::size_t row = 0;
  // Rows count from 1 for the user, and 0 means that none was chosen, which is accepted only if
  // the file holds exactly one row.
  if (options.row != 0) {
    if (options.row < 1 || options.row > start.rows()) {
      throw CliError(options.start + ": --row " + std::to_string(options.row) + " but the file " +
                         "holds " + std::to_string(start.rows()) + " rows",
                     kExitUsage);
    }
    row = static_cast<std::size_t>(options.row - 1);
  } else if (start.rows() != 1) {
    throw CliError(options.start + ": holds " + std::to_string(start.rows()) +
                   " rows; pick the starting one with --row");
  }
  network.load(options.weights);
  const auto width = static_cast<std::size_t>(inputCount);
  // Inputs lie row after row in one flat array: with 44 inputs, row index 1 covers elements 44 to
  // 87.
  const std::vector<double> startRow(
      start.inputs.begin() + static_cast<std::ptrdiff_t>(row * width),
      start.inputs.begin() + static_cast<std::ptrdiff_t>((row + 1) * width));
  std::vector<double> found(width);
  const double desired = options.desired;
  check(getInput(network.handle(), startRow.data(), &desired, options.tolerance, found.data()),
        "getInput");
  for (const double value : found) {
    if (!std::isfinite(value)) {
      throw CliError(
          "the search ended on inputs that are not finite numbers; try another start row or "
          "desired value");
    }
  }

  if (options.out.empty()) {
    writeRow(stdout, start.table, found);
    std::fflush(stdout);
  } else {
    AtomicFile file(options.out);
    writeRow(file.stream(), start.table, found);
    file.commit();
  }
  // When the row itself goes to standard output, the summary moves to standard error so that piped
  // output holds nothing but the row.
  std::FILE* summary = options.out.empty() ? stderr : stdout;
  // The response is computed anew from the weight file, since the network used for the search may
  // no longer hold the saved memory.
  const double response = responseTo(options.weights, found.data());
  std::fprintf(summary, "response at the start row: %.6g\n",
               responseTo(options.weights, startRow.data()));
  std::fprintf(summary, "response at the found row: %.6g (desired %.6g)\n", response, desired);
  if (!options.out.empty()) std::fprintf(summary, "input row: %s\n", options.out.c_str());

  const std::vector<NormalizationPair> output =
      normalizationPairs(readWeightFileText(options.weights), "desiredFile");
  // The scale converts an error in the user's units to normalized units: at 0.01, a miss of 0.05
  // becomes 0.0005 and counts as reached, while 0.2 becomes 0.002 and does not. Without exactly
  // one pair the raw difference is compared.
  const double scale = output.size() == 1 ? std::fabs(output[0].scale) : 1.0;
  if (std::fabs(response - desired) * scale <= kReachedNormalizedError) return 0;
  // Flushing puts the summary out ahead of the message on standard error.
  std::fflush(stdout);
  char message[200];
  std::snprintf(message, sizeof message,
                "the search did not reach the desired value: the response at the found row is "
                "%.6g, %.6g away from %.6g",
                response, std::fabs(response - desired), desired);
  if (options.strict) throw CliError(message);
  std::fprintf(stderr, "vesk invert: note: %s\n", message);
  return 0;
}

}  // namespace vesk::tools
