// The subcommands of the vesk program. Each add function declares its options on the parent
// application and returns the action that main runs when that subcommand was chosen; an action
// returns the exit status or throws CliError.
#ifndef VESK_TOOLS_COMMANDS_H
#define VESK_TOOLS_COMMANDS_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "Csv.h"

namespace vesk::tools {

using Action = std::function<int()>;

Action addTrainCommand(CLI::App& parent);
Action addPredictCommand(CLI::App& parent);
Action addSensitivityCommand(CLI::App& parent);
Action addInvertCommand(CLI::App& parent);
Action addInfoCommand(CLI::App& parent);

// Exemplars of a CSV file split into the network's blocks: inputs (rows x inputCount) and, when
// the file has the extra column, desired values (rows x 1).
struct Exemplars {
  CsvTable table;
  std::vector<double> inputs;
  std::vector<double> desired;
  bool hasDesired = false;

  int32_t rows() const { return static_cast<int32_t>(table.rows()); }
};

enum class DesiredColumn { required, optional };

Exemplars readExemplars(const std::string& path, int inputCount, DesiredColumn desired);

// The network's input count as the library reports it.
int libraryInputCount();

}  // namespace vesk::tools

#endif
