/*
 * Judges costs and data for a training run, with functions that keep no state between calls. Probe
 * runs are first marked stable or not, lowestStable finds the cheapest of them, probeTolerance
 * widens its cost by its error, and chooseProbe takes the narrowest range within that. The rest
 * picks the epochs for judging weights, finds constant columns and words the range comment.
 */
#include "TrainingRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Chunking.h"

namespace vesk::run {

const std::vector<double>& probeRanges() {
  static const std::vector<double> ranges = {0.9, 0.5, 0.2, 0.1, 0.05};
  return ranges;
}

bool trainingCostRose(const std::vector<double>& trainingCosts) {
  for (const double cost : trainingCosts) {
    // The negated test also catches NaN. With a first cost of 2.0, 8.0 still passes and 8.1 does
    // not.
    if (!(cost <= kProbeRiseLimit * trainingCosts.front())) return true;
  }
  return false;
}

double relativeStandardError(const std::vector<double>& squaredErrors) {
  const std::size_t n = squaredErrors.size();
  if (n < 2) return 0.0;
  double sum = 0.0;
  for (const double e : squaredErrors) {
    if (!std::isfinite(e)) return INFINITY;
    sum += e;
  }
  const double mean = sum / static_cast<double>(n);
  if (mean == 0.0) return 0.0;
  double spread = 0.0;
  for (const double e : squaredErrors) spread += (e - mean) * (e - mean);
  const double deviation = std::sqrt(spread / static_cast<double>(n - 1));
  // For the errors 1 and 3 the mean is 2 and the deviation 1.414, which gives 1.414 / (2 * 1.414)
  // = 0.5.
  return deviation / (mean * std::sqrt(static_cast<double>(n)));
}

std::size_t lowestStable(const std::vector<ProbeRun>& runs) {
  std::size_t lowest = runs.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].stable && (lowest == runs.size() || runs[i].cost < runs[lowest].cost)) lowest = i;
  }
  return lowest;
}

double probeTolerance(const std::vector<ProbeRun>& runs) {
  const std::size_t lowest = lowestStable(runs);
  if (lowest == runs.size()) return INFINITY;
  const ProbeRun& run = runs[lowest];
  // A cost of 0.10 with a relative error of 0.2 gives a tolerance of 0.11; an infinite error adds
  // nothing.
  const double share = std::isfinite(run.relativeError) ? kProbeErrorShare * run.relativeError : 0;
  return run.cost * (1.0 + share);
}

std::size_t chooseProbe(const std::vector<ProbeRun>& runs) {
  const double tolerance = probeTolerance(runs);
  // Runs backwards, so the order of the runs, wide to narrow, decides the choice.
  for (std::size_t i = runs.size(); i-- > 0;) {
    if (runs[i].stable && runs[i].cost <= tolerance) return i;
  }
  return runs.empty() ? 0 : runs.size() - 1;
}

bool isBestCheckEpoch(long long epoch, long long totalEpochs, int rows) {
  // For 150 rows the step is 200 / 50 = 4, so 10 epochs are judged at 4, 8 and 10.
  return epoch == totalEpochs || epoch % updateAlignedEpochs(rows) == 0;
}

long long bestCheckEpoch(const std::vector<double>& costs, int rows) {
  long long best = 0;
  const auto total = static_cast<long long>(costs.size());
  for (long long epoch = 1; epoch <= total; ++epoch) {
    const double cost = costs[static_cast<std::size_t>(epoch - 1)];
    if (!isBestCheckEpoch(epoch, total, rows) || !std::isfinite(cost)) continue;
    if (best == 0 || cost < costs[static_cast<std::size_t>(best - 1)]) best = epoch;
  }
  return best;
}

std::vector<int> constantColumns(const double* block, int32_t rows, int width) {
  std::vector<int> columns;
  for (int c = 0; c < width; ++c) {
    bool constant = true;
    // With fewer than two rows nothing is compared and every column counts as constant.
    for (int32_t r = 1; r < rows && constant; ++r) {
      constant = block[static_cast<std::size_t>(r) * width + c] == block[c];
    }
    if (constant) columns.push_back(c);
  }
  return columns;
}

std::string formatRange(double low, double high) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g %.6g", low, high);
  return text;
}

std::string inputRangeComment(double low, double high, bool probed) {
  return "// input range " + formatRange(low, high) +
         (probed ? " (chosen by the range probe)" : " (as set)");
}

}  // namespace vesk::run
