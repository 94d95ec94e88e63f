// vesk predict: the network's responses to the rows of a CSV file, with the usual error figures
// when the file has the desired column.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "CliError.h"
#include "Commands.h"
#include "Files.h"
#include "Network.h"
#include "Plot.h"
#include "WeightFileText.h"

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

// Training maps every input channel onto its normalized range, -0.9 to 0.9 by default. An input
// whose normalized value lies beyond this band is outside what the network saw in training by
// more than the range leaves room for: its prediction is an extrapolation.
constexpr double kNormalizedInputBand = 1.0;

void warnAboutInputsOutsideTraining(const std::string& weights, const Exemplars& data,
                                    int inputCount) {
  const std::vector<NormalizationPair> pairs =
      normalizationPairs(readWeightFileText(weights), "inputFile");
  if (pairs.size() != static_cast<std::size_t>(inputCount)) return;  // raw inputs: no band
  const auto width = static_cast<std::size_t>(inputCount);
  std::size_t rowsOutside = 0;
  std::size_t firstRow = 0, firstInput = 0;
  double firstNormalized = 0.0;
  for (std::size_t r = 0; r < static_cast<std::size_t>(data.rows()); ++r) {
    bool outside = false;
    for (std::size_t i = 0; i < width; ++i) {
      const double normalized = data.inputs[r * width + i] * pairs[i].scale + pairs[i].offset;
      if (std::fabs(normalized) <= kNormalizedInputBand) continue;
      if (rowsOutside == 0 && !outside) {
        firstRow = r;
        firstInput = i;
        firstNormalized = normalized;
      }
      outside = true;
    }
    if (outside) ++rowsOutside;
  }
  if (rowsOutside == 0) return;
  const std::string name = data.table.columnName(firstInput);
  std::fprintf(stderr,
               "vesk predict: warning: %zu of %d rows have inputs beyond the range the network was "
               "trained on (normalized beyond -1..1; first %s:%zu, input %zu%s%s%s = %s, "
               "normalized %.3g): their predictions are extrapolations\n",
               rowsOutside, data.rows(), data.table.path.c_str(), data.table.lineNumbers[firstRow],
               firstInput + 1, name.empty() ? "" : " (", name.c_str(), name.empty() ? "" : ")",
               formatNumber(data.inputs[firstRow * width + firstInput]).c_str(), firstNormalized);
}

// The error figures as the plot's titles show them (text made here, numbers only).
std::string figuresText(const ErrorFigures& figures) {
  char text[96];
  if (std::isnan(figures.rSquared)) {
    std::snprintf(text, sizeof text, "RMSE %.4g, R² = undefined",
                  std::sqrt(figures.meanSquaredError));
  } else {
    std::snprintf(text, sizeof text, "RMSE %.4g, R² = %.3f", std::sqrt(figures.meanSquaredError),
                  figures.rSquared);
  }
  return text;
}

PlotResult plotPredictions(const std::string& path, const Exemplars& data,
                           const std::vector<double>& predicted, const std::string& weights,
                           int inputCount) {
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
  // The title names the target, the data and the weights; it reaches gnuplot as a text block.
  std::string target = data.table.columnName(static_cast<std::size_t>(inputCount));
  // A file of changes names its target T(t)-T(t-H); the plot shows the level T(t).
  if (!data.table.bases.empty() && target.find(")-") != std::string::npos) {
    target = target.substr(0, target.find(")-") + 1);
  }
  std::string subject = data.table.path;
  if (data.hasDesired) subject = (target.empty() ? "the desired value" : target) + " in " + subject;
  std::string script = gnuplotDataBlock("rows", rows) +
                       gnuplotTextBlock("title", subject + ", predicted by " + weights);
  const std::string axis = "set xlabel '" + std::string(times.empty() ? "row" : "time") + "'\n";
  // Times that are not numbers label the rows through a data block of their own (xtic), so that
  // no text of the user's file enters the script; the block's points have no y and draw nothing.
  std::string tickSeries;
  if (!times.empty() && !numericTimes) {
    const std::size_t every = std::max<std::size_t>(1, (times.size() + 9) / 10);
    script += "$ticks << EOD\n";
    for (std::size_t r = 0; r < times.size(); r += every) {
      script += std::to_string(r + 1) + " " + gnuplotDataLabel(times[r]) + "\n";
    }
    script += "EOD\nset xtics rotate by -30 noenhanced\n";
    tickSeries = ", $ticks using 1:(NaN):xtic(2) notitle";
  }
  const std::string rowFraming =
      "set autoscale xfix\nset offsets 0.5, 0.5, graph 0.05, graph 0.05\nset key below\n";
  if (!data.hasDesired) {
    script += "set title $title[1] noenhanced\n" + axis + "set ylabel 'value'\nset grid\n" +
              rowFraming +
              "plot $rows using 1:2 with linespoints pointtype 7 pointsize 0.4 title 'predicted'" +
              tickSeries + "\n";
    return renderSvg(path, script);
  }
  const std::string figures = figuresText(errorFigures(data.desired, predicted));
  script +=
      "set multiplot layout 1,2 title $title[1] noenhanced\nset grid\n"
      "set title 'Predicted and actual, row by row: " +
      figures + "'\n" + axis + "set ylabel 'value'\n" + rowFraming +
      "plot $rows using 1:3 with linespoints pointtype 7 pointsize 0.4 title 'actual', "
      "$rows using 1:2 with linespoints pointtype 7 pointsize 0.4 title 'predicted'" +
      tickSeries +
      "\n"
      "unset xtics\nset xtics\n"
      "set title 'Predicted against actual'\n"
      "set xlabel 'actual'\nset ylabel 'predicted'\nset size ratio -1\n"
      "set key below horizontal\n"
      "set offsets 0, 0, 0, 0\n"
      "stats $rows using 3:2 nooutput\n"
      "low = STATS_min_x < STATS_min_y ? STATS_min_x : STATS_min_y\n"
      "high = STATS_max_x > STATS_max_y ? STATS_max_x : STATS_max_y\n"
      "if (high <= low) { high = low + 1 }\n"
      // A margin of 5% on every side, so that no point sits on the frame.
      "margin = 0.05 * (high - low)\n"
      "set xrange [low - margin:high + margin]\nset yrange [low - margin:high + margin]\n"
      "plot $rows using 3:2 with points pointtype 7 pointsize 0.5 title 'rows', "
      "x with lines dashtype 2 linecolor rgb '#888888' title 'predicted = actual'\n"
      "unset multiplot\n";
  return renderSvg(path, script, 1200, 540);
}

}  // namespace

int runPredict(const PredictOptions& options) {
  checkDistinctFiles({{options.weights, "the weights"}, {options.data, "the data"}},
                     {{options.out, "the predictions"}, {options.plot, "the plot"}});
  if (!options.out.empty()) checkOutputPath(options.out, "the predictions");
  if (!options.plot.empty()) checkOutputPath(options.plot, "the plot");
  Exemplars data = readExemplars(options.data, librarySize().inputs, DesiredColumn::optional);
  Network network(VESK_KIND_RECALL);
  network.load(options.weights);
  warnAboutInputsOutsideTraining(options.weights, data, librarySize().inputs);

  std::vector<double> predicted(static_cast<std::size_t>(data.rows()));
  check(getResponse(network.handle(), data.rows(), data.inputs.data(), predicted.data()),
        "getResponse");
  // A file of changes carries the level each row's change starts from: predictions and figures
  // are levels.
  const std::vector<double>& bases = data.table.bases;
  for (std::size_t r = 0; r < bases.size(); ++r) {
    predicted[r] += bases[r];
    if (data.hasDesired) data.desired[r] += bases[r];
  }
  for (std::size_t r = 0; r < predicted.size(); ++r) {
    if (!std::isfinite(predicted[r])) {
      throw CliError(data.table.path + ":" + std::to_string(data.table.lineNumbers[r]) +
                     ": the prediction is " + formatNumber(predicted[r]) +
                     ", not a finite number; nothing was written (" + options.weights +
                     " holds weights or coefficients too large for these inputs)");
    }
  }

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
    plotWritten = plotPredictions(options.plot, data, predicted, options.weights,
                                  librarySize().inputs) == PlotResult::written;
  }

  std::fprintf(summary, "predicted %d rows of %s%s\n", data.rows(), options.data.c_str(),
               bases.empty() ? "" : " (changes, shown as levels: each row's base added back)");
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
