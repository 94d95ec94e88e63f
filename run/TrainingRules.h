// The rules a training run adds around the library's train, for every front end: the probe that
// picks a normalized input range, the epochs at which the best weights are judged, and the input
// columns that cannot be trained on.
#ifndef VESK_RUN_TRAININGRULES_H
#define VESK_RUN_TRAININGRULES_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vesk::run {

// The symmetric input ranges the probe tries, widest first.
const std::vector<double>& probeRanges();

// Exemplars each probe run trains on: about a hundred weight updates.
constexpr long long kProbeExemplars = 20000;

// A probe run whose training cost rose above this many times its first epoch's was unstable.
constexpr double kProbeRiseLimit = 2.0;

// Epochs of the probe's first round: kProbeExemplars worth and at least kProbeMinEpochs, at most
// the run's own epochs.
int probeEpochs(int epochs, int rows);

struct ProbeRun {
  double halfWidth = 0.0;  // the range -halfWidth .. halfWidth
  double cost = 0.0;       // cross-validation cost of the last epoch (training cost without CV)
  bool stable = false;     // the cost is finite and the training cost never rose past the limit
  int64_t epochs = 0;      // the epochs this range was trained for
};

// The probe halves its candidates: every range trains the first round's epochs, then the better
// half of the stable ones trains on to twice as many epochs in all, and so on until one is left
// or the rounds reach kProbeRounds. Two that lie within kProbeTieMargin of each other (relative
// to the lower cost) are a near tie, which more training decides rather than the first figures:
// both go on while rounds are left.
constexpr int kProbeRounds = 4;
constexpr double kProbeTieMargin = 0.1;
// The fewest epochs of the first round, however many rows (a few epochs of many rows make many
// updates but say little about how a range trains on).
constexpr int kProbeMinEpochs = 20;

// Which of the candidates (indexes into runs) go on to the next round: the better half of the
// stable ones (the wider range first among equal costs), and the runner-up too when it nearly
// ties with the best. Empty when one or none is left to decide.
std::vector<std::size_t> probeSurvivors(const std::vector<ProbeRun>& runs,
                                        const std::vector<std::size_t>& candidates);

// How much the runner-up's cost lies above the chosen one's, relative to the chosen one's;
// infinity without a stable runner-up.
double probeMargin(const std::vector<ProbeRun>& runs, std::size_t chosen);

// Judges one probe run from its recorded costs (costs may be empty when nothing was recorded).
ProbeRun judgeProbe(double halfWidth, const std::vector<double>& trainingCosts,
                    const std::vector<double>& judgedCosts);

// The index of the stable run with the lowest cost, on a tie the wider range; the narrowest
// range (the last) when no run was stable.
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
