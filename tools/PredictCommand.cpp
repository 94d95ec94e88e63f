// vesk predict: the network's responses to the rows of a CSV file, with the usual error figures
// when the file has the desired column.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "Network.h"
#include "Plot.h"

namespace vesk::tools {

namespace {

struct ErrorFigures {
  double meanSquaredError = 0.0;
  double meanAbsoluteError = 0.0;
  double rSquared = NAN;  // undefined when the desired values are all equal
};

ErrorFigures errorFigures(const std::vector<double>& desired,
                          const std::vector<double>& predicted) {
  ErrorFigures figures;
  const auto n = static_cast<double>(desired.size());
  double mean = 0.0;
  for (const double value : desired) mean += value;
  mean /= n;
  double residual = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < desired.size(); ++i) {
    const double error = desired[i] - predicted[i];
    residual += error * error;
    figures.meanAbsoluteError += std::fabs(error);
    total += (desired[i] - mean) * (desired[i] - mean);
  }
  figures.meanSquaredError = residual / n;
  figures.meanAbsoluteError /= n;
  if (total > 0.0) figures.rSquared = 1.0 - residual / total;
  return figures;
}

void writePredictions(std::FILE* stream, const Exemplars& data,
                      const std::vector<double>& predicted) {
  const std::vector<std::string>& times = data.table.times;
  std::fprintf(stream, "row,%s%s\n", times.empty() ? "" : "time,",
               data.hasDesired ? "desired,predicted" : "predicted");
  for (std::size_t r = 0; r < predicted.size(); ++r) {
    std::fprintf(stream, "%zu,", r + 1);
    if (!times.empty()) std::fprintf(stream, "%s,", times[r].c_str());
    if (data.hasDesired) std::fprintf(stream, "%s,", formatNumber(data.desired[r]).c_str());
    std::fprintf(stream, "%s\n", formatNumber(predicted[r]).c_str());
  }
}

PlotResult plotPredictions(const std::string& path, const Exemplars& data,
                           const std::vector<double>& predicted) {
  // The x axis is the time column when the times are increasing numbers, else the row,
  // labelled with about ten of the times.
  const std::vector<std::string>& times = data.table.times;
  bool numericTimes = !times.empty();
  std::vector<double> x(predicted.size());
  for (std::size_t r = 0; r < predicted.size(); ++r) {
    x[r] = static_cast<double>(r + 1);
    if (numericTimes) numericTimes = parseFiniteNumber(times[r], &x[r]);
    if (numericTimes && r > 0) numericTimes = x[r] > x[r - 1];
  }
  if (!numericTimes) {
    for (std::size_t r = 0; r < predicted.size(); ++r) x[r] = static_cast<double>(r + 1);
  }
  std::vector<std::vector<double>> rows;
  for (std::size_t r = 0; r < predicted.size(); ++r) {
    rows.push_back({x[r], predicted[r]});
    if (data.hasDesired) rows.back().push_back(data.desired[r]);
  }
  std::string script = gnuplotDataBlock("rows", rows);
  std::string axis = "set xlabel '" + std::string(times.empty() ? "row" : "time") + "'\n";
  if (!times.empty() && !numericTimes) {
    const std::size_t every = std::max<std::size_t>(1, (times.size() + 9) / 10);
    axis += "set xtics (";
    for (std::size_t r = 0; r < times.size(); r += every) {
      axis += (r > 0 ? ", " : "") + gnuplotQuoted(times[r]) + " " + std::to_string(r + 1);
    }
    axis += ") rotate by -30\n";
  }
  if (!data.hasDesired) {
    script += "set title 'Predictions'\n" + axis +
              "set ylabel 'value'\nset grid\n"
              "plot $rows using 1:2 with linespoints pointtype 7 pointsize 0.4 title 'predicted'\n";
    return renderSvg(path, script);
  }
  script +=
      "set multiplot layout 1,2\n"
      "set grid\n"
      "set title 'Predicted and actual, row by row'\n" +
      axis +
      "set ylabel 'value'\nset key top left\n"
      "plot $rows using 1:3 with linespoints pointtype 7 pointsize 0.4 title 'actual', "
      "$rows using 1:2 with linespoints pointtype 7 pointsize 0.4 title 'predicted'\n"
      "unset xtics\nset xtics\n"
      "set title 'Predicted against actual'\n"
      "set xlabel 'actual'\nset ylabel 'predicted'\nset size ratio -1\nset key bottom right\n"
      "stats $rows using 3:2 nooutput\n"
      "low = STATS_min_x < STATS_min_y ? STATS_min_x : STATS_min_y\n"
      "high = STATS_max_x > STATS_max_y ? STATS_max_x : STATS_max_y\n"
      "if (high <= low) { high = low + 1 }\n"
      "set xrange [low:high]\nset yrange [low:high]\n"
      "plot $rows using 3:2 with points pointtype 7 pointsize 0.5 title 'rows', "
      "x with lines dashtype 2 linecolor rgb '#888888' title 'predicted = actual'\n"
      "unset multiplot\n";
  return renderSvg(path, script, 1200, 540);
}

}  // namespace

int runPredict(const PredictOptions& options) {
  if (!options.out.empty()) checkOutputPath(options.out, "the predictions");
  if (!options.plot.empty()) checkOutputPath(options.plot, "the plot");
  const Exemplars data = readExemplars(options.data, librarySize().inputs, DesiredColumn::optional);
  Network network(VESK_KIND_RECALL);
  network.load(options.weights);

  std::vector<double> predicted(static_cast<std::size_t>(data.rows()));
  check(getResponse(network.handle(), data.rows(), data.inputs.data(), predicted.data()),
        "getResponse");

  // The predictions go to the file, or else to standard output with the summary on standard
  // error, so that they can be piped on.
  std::FILE* summary = stdout;
  if (options.out.empty()) {
    writePredictions(stdout, data, predicted);
    std::fflush(stdout);
    summary = stderr;
  } else {
    AtomicFile file(options.out);
    writePredictions(file.stream(), data, predicted);
    file.commit();
  }
  bool plotWritten = false;
  if (!options.plot.empty()) {
    plotWritten = plotPredictions(options.plot, data, predicted) == PlotResult::written;
  }

  std::fprintf(summary, "predicted %d rows of %s\n", data.rows(), options.data.c_str());
  if (data.hasDesired) {
    const ErrorFigures figures = errorFigures(data.desired, predicted);
    std::fprintf(summary, "mean squared error:  %.6g\n", figures.meanSquaredError);
    std::fprintf(summary, "root mean squared:   %.6g\n", std::sqrt(figures.meanSquaredError));
    std::fprintf(summary, "mean absolute error: %.6g\n", figures.meanAbsoluteError);
    if (std::isnan(figures.rSquared)) {
      std::fprintf(summary, "R squared:           undefined (the desired values are all equal)\n");
    } else {
      std::fprintf(summary, "R squared:           %.6f\n", figures.rSquared);
    }
  }
  if (!options.out.empty()) std::fprintf(summary, "predictions:         %s\n", options.out.c_str());
  if (plotWritten) std::fprintf(summary, "plot:                %s\n", options.plot.c_str());
  return 0;
}

}  // namespace vesk::tools
