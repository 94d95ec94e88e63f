/*
 * Makes reproducible benchmark inputs and moves network weights between memory and weight-file
 * text. drawWeights passes its numbers through their decimal form, so the weights in memory match
 * what a reader gets from the text weightFileText builds. readWeights goes the other way: it finds
 * each forward section by its header line, skips the few numbers ahead of the block and reads the
 * block. Header strings and the count of leading numbers must therefore agree between the two.
 */
#include "BenchData.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vesk::bench {

namespace {

// One real as the weight file writes it, and the value that text reads back as.
std::string real(double value) {
  // The longest finite result is 25 characters, for example -1.2345678901234567e-308 and the
  // closing space, so it fits.
  char text[40];
  std::snprintf(text, sizeof text, "%22.16e ", value);
  return text;
}

double throughText(double value) { return std::strtod(real(value).c_str(), nullptr); }

// A block of count values: the count, the values, the end of the line.
std::string valueLine(const std::vector<double>& values) {
  std::string line = std::to_string(values.size()) + " ";
  for (double v : values) line += real(v);
  return line + "\n";
}

std::string zeroLine(std::size_t count) { return valueLine(std::vector<double>(count, 0.0)); }

// Reads whitespace-separated numbers from a section of a weight file.
class SectionScanner {
 public:
  // The header must match from the # to the end of its line; the 2 added to its length steps over
  // the # and the newline.
  SectionScanner(const std::string& text, const std::string& header) : text_(text) {
    at_ = text.find("#" + header + "\n");
    if (at_ == std::string::npos) throw std::runtime_error("no section " + header);
    at_ += header.size() + 2;
  }
  // strtod skips blanks and newlines, so line layout is irrelevant. An unmoved end means no number
  // was there, for instance at the # of the next section, and throws.
  double number() {
    char* end = nullptr;
    const double value = std::strtod(text_.c_str() + at_, &end);
    if (end == text_.c_str() + at_) throw std::runtime_error("unreadable number");
    at_ = static_cast<std::size_t>(end - text_.c_str());
    return value;
  }
  std::vector<double> block() {
    const int count = static_cast<int>(number());
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double& v : values) v = number();
    return values;
  }

 private:
  // Held by reference: the text must outlive the scanner.
  const std::string& text_;
  std::size_t at_;
};

}  // namespace

DataSet::DataSet(int rowCount)
    : rows(rowCount),
      inputs(static_cast<std::size_t>(rowCount) * kInputs),
      desired(static_cast<std::size_t>(rowCount)) {
  std::mt19937_64 generator(20000);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (double& v : inputs) v = uniform(generator);
  for (int r = 0; r < rowCount; ++r) {
    const double* x = &inputs[static_cast<std::size_t>(r) * kInputs];
    // The varying terms are bounded by 1, 0.5 and 0.2, so the value stays within 3.0 plus or minus
    // 1.7.
    desired[static_cast<std::size_t>(r)] =
        std::sin(1.3 * x[0] - 0.7 * x[1]) + 0.5 * std::tanh(x[2] * x[3]) + 0.2 * x[4] + 3.0;
  }
}

// The order of the draws is part of the result: moving or adding one shifts the values drawn after
// it.
NetworkWeights drawWeights(int taps) {
  NetworkWeights weights;
  weights.taps = taps;
  std::mt19937_64 generator(1000 + static_cast<unsigned>(taps));
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int columns = kInputs * taps;
  // A hidden sum has 44 * taps terms, so dividing by the root of taps keeps its spread comparable:
  // 0.3 at 1 tap, about 0.106 at 8.
  const double range = 0.3 / std::sqrt(static_cast<double>(taps));
  // Magnitudes up to 0.6 keep 1 - mu * mu at about 0.64 or more, so its square root is real and
  // well away from zero.
  for (int i = 0; i < kInputs; ++i) weights.mu.push_back(throughText(0.6 * uniform(generator)));
  for (int k = 0; k < kHidden * columns; ++k)
    weights.w1.push_back(throughText(range * uniform(generator)));
  for (int j = 0; j < kHidden; ++j) weights.b1.push_back(throughText(0.5 * uniform(generator)));
  for (int j = 0; j < kHidden; ++j) weights.w2.push_back(throughText(uniform(generator)));
  weights.b2 = throughText(0.5 * uniform(generator));
  return weights;
}

std::string weightFileText(const NetworkWeights& w) {
  const std::size_t columns = static_cast<std::size_t>(kInputs) * w.taps;
  std::string text = "#VeskWeightFileVersion 243;\n\n// benchmark network\n\n";
  // The 44 here and the 5 of hidden1Axon are literal text and must follow kInputs and kHidden.
  text += "#inputAxon LaguarreAxon\n" + std::to_string(w.taps) + "\n44 1\n1\n" + valueLine(w.mu) +
          zeroLine(columns) + "\n";
  text += "#hidden1Synapse FullSynapse\n" + valueLine(w.w1) + "\n";
  text += "#hidden1Axon TanhAxon\n5 1\n1\n" + valueLine(w.b1) + "\n";
  text += "#outputSynapse FullSynapse\n" + valueLine(w.w2) + "\n";
  text += "#outputAxon BiasAxon\n1 1\n1\n" + valueLine({w.b2}) + "\n";
  text += "#control DynamicControl\n0\n" + real(1e9) + "\n0\n0\n0\n\n";
  text += "#inputAxonBackpropGradient Momentum\n" + zeroLine(kInputs) + "\n";
  text += "#hidden1SynapseBackprop BackFullSynapse\n" + zeroLine(w.w1.size()) + "\n";
  text += "#hidden1SynapseBackpropGradient Momentum\n" + zeroLine(w.w1.size()) + "\n";
  text += "#hidden1AxonBackpropGradient Momentum\n" + zeroLine(kHidden) + "\n";
  text += "#outputSynapseBackprop BackFullSynapse\n" + zeroLine(kHidden) + "\n";
  text += "#outputSynapseBackpropGradient Momentum\n" + zeroLine(kHidden) + "\n";
  text += "#outputAxonBackpropGradient Momentum\n" + zeroLine(1) + "\n";
  text += "#criterion L2Criterion\n1 1\n1\n0 \n\n";
  return text;
}

// Each scanner searches from the start of the text, so the order of the sections does not matter.
NetworkWeights readWeights(const std::string& text) {
  NetworkWeights w;
  SectionScanner input(text, "inputAxon LaguarreAxon");
  w.taps = static_cast<int>(input.number());
  for (int k = 0; k < 3; ++k) input.number();  // rows, columns, active
  w.mu = input.block();
  w.w1 = SectionScanner(text, "hidden1Synapse FullSynapse").block();
  SectionScanner hidden(text, "hidden1Axon TanhAxon");
  for (int k = 0; k < 3; ++k) hidden.number();
  w.b1 = hidden.block();
  w.w2 = SectionScanner(text, "outputSynapse FullSynapse").block();
  SectionScanner output(text, "outputAxon BiasAxon");
  for (int k = 0; k < 3; ++k) output.number();
  w.b2 = output.block().at(0);
  return w;
}

// A path that cannot be opened yields an empty string, in which readWeights finds no section and
// throws.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vesk::bench
