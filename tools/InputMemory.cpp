/*
 * Turns the argument of --memory into one memory parameter for each input. The argument is first
 * tried as a single number, which is repeated for all inputs; otherwise it names a text file whose
 * count of numbers must match. Both routes end in the same range check, so a returned vector has
 * one value per input, each strictly between -1 and 1.
 */
#include "InputMemory.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "CliError.h"
#include "Csv.h"
#include "Files.h"

namespace vesk::tools {

std::vector<double> readMemoryParameters(const std::string& value, int inputCount) {
  const std::string what = "--memory " + value;
  char* end = nullptr;
  const double single = std::strtod(value.c_str(), &end);
  std::vector<double> memory;
  // The number must use up the whole argument: "0.5" fills all inputs, while "0.5,0.2" stops at
  // the comma and is taken as a file name.
  if (!value.empty() && end == value.c_str() + value.size()) {
    memory.assign(static_cast<std::size_t>(inputCount), single);
  } else {
    std::istringstream lines(readTextFile(value));
    std::string line;
    while (std::getline(lines, line)) {
      // Counting the carriage return as blank lets empty lines with CRLF ends be skipped.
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
    // Negating the comparison also rejects NaN, which strtod accepts as a number.
    if (!(std::fabs(memory[i]) < 1.0)) {
      throw CliError(what + ": memory parameter " + std::to_string(i + 1) + " is " +
                         formatNumber(memory[i]) + "; each must lie above -1 and below 1",
                     kExitUsage);
    }
  }
  return memory;
}

}  // namespace vesk::tools
