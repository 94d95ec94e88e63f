// The rules a training run adds around the library's train, for every front end: the probe that
// picks a normalized input range, the epochs at which the best weights are judged, and the input
// columns that cannot be trained on.
#ifndef VESK_RUN_TRAININGRULES_H
#define VESK_RUN_TRAININGRULES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::run {

// The symmetric input ranges the probe tries, widest first.
const std::vector<double>& probeRanges();

// A probe run whose training cost rose above this many times its first epoch's blew up: the
// fixed step sizes are too large for its range. Every range makes brief spikes on some series
// (up to about twice the first epoch's cost at the narrowest ranges on the bundled sunspots),
// which the best weights pass over; the ranges that blow up rise tens to millions of times.
constexpr double kProbeRiseLimit = 4.0;

// The probe trains every range of the ladder as the run itself will train (its epochs, its
// patience), each judged by its cost at its best check epoch. Cross-validation costs that lie
// within kProbeErrorShare of a standard error of the lowest cannot tell their ranges apart; of
// those the probe takes the narrowest, whose hidden layer stays nearest its linear part and so
// generalizes and extrapolates the most gently. The narrow ranges learn the slowest and end the
// best on short, noisy series, so a probe that judged them after a few epochs would pass them
// over.
constexpr double kProbeErrorShare = 0.5;

struct ProbeRun {
  double halfWidth = 0.0;      // the range -halfWidth .. halfWidth
  double cost = 0.0;           // the judged cost at the best check epoch (infinity: none)
  bool stable = false;         // a finite cost, and the training cost never rose past the limit
  int64_t epochs = 0;          // the epochs this range was trained for
  int64_t bestEpoch = 0;       // its best check epoch (0: none)
  double relativeError = 0.0;  // the standard error of cost, relative to cost
};

// Whether training costs rose above kProbeRiseLimit times the first (or are not numbers).
bool trainingCostRose(const std::vector<double>& trainingCosts);

// The standard error of the mean of squaredErrors relative to that mean: the sample standard
// deviation over the mean and the square root of the count. 0 for fewer than two values or a
// mean of 0; infinity when a value is not finite.
double relativeStandardError(const std::vector<double>& squaredErrors);

// The stable run with the lowest cost (the wider range of equal costs); runs.size() when none.
std::size_t lowestStable(const std::vector<ProbeRun>& runs);

// The cost below which a probe run's cost is as good as the lowest: the lowest stable cost plus
// kProbeErrorShare of its standard error; infinity when no run is stable.
double probeTolerance(const std::vector<ProbeRun>& runs);

// The narrowest stable range whose cost is at most probeTolerance (the ladder runs from wide to
// narrow); the narrowest range (the last) when no run was stable.
std::size_t chooseProbe(const std::vector<ProbeRun>& runs);

// The epochs, counted from the start of a run of totalEpochs on rows rows, at which the run can
// be split into train calls without changing a weight update: every multiple of
// 200/gcd(rows,200) and the last epoch. The best weights are judged at these epochs only, so
// that no chunking of the run changes which weights are kept.
bool isBestCheckEpoch(long long epoch, long long totalEpochs, int rows);

// The epoch (from 1) among the check epochs with the lowest finite cost, 0 when there is none;
// costs[e - 1] is the judged cost of epoch e. The first of equal costs wins.
long long bestCheckEpoch(const std::vector<double>& costs, int rows);

// Input columns (from 0) whose value is the same in every row of a rows x width block.
std::vector<int> constantColumns(const double* block, int32_t rows, int width);

// "LO HI" with six significant digits, as the summary and the comments show a range.
std::string formatRange(double low, double high);

// The comment line that records the input range in a weight file.
std::string inputRangeComment(double low, double high, bool probed);

}  // namespace vesk::run

#endif
