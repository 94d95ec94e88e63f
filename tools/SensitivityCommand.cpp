// vesk sensitivity: how strongly each input moves the output, over the rows of a CSV file.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "Network.h"
#include "Plot.h"
#include "UnusedInputs.h"
#include "WeightFileText.h"

namespace vesk::tools {

namespace {

// The fallback counts from 1, as the printed table does: index 2 without a name is "input 3".
std::string inputName(const Exemplars& data, std::size_t input) {
  const std::string name = data.table.columnName(input);
  return name.empty() ? "input " + std::to_string(input + 1) : name;
}

// Writes one data row per input: position, label, value. The plot command takes the bar's place
// from column 1, its height from column 3 and its tick text from column 2. The x range runs one
// past the last bar, so 44 inputs get 0 to 45 and the outer bars stay clear of the frame.
PlotResult plotSensitivities(const std::string& path, const Exemplars& data,
                             const std::vector<double>& sensitivities) {
  std::string script = "$bars << EOD\n";
  for (std::size_t i = 0; i < sensitivities.size(); ++i) {
    script += std::to_string(i + 1) + " " + gnuplotDataLabel(inputName(data, i)) + " " +
              formatNumber(sensitivities[i]) + "\n";
  }
  script +=
      "EOD\n"
      "set title 'Sensitivity of the output to each input'\n"
      "set ylabel 'summed |output change|'\n"
      "set style fill solid 0.8 border -1\n"
      "set boxwidth 0.7\n"
      "set grid ytics\n"
      "set xtics rotate by -60 font ',9' nomirror noenhanced\n"
      "set yrange [0:*]\n"
      "set xrange [0:" +
      std::to_string(sensitivities.size() + 1) +
      "]\n"
      "plot $bars using 1:3:xtic(2) with boxes linecolor rgb '#4472c4' notitle\n";
  return renderSvg(path, script, 1100, 540);
}

}  // namespace

// Checks the options and output paths first, so that a mistake there ends the run before the data
// are read or the network does any work. The sensitivities then stay in input order throughout;
// only the printed table is ranked, through a separate list of indices.
int runSensitivity(const SensitivityOptions& options) {
  if (!std::isfinite(options.dither))
    throw CliError("--dither must be a finite number", kExitUsage);
  checkDistinctFiles({{options.weights, "the weights"}, {options.data, "the data"}},
                     {{options.out, "the sensitivities"}, {options.plot, "the plot"}});
  if (!options.out.empty()) checkOutputPath(options.out, "the sensitivities");
  if (!options.plot.empty()) checkOutputPath(options.plot, "the plot");
  Network network(VESK_KIND_RECALL);
  int32_t inputCount = 0;
  int32_t outputCount = 0;
  check(getInputOutputInfo(network.handle(), &inputCount, &outputCount), "getInputOutputInfo");
  // The desired column may be present or not, since only the inputs are passed to the network
  // here.
  const Exemplars data = readExemplars(options.data, inputCount, DesiredColumn::optional);
  network.load(options.weights);

  // matrix[i * outputCount + j]: sensitivity of output j to input i.
  std::vector<double> matrix(static_cast<std::size_t>(inputCount) * outputCount);
  // The call takes the address of a pointer to the results. They are read back from matrix below,
  // so they must land in this buffer.
  double* matrixStart = matrix.data();
  check(getSensitivity(network.handle(), data.rows(), data.inputs.data(), &matrixStart,
                       options.dither),
        "getSensitivity");
  std::vector<double> sensitivities(static_cast<std::size_t>(inputCount));
  for (int32_t i = 0; i < inputCount; ++i) {
    // Keeps the first output only, element 0 of the input's row. With 2 outputs, input index 3 is
    // read from element 6.
    sensitivities[i] = matrix[static_cast<std::size_t>(i) * outputCount];
    // Tested before the held inputs are set to 0, so a value that is not finite stops the run even
    // on one of those. The sum and the sort below rely on finite numbers.
    if (!std::isfinite(sensitivities[i])) {
      throw CliError("the sensitivity of input " + std::to_string(i + 1) + " is " +
                     formatNumber(sensitivities[i]) + ", not a finite number (" + options.weights +
                     " holds weights too large for these inputs)");
    }
  }

  // An input the weights hold at 0 carries no data; what a dither on it does is not a
  // sensitivity to anything in the file.
  const std::vector<int> held = inputsHeldAtZero(readWeightFileText(options.weights));
  // Done before the sort and the sum, so that held inputs take no share from the others.
  for (const int i : held) sensitivities[static_cast<std::size_t>(i)] = 0.0;

  std::vector<std::size_t> order(sensitivities.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices, not values, so that names and numbers still match. Being stable, it lists equal
  // sensitivities, such as several held inputs, in input order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return sensitivities[a] > sensitivities[b];
  });
  const double total = std::accumulate(sensitivities.begin(), sensitivities.end(), 0.0);

  std::printf("sensitivity of the output over %d rows of %s, dither %g (normalized units)\n",
              data.rows(), options.data.c_str(), options.dither);
  if (!held.empty()) {
    std::printf("inputs %s are held at 0 (unused) and count 0\n", inputList(held).c_str());
  }
  // The name column is as wide as the longest name (names come from the file's header).
  int nameWidth = 16;
  for (std::size_t i = 0; i < sensitivities.size(); ++i) {
    nameWidth = std::max(nameWidth, static_cast<int>(inputName(data, i).size()));
  }
  std::printf("%4s  %5s  %-*s  %14s  %6s\n", "rank", "input", nameWidth, "name", "sensitivity",
              "share");
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const std::size_t i = order[rank];
    // With a total of 0 the division would give NaN, so the shares are shown as 0. Sensitivities
    // 3, 1 and 0 give 75 %, 25 % and 0 %.
    const double share = total > 0.0 ? 100.0 * sensitivities[i] / total : 0.0;
    std::printf("%4zu  %5zu  %-*s  %14.6e  %5.1f%%\n", rank + 1, i + 1, nameWidth,
                inputName(data, i).c_str(), sensitivities[i], share);
  }
  // The file keeps the input order, unlike the ranked table.
  if (!options.out.empty()) {
    AtomicFile file(options.out);
    std::fprintf(file.stream(), "input,name,sensitivity\n");
    for (std::size_t i = 0; i < sensitivities.size(); ++i) {
      std::fprintf(file.stream(), "%zu,%s,%s\n", i + 1, inputName(data, i).c_str(),
                   formatNumber(sensitivities[i]).c_str());
    }
    file.commit();
    std::printf("sensitivities: %s\n", options.out.c_str());
  }
  // The path is reported only when the plot was really written, and a plot that was not leaves the
  // exit code at 0.
  if (!options.plot.empty() &&
      plotSensitivities(options.plot, data, sensitivities) == PlotResult::written) {
    std::printf("plot: %s\n", options.plot.c_str());
  }
  return 0;
}

}  // namespace vesk::tools
