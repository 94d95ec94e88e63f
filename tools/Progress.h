// Progress of a training run. On a terminal: one line redrawn in place with a bar, the epochs
// done, the latest training and cross-validation costs, the time elapsed and an estimate of the
// time left (in parentheses). Elsewhere (a log, a pipe): a plain line at every tenth of the run, or
// every 10 seconds when that comes first. The estimate is the measured time per epoch so far times
// the epochs left.
#ifndef VESK_TOOLS_PROGRESS_H
#define VESK_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace vesk::tools {

enum class ProgressStyle { bar, lines, none };

// bar on a terminal, lines otherwise.
ProgressStyle automaticProgressStyle(std::FILE* stream);

// "1:05" or "2:03:07".
std::string formatDuration(double seconds);

class Progress {
 public:
  Progress(ProgressStyle style, std::FILE* stream, long long totalEpochs);

  // Called after every chunk with the costs of its last epoch.
  void update(long long epochsDone, std::optional<double> trainingCost,
              std::optional<double> crossValidationCost);
  // Ends the bar's line.
  void finish();
  double elapsedSeconds() const;

 private:
  std::string statusText(long long epochsDone, std::optional<double> trainingCost,
                         std::optional<double> crossValidationCost) const;

  ProgressStyle style_;
  std::FILE* stream_;
  long long totalEpochs_;
  std::chrono::steady_clock::time_point start_;
  double lastLineSeconds_ = 0.0;
  long long nextTenth_ = 1;
  bool drawn_ = false;
};

}  // namespace vesk::tools

#endif
