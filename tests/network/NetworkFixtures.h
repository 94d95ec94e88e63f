// Shared helpers for the network tests: handles that clean up after themselves, deterministic
// data blocks and scratch files.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vesk/vesk.h"

namespace vesk::fixtures {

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

// Rows of 44 inputs from a fixed formula, and a smooth desired value of them.
struct DataBlock {
  DataBlock(int rowCount, double phase)
      : rows(rowCount),
        inputs(static_cast<std::size_t>(rowCount) * kInputs),
        desired(static_cast<std::size_t>(rowCount)) {
    for (int r = 0; r < rowCount; ++r) {
      double target = 0.0;
      for (int i = 0; i < kInputs; ++i) {
        const double v = std::sin(0.71 * r + 1.37 * i + phase) + 0.3 * std::cos(0.13 * r * (i % 5));
        inputs[static_cast<std::size_t>(r) * kInputs + i] = v;
        if (i < 6) target += (i % 2 ? 0.5 : -0.35) * v;
      }
      desired[static_cast<std::size_t>(r)] = std::tanh(target) + 2.0;
    }
  }
  int rows;
  std::vector<double> inputs;
  std::vector<double> desired;
};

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

}  // namespace vesk::fixtures
