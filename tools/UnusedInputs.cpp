/*
 * Links the unused-input naming rule to its two traces: column names in a CSV header and zero
 * scales in a weight file. The indices unusedInputs collects are in the form
 * requireUnusedInputsZero takes for its row check. Indices count from 0 in the code but from 1 in
 * error messages and in the text inputList builds.
 */
#include "UnusedInputs.h"

#include <algorithm>
#include <cctype>

#include "CliError.h"

namespace vesk::tools {

namespace {

constexpr char kUnusedPrefix[] = "unused";

}  // namespace

std::string unusedInputName(int k) { return kUnusedPrefix + std::to_string(k); }

bool isUnusedInputName(const std::string& name) {
  const std::size_t prefix = sizeof kUnusedPrefix - 1;
  // At least one digit must follow the prefix: "unused12" passes, while "unused" alone and
  // "unused1a" do not.
  if (name.size() <= prefix || name.compare(0, prefix, kUnusedPrefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<int> unusedInputs(const CsvTable& table, int inputCount) {
  std::vector<int> unused;
  for (int c = 0; c < inputCount; ++c) {
    if (isUnusedInputName(table.columnName(static_cast<std::size_t>(c)))) unused.push_back(c);
  }
  return unused;
}

void requireUnusedInputsZero(const CsvTable& table, const std::vector<double>& inputs,
                             int inputCount, const std::vector<int>& unused) {
  const auto width = static_cast<std::size_t>(inputCount);
  const std::size_t rows = inputs.size() / width;
  for (std::size_t r = 0; r < rows; ++r) {
    for (const int c : unused) {
      // Rows lie one after another: with 44 inputs, row 2 and column 3 give element 91.
      const double value = inputs[r * width + static_cast<std::size_t>(c)];
      // NaN compares unequal to 0, so it is refused too; -0.0 passes.
      if (value == 0.0) continue;
      const std::string name = table.columnName(static_cast<std::size_t>(c));
      throw CliError(table.path + ":" + std::to_string(table.lineNumbers[r]) + ": input " +
                     std::to_string(c + 1) + (name.empty() ? "" : " (" + name + ")") + " is " +
                     formatNumber(value) +
                     "; an unused input (a column named unused1, unused2, ...) carries no data "
                     "and must hold 0");
    }
  }
}

std::vector<int> inputsHeldAtZero(const WeightFileText& file) {
  std::vector<int> held;
  // A missing or incomplete section gives no pairs, so the result is then empty, just as when no
  // input is held.
  const std::vector<NormalizationPair> pairs = normalizationPairs(file, "inputFile");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].scale == 0.0) held.push_back(static_cast<int>(i));
  }
  return held;
}

std::string inputList(const std::vector<int>& inputs) {
  std::string text;
  for (std::size_t i = 0; i < inputs.size();) {
    // Grows j to the end of a run of consecutive indices, which needs ascending input: 0, 1, 2, 14
    // becomes "1-3, 15".
    std::size_t j = i;
    while (j + 1 < inputs.size() && inputs[j + 1] == inputs[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(inputs[i] + 1);
    if (j > i) text += "-" + std::to_string(inputs[j] + 1);
    i = j + 1;
  }
  return text;
}

}  // namespace vesk::tools
