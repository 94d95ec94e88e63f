#include "InputMemory.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "CliError.h"
#include "Csv.h"
#include "Files.h"
#include "WeightFileText.h"

namespace vesk::tools {

namespace {

// "count v1 ... vcount" with every value zero.
std::string zeroBlock(long long count) {
  std::string block = std::to_string(count);
  for (long long i = 0; i < count; ++i) block += " 0";
  return block + "\n";
}

std::string joinWords(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < words.size(); ++i) text += words[i] + " ";
  return text;
}

const WeightSection& requireSection(const WeightFileText& file, const char* instance,
                                    const char* className) {
  const WeightSection* section = file.find(instance, className);
  if (section == nullptr) {
    throw CliError(std::string("the network's weight file has no '#") + instance + " " + className +
                   "' section");
  }
  return *section;
}

}  // namespace

ScratchWeightFile::ScratchWeightFile() {
  const char* directory = std::getenv("TMPDIR");
  std::string pattern =
      std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
      "/vesk-weights-XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) {
    throw CliError(pattern + ": cannot create a temporary weight file: " + systemErrorText());
  }
  close(descriptor);
  path_ = pattern;
}

ScratchWeightFile::~ScratchWeightFile() { std::remove(path_.c_str()); }

std::string ScratchWeightFile::save(const Network& network) const {
  check(saveWeights(network.handle(), path_.c_str()), "saveWeights (temporary file)");
  return readTextFile(path_);
}

void ScratchWeightFile::load(const Network& network, const std::string& text) const {
  AtomicFile file(path_);
  std::fputs(text.c_str(), file.stream());
  file.commit();
  check(loadWeights(network.handle(), path_.c_str()), "loadWeights (temporary file)");
}

std::string withSectionBody(const std::string& text, const std::string& instanceName,
                            const std::string& className, const std::string& body) {
  const std::string header = "#" + instanceName + " " + className + "\n";
  const std::size_t start = text.find(header);
  if (start == std::string::npos) {
    throw CliError("the network's weight file has no '#" + instanceName + " " + className +
                   "' section");
  }
  const std::size_t bodyStart = start + header.size();
  std::size_t bodyEnd = text.find('#', bodyStart);
  if (bodyEnd == std::string::npos) bodyEnd = text.size();
  return text.substr(0, bodyStart) + body + "\n" + text.substr(bodyEnd);
}

std::string withComment(const std::string& text, const std::string& comment) {
  // The version line and its empty line, then (as saveWeights writes) two line feeds.
  const std::size_t versionEnd = text.find("\n\n");
  if (versionEnd == std::string::npos || comment.empty()) return text;
  return text.substr(0, versionEnd + 2) + comment + text.substr(versionEnd + 2);
}

void setInputTaps(const Network& network, int taps) {
  ScratchWeightFile scratch;
  std::string text = scratch.save(network);
  const WeightFileText file = parseWeightFileText("", text);
  const WeightSection& input = requireSection(file, "inputAxon", "LaguarreAxon");
  // inputAxon: taps; rows columns; active flag; count and mu; count and the memory values.
  const std::optional<double> rows = wordValue(input, 1);
  const std::optional<double> columns = wordValue(input, 2);
  const std::optional<double> muCount = wordValue(input, 4);
  if (!rows || !columns || !muCount) throw CliError("the network's input section is unreadable");
  const auto channels = static_cast<long long>(*rows * *columns);
  const auto muEnd = 5 + static_cast<std::size_t>(*muCount);
  const std::string inputBody = std::to_string(taps) + "\n" + joinWords(input.words, 1, 3) + "\n" +
                                joinWords(input.words, 3, 4) + "\n" +
                                joinWords(input.words, 4, muEnd) + "\n" +
                                zeroBlock(channels * taps);
  const std::optional<double> hiddenWeights =
      wordValue(requireSection(file, "hidden1Synapse", "FullSynapse"), 0);
  const std::optional<double> currentTaps = wordValue(input, 0);
  if (!hiddenWeights || !currentTaps) throw CliError("the network's weight file is unreadable");
  // The first weight layer has 44 * taps columns for each hidden element.
  const auto hidden =
      static_cast<long long>(*hiddenWeights) / (channels * static_cast<long long>(*currentTaps));
  const std::string weights = zeroBlock(channels * taps * hidden);
  text = withSectionBody(text, "inputAxon", "LaguarreAxon", inputBody);
  text = withSectionBody(text, "hidden1Synapse", "FullSynapse", weights);
  text = withSectionBody(text, "hidden1SynapseBackprop", "BackFullSynapse", weights);
  text = withSectionBody(text, "hidden1SynapseBackpropGradient", "Momentum", weights);
  scratch.load(network, text);
  check(randomizeWeights(network.handle()), "randomizeWeights");
}

void setMemoryParameters(const Network& network, const std::vector<double>& memory) {
  ScratchWeightFile scratch;
  const std::string text = scratch.save(network);
  const WeightFileText file = parseWeightFileText("", text);
  const WeightSection& input = requireSection(file, "inputAxon", "LaguarreAxon");
  const std::optional<double> muCount = wordValue(input, 4);
  if (!muCount || static_cast<std::size_t>(*muCount) != memory.size()) {
    throw CliError("the network's input memory does not have " + std::to_string(memory.size()) +
                   " parameters");
  }
  std::string body = joinWords(input.words, 0, 1) + "\n" + joinWords(input.words, 1, 3) + "\n" +
                     joinWords(input.words, 3, 4) + "\n" + std::to_string(memory.size());
  for (const double mu : memory) body += " " + formatNumber(mu);
  body += "\n" + joinWords(input.words, 5 + memory.size(), input.words.size()) + "\n";
  scratch.load(network, withSectionBody(text, "inputAxon", "LaguarreAxon", body));
}

void saveWithComment(const Network& network, const std::string& path, const std::string& comment) {
  if (comment.empty()) {
    network.save(path);
    return;
  }
  ScratchWeightFile scratch;
  const std::string text = withComment(scratch.save(network), comment);
  AtomicFile file(path);
  std::fputs(text.c_str(), file.stream());
  file.commit();
}

std::vector<double> readMemoryParameters(const std::string& value, int inputCount) {
  const std::string what = "--memory " + value;
  char* end = nullptr;
  const double single = std::strtod(value.c_str(), &end);
  std::vector<double> memory;
  if (!value.empty() && end == value.c_str() + value.size()) {
    memory.assign(static_cast<std::size_t>(inputCount), single);
  } else {
    std::istringstream lines(readTextFile(value));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      for (char& c : line) {
        if (c == ',' || c == ';') c = ' ';
      }
      std::istringstream words(line);
      std::string word;
      while (words >> word) {
        const double mu = std::strtod(word.c_str(), &end);
        if (end != word.c_str() + word.size()) {
          throw CliError(value + ": '" + word + "' is not a number", kExitUsage);
        }
        memory.push_back(mu);
      }
    }
    if (memory.size() != static_cast<std::size_t>(inputCount)) {
      throw CliError(value + ": holds " + std::to_string(memory.size()) +
                         " memory parameters; expected one for each of the " +
                         std::to_string(inputCount) + " inputs",
                     kExitUsage);
    }
  }
  for (std::size_t i = 0; i < memory.size(); ++i) {
    if (!(std::fabs(memory[i]) < 1.0)) {
      throw CliError(what + ": memory parameter " + std::to_string(i + 1) + " is " +
                         formatNumber(memory[i]) + "; each must lie above -1 and below 1",
                     kExitUsage);
    }
  }
  return memory;
}

}  // namespace vesk::tools
