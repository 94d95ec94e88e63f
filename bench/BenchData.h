// The fixed material every benchmark runs on: a block of exemplars drawn from a fixed seed, the
// weights of a network with a chosen tap count written as a weight file the library loads, and a
// reader that takes the trained weights back out of a saved file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::bench {

constexpr int kInputs = 44;  // input channels
constexpr int kHidden = 5;   // hidden tanh elements

// rows x 44 inputs, uniform in [-1, 1] from a fixed seed, and one desired value per row: a smooth
// function of a few of them.
struct DataSet {
  explicit DataSet(int rowCount);
  int rows;
  std::vector<double> inputs;
  std::vector<double> desired;
};

// The forward chain's parameters as a weight file carries them.
struct NetworkWeights {
  int taps = 1;
  std::vector<double> mu;  // one Laguerre parameter per channel
  std::vector<double> w1;  // w1[j * 44 * taps + i]: from tap value i to hidden element j
  std::vector<double> b1;  // hidden biases
  std::vector<double> w2;  // w2[j]: from hidden element j to the output
  double b2 = 0.0;         // output bias
};

// Parameters drawn from a fixed seed for the given tap count, non-zero memory parameters
// included; every value is the one its file text reads back as.
NetworkWeights drawWeights(int taps);

// The complete weight file of a learning network with these parameters, zero memory, zero
// gradients and zero velocities (a recall network reads the forward sections of it).
std::string weightFileText(const NetworkWeights& weights);

// The forward chain's parameters from a weight file's text.
NetworkWeights readWeights(const std::string& text);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace vesk::bench
