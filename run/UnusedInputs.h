// Inputs that carry no data. vesk exemplars --lags N fills the inputs beyond the N lags with
// columns of zeros (unused1, unused2, ...), and a run given them holds each at 0 after
// normalization: its input scale and offset are 0, so whatever the column holds it adds nothing
// to the hidden layer, the weights from it get no gradient and never change, and it can neither
// move the output nor make training diverge. The coefficients travel in the weight file, so
// every later recall holds the input at 0 too.
#ifndef VESK_RUN_UNUSEDINPUTS_H
#define VESK_RUN_UNUSEDINPUTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::run {

// One channel's normalization: normalized = raw * scale + offset.
struct InputCoefficients {
  double scale;
  double offset;
};

// The input coefficients the library would compute for the range low..high, one range per
// channel (the channel's minimum to low and maximum to high; a constant channel scale 1 and
// offset high - value), with every unused input at scale 0 and offset 0. inputs: rows x width.
std::vector<InputCoefficients> coefficientsHoldingUnused(const double* inputs, int32_t rows,
                                                         int width,
                                                         const std::vector<int32_t>& unused,
                                                         double low, double high);

// The text with its input normalization section replaced by the coefficients (added when it has
// none); nullopt when the text's section cannot be found again.
std::optional<std::string> withInputCoefficients(const std::string& text,
                                                 const std::vector<InputCoefficients>& pairs);

}  // namespace vesk::run

#endif
