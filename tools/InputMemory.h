// Reading --memory MU: the memory parameters of a new network's inputs, for the training run
// (run/TrainingRun.h), which sets them through the network's weight-file text.
#ifndef VESK_TOOLS_INPUTMEMORY_H
#define VESK_TOOLS_INPUTMEMORY_H

#include <string>
#include <vector>

namespace vesk::tools {

// Memory taps the program accepts (as the run library does).
constexpr int kMaxTaps = 1000;

// Reads MU for --memory: one number for every input, or a file of 44 numbers (separated by
// blanks, commas or line ends; '#' starts a comment line).
std::vector<double> readMemoryParameters(const std::string& value, int inputCount);

}  // namespace vesk::tools

#endif
