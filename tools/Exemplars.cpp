/*
 * Loads a table of exemplars and splits it into the flat input and desired arrays, with the
 * network's size asked from the library itself. Whether desired values exist is read off the width
 * of the table.
 */
#include "CliError.h"
#include "Commands.h"
#include "Network.h"

namespace vesk::tools {

NetworkSize librarySize() {
  Network network(VESK_KIND_RECALL);
  int32_t inputs = 0;
  int32_t outputs = 0;
  check(getInputOutputInfo(network.handle(), &inputs, &outputs), "getInputOutputInfo");
  return {inputs, outputs};
}

Exemplars readExemplars(const std::string& path, int inputCount, DesiredColumn desired) {
  const std::string inputsOnly = std::to_string(inputCount) + " inputs";
  const std::string withDesired = inputsOnly + " and the desired value";
  std::vector<RowShape> shapes;
  if (desired == DesiredColumn::optional) {
    // The shapes hold bare pointers into the two strings above, which must stay alive and
    // unchanged until readCsv returns.
    shapes.push_back({static_cast<std::size_t>(inputCount), inputsOnly.c_str()});
  }
  shapes.push_back({static_cast<std::size_t>(inputCount) + 1, withDesired.c_str()});

  Exemplars exemplars;
  exemplars.table = readCsv(path, shapes);
  const CsvTable& table = exemplars.table;
  exemplars.hasDesired = table.columns == static_cast<std::size_t>(inputCount) + 1;
  // Dividing avoids an overflowing product: with 44 inputs the limit is 2147483647 / 45 = 47721858
  // rows.
  if (table.rows() > static_cast<std::size_t>(INT32_MAX / (inputCount + 1))) {
    throw CliError(path + ": too many rows for one call of the library");
  }
  exemplars.inputs.reserve(table.rows() * static_cast<std::size_t>(inputCount));
  for (std::size_t r = 0; r < table.rows(); ++r) {
    for (int c = 0; c < inputCount; ++c) exemplars.inputs.push_back(table.at(r, c));
    if (exemplars.hasDesired) exemplars.desired.push_back(table.at(r, inputCount));
  }
  return exemplars;
}

}  // namespace vesk::tools
