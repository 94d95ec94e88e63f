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

int probeEpochs(int epochs, int rows) {
  const long long wanted =
      std::max<long long>((kProbeExemplars + rows - 1) / std::max(rows, 1), kProbeMinEpochs);
  return static_cast<int>(std::max(1LL, std::min<long long>(wanted, epochs)));
}

ProbeRun judgeProbe(double halfWidth, const std::vector<double>& trainingCosts,
                    const std::vector<double>& judgedCosts) {
  ProbeRun run;
  run.halfWidth = halfWidth;
  run.cost = judgedCosts.empty() ? INFINITY : judgedCosts.back();
  if (!std::isfinite(run.cost)) run.cost = INFINITY;
  run.stable = std::isfinite(run.cost) && !trainingCosts.empty();
  for (const double cost : trainingCosts) {
    if (!(cost <= kProbeRiseLimit * trainingCosts.front())) run.stable = false;
  }
  return run;
}

std::size_t chooseProbe(const std::vector<ProbeRun>& runs) {
  std::size_t chosen = runs.size();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].stable && (chosen == runs.size() || runs[i].cost < runs[chosen].cost)) chosen = i;
  }
  return chosen == runs.size() ? runs.size() - 1 : chosen;
}

std::vector<std::size_t> probeSurvivors(const std::vector<ProbeRun>& runs,
                                        const std::vector<std::size_t>& candidates) {
  std::vector<std::size_t> stable;
  for (const std::size_t i : candidates) {
    if (runs[i].stable) stable.push_back(i);
  }
  // Lower cost first; among equal costs the wider range, which comes first in the ladder.
  std::stable_sort(stable.begin(), stable.end(),
                   [&runs](std::size_t a, std::size_t b) { return runs[a].cost < runs[b].cost; });
  if (stable.size() < 2) return {};
  std::size_t keep = (stable.size() + 1) / 2;
  const bool tie =
      runs[stable[1]].cost - runs[stable[0]].cost <= kProbeTieMargin * runs[stable[0]].cost;
  if (keep < 2 && tie) keep = 2;
  if (keep < 2) return {};
  stable.resize(keep);
  // In ladder order, so the rounds train them as the first one did.
  std::sort(stable.begin(), stable.end());
  return stable;
}

double probeMargin(const std::vector<ProbeRun>& runs, std::size_t chosen) {
  double runnerUp = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i != chosen && runs[i].stable && runs[i].epochs == runs[chosen].epochs) {
      runnerUp = std::min(runnerUp, runs[i].cost);
    }
  }
  return (runnerUp - runs[chosen].cost) / runs[chosen].cost;
}

bool isBestCheckEpoch(long long epoch, long long totalEpochs, int rows) {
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
