// Shared helpers for the network tests: handles that clean up after themselves, the network
// object behind a handle, deterministic data blocks and scratch files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/Control.h"
#include "kernels/LaneWidth.h"
#include "learning/CGGlobals.h"
#include "learning/LearningGlobals.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"
#include "numerics/Elementary.h"
#include "vesk/vesk.h"

namespace vesk::fixtures {

// The width of an input row.
constexpr int kInputs = 44;

class Handle {
 public:
  explicit Handle(int32_t kind) { createNetwork(&handle_, kind); }
  ~Handle() {
    if (handle_) destroyNetwork(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  operator VeskHandle() const { return handle_; }

 private:
  VeskHandle handle_ = nullptr;
};

// The network object behind a handle, of either kind.
inline VeskRecallNetwork& object(VeskHandle handle) {
  return *reinterpret_cast<VeskRecallNetwork*>(handle);
}
// The learning network behind a handle of kind 1.
inline VeskLearningNetwork& learning(VeskHandle handle) {
  return *reinterpret_cast<VeskLearningNetwork*>(handle);
}

// The second-order state a control owns, or null when it owns none of that method.
inline LMGlobals* lmState(StaticControl& control) {
  return dynamic_cast<LMGlobals*>(control.secondOrderState.get());
}
inline CGGlobals* cgState(StaticControl& control) {
  return dynamic_cast<CGGlobals*>(control.secondOrderState.get());
}

// The same fresh network every time for a seed, without normalization.
inline void freshNetwork(VeskHandle net, uint32_t seed) {
  seedRandom(net, seed);
  resetNetwork(net);
  removeInputNormalization(net);
  removeOutputNormalization(net);
}

// sin t to about 1e-6, from IEEE arithmetic alone: the data of the pinned tests must not come
// from the platform's sine, which glibc chooses by processor.
inline double wave(double t) {
  const double turn = 6.283185307179586;
  const double u = t - std::nearbyint(t / turn) * turn;  // in [-pi, pi]
  const double u2 = u * u;
  double p = -1.0 / 1307674368000.0;  // -1/15!
  for (int n = 13; n >= 3; n -= 2) {
    double factorial = 1.0;
    for (int k = 2; k <= n; ++k) factorial *= k;
    p = p * u2 + ((n / 2) % 2 ? -1.0 : 1.0) / factorial;
  }
  return u + u * u2 * p;
}

// Rows of 44 inputs from a fixed formula, and a smooth desired value of them.
struct DataBlock {
  DataBlock(int rowCount, double phase)
      : rows(rowCount),
        inputs(static_cast<std::size_t>(rowCount) * kInputs),
        desired(static_cast<std::size_t>(rowCount)) {
    for (int r = 0; r < rowCount; ++r) {
      double target = 0.0;
      for (int i = 0; i < kInputs; ++i) {
        const double v =
            wave(0.71 * r + 1.37 * i + phase) + 0.3 * wave(0.13 * r * (i % 5) + 1.5707963267948966);
        inputs[static_cast<std::size_t>(r) * kInputs + i] = v;
        if (i < 6) target += (i % 2 ? 0.5 : -0.35) * v;
      }
      desired[static_cast<std::size_t>(r)] = elementary::tanh(target) + 2.0;
    }
  }
  int rows;
  std::vector<double> inputs;
  std::vector<double> desired;
};

// A fixed pseudo-random block of n exemplars of 44 inputs, independent of the library's
// generator.
inline std::vector<double> exemplarBlock(int n, double phase) {
  std::vector<double> block(static_cast<std::size_t>(n) * kInputs);
  for (int r = 0; r < n; ++r) {
    for (int i = 0; i < kInputs; ++i) {
      block[static_cast<std::size_t>(r) * kInputs + i] = wave(0.37 * r + 0.11 * i + phase);
    }
  }
  return block;
}

// The text of a good file with the first occurrence of from replaced by to: one malformed case.
// A from that the text does not hold fails the test.
inline std::string replacedIn(const std::string& text, const std::string& from,
                              const std::string& to) {
  std::string copy = text;
  const std::size_t at = copy.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return copy;
  return copy.replace(at, from.size(), to);
}

// A scratch directory removed at the end of the test.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("vesk-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::vector<double> responses(VeskHandle handle, const DataBlock& data) {
  std::vector<double> out(static_cast<std::size_t>(data.rows));
  getResponse(handle, data.rows, data.inputs.data(), out.data());
  return out;
}

// The kernels' lane width chosen for a scope, the width before it restored after it.
class LaneWidthScope {
 public:
  explicit LaneWidthScope(bool wide) : before_(wideLanes()), holds_(chooseWideLanes(wide)) {}
  ~LaneWidthScope() { chooseWideLanes(before_); }
  LaneWidthScope(const LaneWidthScope&) = delete;
  LaneWidthScope& operator=(const LaneWidthScope&) = delete;
  bool holds() const { return holds_; }

 private:
  bool before_;
  bool holds_;
};

// The lane widths this processor runs: two everywhere, four where it has AVX2.
inline std::vector<bool> laneWidths() {
  return wideLanesAvailable() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

}  // namespace vesk::fixtures
