// Taps and memory parameters of the network's input memory, and comments in saved weight files.
// The interface has no setter for either (its tap setters are reserved), but a weight file carries
// both: the taps are set by loading a file written for them, whose weights the library's own
// randomization then draws, and the memory parameters by a second round trip through a file.
#ifndef VESK_TOOLS_INPUTMEMORY_H
#define VESK_TOOLS_INPUTMEMORY_H

#include <string>
#include <vector>

#include "Network.h"

namespace vesk::tools {

// A weight file under a temporary name, removed with the object: the network's state on its way
// through the text.
class ScratchWeightFile {
 public:
  ScratchWeightFile();
  ~ScratchWeightFile();
  ScratchWeightFile(const ScratchWeightFile&) = delete;
  ScratchWeightFile& operator=(const ScratchWeightFile&) = delete;

  const std::string& path() const { return path_; }
  // saveWeights into the file; returns its text.
  std::string save(const Network& network) const;
  // Writes text into the file and loads it into the network.
  void load(const Network& network, const std::string& text) const;

 private:
  std::string path_;
};

// Memory taps a weight file may set (the library reads 1 to 1000000; the program keeps to a
// size that trains in reasonable time).
constexpr int kMaxTaps = 1000;

// The text of a weight file with the body of one section replaced (the body runs from the end
// of the header line to the next '#'). Throws CliError when the section is missing.
std::string withSectionBody(const std::string& text, const std::string& instanceName,
                            const std::string& className, const std::string& body);

// The text of a saved weight file with comment lines put where train writes its comment. The
// comment must not hold '#', which would start a section.
std::string withComment(const std::string& text, const std::string& comment);

// Gives a learning network taps taps per input, with weights drawn by randomizeWeights and
// memory parameters 0, through a weight file written for that tap count. Taps 1 on a network
// that has 1 changes nothing.
void setInputTaps(const Network& network, int taps);

// Sets the 44 memory parameters (each above -1 and below 1) through a weight-file round trip;
// weights, state and normalization stay as they are.
void setMemoryParameters(const Network& network, const std::vector<double>& memory);

// saveWeights, with the comment lines after the version line when comment is not empty. The file
// appears whole or not at all.
void saveWithComment(const Network& network, const std::string& path, const std::string& comment);

// Reads MU for --memory: one number for every input, or a file of 44 numbers (separated by
// blanks, commas or line ends; '#' starts a comment line).
std::vector<double> readMemoryParameters(const std::string& value, int inputCount);

}  // namespace vesk::tools

#endif
