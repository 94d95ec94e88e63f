/*
 * Reports a training run on a stream, as a bar redrawn on one line or as separate plain lines.
 * update turns the epoch count, the costs and the clock started by the constructor into one status
 * text, and the style decides how it is shown. In the lines style most of the work is deciding
 * when to stay silent. The bar leaves the cursor at the end of its line, so finish has to run
 * before other text goes to the same terminal.
 */
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace vesk::tools {

namespace {

// Asked again at each redraw, so a resized window is followed. A failed query or a width of 0
// gives 80.
int terminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string formatCost(std::optional<double> cost) {
  if (!cost) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3e", *cost);
  return text;
}

}  // namespace

ProgressStyle automaticProgressStyle(std::FILE* stream) {
  return isatty(fileno(stream)) ? ProgressStyle::bar : ProgressStyle::lines;
}

// Rounds to whole seconds before splitting them, so that 59.6 becomes 1:00 and not 0:60.
std::string formatDuration(double seconds) {
  const long long total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

// A total below 1 is raised to 1, because update divides by it.
Progress::Progress(ProgressStyle style, std::FILE* stream, long long totalEpochs)
    : style_(style),
      stream_(stream),
      totalEpochs_(std::max(1LL, totalEpochs)),
      start_(std::chrono::steady_clock::now()) {}

double Progress::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::statusText(long long epochsDone, std::optional<double> trainingCost,
                                 std::optional<double> crossValidationCost) const {
  // The bar's line must fit a terminal line, so it uses the short names.
  const bool compact = style_ == ProgressStyle::bar;
  const double elapsed = elapsedSeconds();
  std::string text = "epoch " + std::to_string(epochsDone) + "/" + std::to_string(totalEpochs_) +
                     (compact ? "  train " : "  training ") + formatCost(trainingCost);
  if (crossValidationCost) {
    text += (compact ? "  cv " : "  cross-validation ") + formatCost(crossValidationCost);
  }
  text += "  " + formatDuration(elapsed) + (compact ? "" : " elapsed");
  // Before the first epoch there is no rate to divide out, and at the end nothing is left.
  // Example: 30 s for 20 of 100 epochs is 1.5 s each, so 80 more show as 2:00.
  if (epochsDone > 0 && epochsDone < totalEpochs_) {
    const double left =
        elapsed / static_cast<double>(epochsDone) * static_cast<double>(totalEpochs_ - epochsDone);
    text += (compact ? " (" : ", ") + formatDuration(left) + (compact ? " left)" : " left");
  }
  return text;
}

void Progress::update(long long epochsDone, std::optional<double> trainingCost,
                      std::optional<double> crossValidationCost) {
  if (style_ == ProgressStyle::none) return;
  const std::string status = statusText(epochsDone, trainingCost, crossValidationCost);
  if (style_ == ProgressStyle::lines) {
    const double elapsed = elapsedSeconds();
    const bool tenthReached = epochsDone * 10 >= nextTenth_ * totalEpochs_;
    // The last epoch prints whatever the clock says. One call can pass several tenths: with 80 of
    // 250 epochs done, the loop below moves nextTenth_ to 4, due at epoch 100.
    if (!tenthReached && elapsed - lastLineSeconds_ < 10.0 && epochsDone < totalEpochs_) return;
    while (epochsDone * 10 >= nextTenth_ * totalEpochs_) ++nextTenth_;
    lastLineSeconds_ = elapsed;
    std::fprintf(stream_, "%s\n", status.c_str());
    std::fflush(stream_);
    return;
  }
  // The bar takes the width that the status leaves on the terminal line.
  const int columns = terminalColumns(stream_);
  const int percent = static_cast<int>(100 * epochsDone / totalEpochs_);
  // The 9 is the brackets and space (3), the percent text (5) and one free column: 80 columns and
  // a status of 50 leave 21 cells.
  const int barWidth = std::clamp(columns - static_cast<int>(status.size()) - 9, 0, 40);
  std::string line;
  if (barWidth >= 5) {
    const int filled =
        static_cast<int>(static_cast<long long>(barWidth) * epochsDone / totalEpochs_);
    line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] ";
  }
  char percentText[8];
  std::snprintf(percentText, sizeof percentText, "%3d%% ", percent);
  line += percentText + status;
  // A line that wrapped would be redrawn from its last piece only, as \r goes back no further than
  // the current terminal row.
  if (static_cast<int>(line.size()) >= columns) line.resize(static_cast<std::size_t>(columns - 1));
  // The escape sequence erases what a longer earlier status left to the right.
  std::fprintf(stream_, "\r%s\x1b[K", line.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

// Clearing drawn_ makes a second call do nothing, and the lines style has no open line to end.
void Progress::finish() {
  if (drawn_) {
    std::fprintf(stream_, "\n");
    std::fflush(stream_);
    drawn_ = false;
  }
}

}  // namespace vesk::tools
