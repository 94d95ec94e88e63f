// The subcommands of the vesk program: the options of each as plain data, and the function that
// runs it. main (CommandLine.cpp) fills the options from the command line with CLI11; a run
// function returns the exit status or throws CliError.
#ifndef VESK_TOOLS_COMMANDS_H
#define VESK_TOOLS_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Csv.h"

namespace vesk::tools {

struct TrainOptions {
  std::string data;
  int epochs = 0;
  bool epochsGiven = false;  // else the run's default maximum, with stopping on cross-validation
  int patience = -1;         // -1: the default for the epochs
  std::string out;
  std::string crossValidation;
  double crossValidationFraction = 0.0;
  std::string best;
  std::optional<uint32_t> seed;
  std::string init;
  bool noNormalize = false;
  std::vector<std::string> inputRange;  // empty or "auto": the range probe; else LO HI
  std::vector<double> outputRange;
  std::string costs;
  std::string plot;
  bool singleCall = false;
  int chunk = 0;
  std::string progress = "auto";
  int taps = 1;
  std::string memory;  // one parameter for every input, or a file of 44
  bool allowConstantInputs = false;
};

struct PredictOptions {
  std::string weights;
  std::string data;
  std::string out;
  std::string plot;
};

struct SensitivityOptions {
  std::string weights;
  std::string data;
  double dither = 0.1;
  std::string out;
  std::string plot;
};

struct InvertOptions {
  std::string weights;
  std::string start;
  double desired = 0.0;
  double tolerance = 1e-6;
  int row = 0;
  std::string out;
  bool strict = false;
};

struct SeriesOptions {
  std::string series;
  std::string outDir;
  std::vector<std::string> columns;
  std::string target;
  std::string time;  // empty: found by name or text; "none": no time column
  int ahead = 1;
  int lags = 0;  // inputs that carry lags; 0: all of them
  std::string crossValidation = "0.15";
  std::string test = "0.15";
  std::string changes = "auto";  // yes, no, or auto: changes when the later values leave the
                                 // training part's range
};

int runTrain(const TrainOptions& options);
int runExemplars(const SeriesOptions& options);

// How many of the inputs each of columns series gets: as even as possible, the first ones more.
std::vector<int> lagCounts(int columns, int inputCount);
int runPredict(const PredictOptions& options);
int runSensitivity(const SensitivityOptions& options);
int runInvert(const InvertOptions& options);
int runInfo(const std::string& path);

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

// The network's input and output counts as the library reports them.
struct NetworkSize {
  int inputs;
  int outputs;
};
NetworkSize librarySize();

}  // namespace vesk::tools

#endif
