// Sixteen threads, each with its own handles and its own seed, train, recall, measure
// sensitivities, save and load at the same time. Every thread's results must be bit for bit those
// of a serial run of the same seeds: distinct handles share nothing, and the random generator's
// state belongs to the calling thread. Built with ThreadSanitizer in CI, this also proves the
// absence of data races between handles.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vesk/vesk.h"

namespace {

constexpr int kThreads = 16;
constexpr int kInputs = 44;
constexpr int kRows = 60;
constexpr int kEpochs = 30;

struct Outcome {
  std::vector<double> outputs, costs, crossValidationCosts, sensitivity, reloadedOutputs, found;
  std::string savedText;
  std::vector<int32_t> codes;
};

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything one thread does, on handles of its own; the data depend on the seed.
Outcome work(uint32_t seed, const std::string& path) {
  Outcome outcome;
  std::vector<double> inputs(kRows * kInputs), desired(kRows);
  for (int r = 0; r < kRows; ++r) {
    double target = 0.0;
    for (int i = 0; i < kInputs; ++i) {
      const double v = std::sin(0.1 * seed + 0.37 * r + 0.91 * i);
      inputs[r * kInputs + i] = v;
      if (i < 5) target += 0.2 * v;
    }
    desired[r] = std::tanh(target);
  }
  std::vector<int32_t>& codes = outcome.codes;

  VeskHandle learner = nullptr;
  codes.push_back(createNetwork(&learner, VESK_KIND_LEARNING));
  codes.push_back(seedRandom(learner, seed));
  codes.push_back(resetNetwork(learner));
  codes.push_back(setCrossValidationEnabled(learner, 1));
  codes.push_back(setBestWeightsPathName(learner, (path + ".best").c_str()));
  codes.push_back(setSaveBestWeightsEnabled(learner, 1));
  codes.push_back(train(learner, kEpochs, kRows, inputs.data(), desired.data(), kRows / 2,
                        inputs.data(), desired.data()));
  int32_t epochs = 0;
  codes.push_back(getNumberOfEpochsTrained(learner, &epochs));
  outcome.costs.resize(static_cast<std::size_t>(epochs));
  outcome.crossValidationCosts.resize(static_cast<std::size_t>(epochs));
  codes.push_back(getCostData(learner, outcome.costs.data()));
  codes.push_back(getCrossValidationCostData(learner, outcome.crossValidationCosts.data()));
  outcome.outputs.resize(kRows);
  codes.push_back(getResponse(learner, kRows, inputs.data(), outcome.outputs.data()));
  outcome.sensitivity.resize(kInputs);
  double* matrix = outcome.sensitivity.data();
  codes.push_back(getSensitivity(learner, 4, inputs.data(), &matrix, 0.01));
  outcome.found.resize(kInputs);
  codes.push_back(getInput(learner, inputs.data(), desired.data(), 1e-3, outcome.found.data()));
  codes.push_back(saveWeights(learner, path.c_str()));
  codes.push_back(destroyNetwork(learner));
  outcome.savedText = contentOf(path);

  // The saved file in a recall network and in a fresh learning network computes the same.
  outcome.reloadedOutputs.resize(2 * kRows);
  for (const int32_t kind : {VESK_KIND_RECALL, VESK_KIND_LEARNING}) {
    VeskHandle reader = nullptr;
    codes.push_back(createNetwork(&reader, kind));
    codes.push_back(loadWeights(reader, path.c_str()));
    codes.push_back(
        getResponse(reader, kRows, inputs.data(),
                    outcome.reloadedOutputs.data() + (kind == VESK_KIND_RECALL ? 0 : kRows)));
    codes.push_back(destroyNetwork(reader));
  }
  return outcome;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path directory =
      fs::temp_directory_path() / ("vesk-threads-" + std::to_string(::getpid()));
  fs::create_directories(directory);
  const auto pathFor = [&](const char* run, int t) {
    return (directory / (std::string(run) + "-" + std::to_string(t) + ".wts")).string();
  };

  std::vector<Outcome> serial(kThreads), concurrent(kThreads);
  for (int t = 0; t < kThreads; ++t) serial[t] = work(1000u + 17u * t, pathFor("serial", t));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { concurrent[t] = work(1000u + 17u * t, pathFor("threads", t)); });
  }
  for (std::thread& thread : threads) thread.join();
  fs::remove_all(directory);

  int failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    const Outcome& a = serial[t];
    const Outcome& b = concurrent[t];
    const struct {
      const char* name;
      bool same;
    } checks[] = {
        {"result codes", a.codes == b.codes},
        {"outputs", sameBits(a.outputs, b.outputs)},
        {"training costs", sameBits(a.costs, b.costs)},
        {"cross-validation costs", sameBits(a.crossValidationCosts, b.crossValidationCosts)},
        {"sensitivities", sameBits(a.sensitivity, b.sensitivity)},
        {"input search", sameBits(a.found, b.found)},
        {"saved file", a.savedText == b.savedText && !a.savedText.empty()},
        {"reloaded outputs", sameBits(a.reloadedOutputs, b.reloadedOutputs)},
    };
    for (const auto& check : checks) {
      if (check.same) continue;
      std::fprintf(stderr, "thread %d: %s differ from the serial run\n", t, check.name);
      ++failures;
    }
    for (int32_t code : a.codes) {
      if (code != VESK_OK) {
        std::fprintf(stderr, "thread %d: a call answered %d\n", t, code);
        ++failures;
        break;
      }
    }
    // A recall network and a learning network loaded from the same file compute the same.
    if (!sameBits({a.reloadedOutputs.begin(), a.reloadedOutputs.begin() + kRows},
                  {a.reloadedOutputs.begin() + kRows, a.reloadedOutputs.end()})) {
      std::fprintf(stderr, "thread %d: the two kinds disagree on the saved file\n", t);
      ++failures;
    }
  }
  // Different seeds must give different networks, or the comparison above proves little.
  if (serial[0].savedText == serial[1].savedText) {
    std::fprintf(stderr, "two seeds gave the same network\n");
    ++failures;
  }
  if (failures != 0) return 1;
  std::printf("%d threads matched their serial runs\n", kThreads);
  return 0;
}
