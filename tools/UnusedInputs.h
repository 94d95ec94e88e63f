// Inputs that carry no data. vesk exemplars --lags N fills the inputs beyond the N lags with
// columns named unused1, unused2, ... that hold 0, and vesk train hands them to the run library,
// which holds each at 0 after normalization (run/UnusedInputs.h): input scale and offset 0. The
// coefficients go into the weight file, so predict and sensitivity hold the input at 0 too, and
// vesk info can tell which inputs carry data.
#ifndef VESK_TOOLS_UNUSEDINPUTS_H
#define VESK_TOOLS_UNUSEDINPUTS_H

#include <string>
#include <vector>

#include "Csv.h"
#include "WeightFileText.h"

namespace vesk::tools {

// "unused" and k (from 1), the header name of the k-th unused input.
std::string unusedInputName(int k);
bool isUnusedInputName(const std::string& name);

// The inputs (counted from 0) that the table's header names unused.
std::vector<int> unusedInputs(const CsvTable& table, int inputCount);

// Throws CliError naming the file's line when an unused input is not 0 in a row of the block
// (rows x inputCount values, row r of the block on table line lineNumbers[r]).
void requireUnusedInputsZero(const CsvTable& table, const std::vector<double>& inputs,
                             int inputCount, const std::vector<int>& unused);

// The inputs (counted from 0) that a weight file holds at 0: input scale exactly 0, which the
// library's own computation never gives.
std::vector<int> inputsHeldAtZero(const WeightFileText& file);

// "1-12, 15" for the inputs 0..11 and 14.
std::string inputList(const std::vector<int>& inputs);

}  // namespace vesk::tools

#endif
