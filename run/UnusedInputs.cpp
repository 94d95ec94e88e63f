/*
 * Turns training rows into input scales and offsets and puts them into a network's weight-file
 * text, with unused inputs held at 0. coefficientsHoldingUnused makes one pair per column, and
 * withInputCoefficients writes those pairs, in column order, as the body of the inputFile section.
 * Neither keeps state between calls.
 */
#include "UnusedInputs.h"

#include <algorithm>
#include <cstdio>

#include "InputMemoryText.h"

namespace vesk::run {

std::vector<InputCoefficients> coefficientsHoldingUnused(const double* inputs, int32_t rows,
                                                         int width,
                                                         const std::vector<int32_t>& unused,
                                                         double low, double high) {
  std::vector<InputCoefficients> pairs(static_cast<std::size_t>(width), {0.0, 0.0});
  const auto columns = static_cast<std::size_t>(width);
  for (std::size_t c = 0; c < columns; ++c) {
    if (std::find(unused.begin(), unused.end(), static_cast<int32_t>(c)) != unused.end()) continue;
    // As the library scans a channel: both ends start at row 0, then strict tests, the second
    // only when the first failed.
    double minimum = inputs[c];
    // Row 0 is read before the loop, so rows must be at least 1 unless every column is unused.
    double maximum = inputs[c];
    for (std::size_t r = 1; r < static_cast<std::size_t>(rows); ++r) {
      const double value = inputs[r * columns + c];
      if (value < minimum) {
        minimum = value;
      } else if (value > maximum) {
        maximum = value;
      }
    }
    if (minimum - maximum == 0.0) {
      // A constant channel lands on high: value 3 with high 0.9 gets offset -2.1.
      pairs[c] = {1.0, high - maximum};
    } else {
      const double scale = (high - low) / (maximum - minimum);
      // For a channel from 0 to 10 and the range -0.9 to 0.9, scale is 0.18 and offset -0.9.
      pairs[c] = {scale, high - scale * maximum};
    }
  }
  return pairs;
}

std::optional<std::string> withInputCoefficients(const std::string& text,
                                                 const std::vector<InputCoefficients>& pairs) {
  // "%.17g" gives every coefficient back bit for bit; the library reads any decimal double.
  std::string body = std::to_string(pairs.size()) + "\n";
  char number[64];
  for (const InputCoefficients& pair : pairs) {
    // Two values of at most 24 characters, a space, a newline and the NUL take 51 of the 64 bytes.
    std::snprintf(number, sizeof number, "%.17g %.17g\n", pair.scale, pair.offset);
    body += number;
  }
  body += "0";
  if (text.find("#inputFile File\n") == std::string::npos) {
    return text + "#inputFile File\n" + body + "\n";
  }
  return withSectionBody(text, "inputFile", "File", body);
}

}  // namespace vesk::run
