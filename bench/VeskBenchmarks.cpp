// The benchmark table: the library's figures at 1 and 8 taps (taps loaded through a weight file)
// on a fixed block of 20000 exemplars, beside the two references measured in the same run, the
// hand-fused loop and FANN, and each figure's ratio to both. Before any timing the fused loop is
// checked against the library's own responses, trained weights and input search; a difference
// above 1e-12 stops the run.
//
//   scripts/bench.sh                   the whole table (five repetitions of every figure)
//   scripts/bench.sh --quick           every figure once, briefly (what CI runs)
//
// Google Benchmark's own flags (--benchmark_filter, --benchmark_min_time, ...) pass through.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchData.h"
#include "FannReference.h"
#include "FusedNetwork.h"
#include "core/ExtendedPrecision.h"
#include "vesk/vesk.h"

namespace vesk::bench {
namespace {

constexpr int kRows = 20000;                   // the block every figure runs on
constexpr int kSensitivityRows = 1000;         // exemplars per getSensitivity call
constexpr int kSearchIterations = 10000;       // getInput with a negative tolerance runs them all
constexpr int kTapCounts[] = {1, 8};           // the figures' tap counts
constexpr int kFileTapCounts[] = {1, 8, 200};  // the weight-file figures' tap counts
constexpr int kScalingRows[] = {5000, 10000, 20000};
constexpr int kScalingEpochs[] = {1, 2, 4};
constexpr int kScalingTaps = 8;
constexpr int kMomentumWeights = 5 * kInputs * 8;  // the first synapse's weights at 8 taps

// ---- Shared material. ----

class Network {
 public:
  Network(int32_t kind, const std::string& weightFile) {
    if (createNetwork(&handle_, kind) != VESK_OK) throw std::runtime_error("createNetwork");
    if (loadWeights(handle_, weightFile.c_str()) != VESK_OK) {
      throw std::runtime_error("loadWeights " + weightFile);
    }
  }
  ~Network() { destroyNetwork(handle_); }
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  operator VeskHandle() const { return handle_; }

 private:
  VeskHandle handle_ = nullptr;
};

// Where the weight-file figures write: VESK_BENCH_DIR, else a memory file system when there is
// one (the figures then measure the library rather than the disk), else the temporary directory.
std::filesystem::path scratchRoot() {
  if (const char* chosen = std::getenv("VESK_BENCH_DIR")) return chosen;
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct Material {
  Material()
      : data(kRows),
        directory(scratchRoot() / ("vesk-bench-" + std::to_string(::getpid()))),
        diskDirectory(std::filesystem::temp_directory_path() /
                      ("vesk-bench-" + std::to_string(::getpid()))),
        outputs(kRows) {
    std::filesystem::create_directories(directory);
    std::filesystem::create_directories(diskDirectory);
    for (int taps : {1, 8, 200}) {
      weights[taps] = drawWeights(taps);
      files[taps] = (directory / ("taps" + std::to_string(taps) + ".wts")).string();
      writeFile(files[taps], weightFileText(weights[taps]));
    }
  }
  ~Material() {
    std::filesystem::remove_all(directory);
    std::filesystem::remove_all(diskDirectory);
  }

  FannReference& fann(int taps) {
    auto& slot = fannNets[taps];
    if (!slot) {
      const std::vector<double> tapValues = laguerreTaps(weights[taps], data);
      slot = std::make_unique<FannReference>(kInputs * taps, kRows, tapValues, data.desired);
    }
    return *slot;
  }

  DataSet data;
  std::filesystem::path directory;
  std::filesystem::path diskDirectory;  // the temporary directory, for saves that reach a disk
  std::map<int, NetworkWeights> weights;
  std::map<int, std::string> files;
  std::map<int, std::unique_ptr<FannReference>> fannNets;
  std::vector<double> outputs;
};

Material& material() {
  static Material shared;
  return shared;
}

// ---- The check of the fused loop against the library. ----

double maxDifference(const double* a, const double* b, std::size_t n) {
  double worst = 0.0;
  for (std::size_t k = 0; k < n; ++k) worst = std::max(worst, std::fabs(a[k] - b[k]));
  return worst;
}

double maxDifference(const NetworkWeights& a, const NetworkWeights& b) {
  double worst = maxDifference(a.mu.data(), b.mu.data(), a.mu.size());
  worst = std::max(worst, maxDifference(a.w1.data(), b.w1.data(), a.w1.size()));
  worst = std::max(worst, maxDifference(a.b1.data(), b.b1.data(), a.b1.size()));
  worst = std::max(worst, maxDifference(a.w2.data(), b.w2.data(), a.w2.size()));
  return std::max(worst, std::fabs(a.b2 - b.b2));
}

bool checkFusedLoop() {
  constexpr double kTolerance = 1e-12;
  Material& m = material();
  const DataSet& data = m.data;
  bool ok = true;
  const auto report = [&](const char* what, int taps, double difference) {
    const bool good = difference <= kTolerance;
    std::printf("check: fused loop vs library, %-30s taps %d: max |difference| %.3g %s\n", what,
                taps, difference, good ? "ok" : "TOO LARGE");
    ok = ok && good;
  };
  for (int taps : kTapCounts) {
    const int rows = 2000;
    {
      Network recall(VESK_KIND_RECALL, m.files[taps]);
      FusedNetwork fused(m.weights[taps]);
      std::vector<double> library(rows), reference(rows);
      getResponse(recall, rows, data.inputs.data(), library.data());
      fused.recall(rows, data.inputs.data(), reference.data());
      report("responses", taps, maxDifference(library.data(), reference.data(), rows));
    }
    {
      Network learner(VESK_KIND_LEARNING, m.files[taps]);
      FusedNetwork fused(m.weights[taps]);
      // 2000 rows: ten weight updates.
      train(learner, 1, rows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
      const double fusedCost = fused.trainEpoch(rows, data.inputs.data(), data.desired.data());
      double libraryCost = 0.0;
      getCostData(learner, &libraryCost);
      report("epoch cost", taps, std::fabs(libraryCost - fusedCost));
      const std::string saved = (m.directory / "trained.wts").string();
      saveWeights(learner, saved.c_str());
      report("trained weights", taps, maxDifference(readWeights(readFile(saved)), fused.weights()));
      const double* next = data.inputs.data() + static_cast<std::size_t>(rows) * kInputs;
      std::vector<double> library(500), reference(500);
      getResponse(learner, 500, next, library.data());
      fused.recall(500, next, reference.data());
      report("responses after training", taps,
             maxDifference(library.data(), reference.data(), 500));
    }
    {
      Network learner(VESK_KIND_LEARNING, m.files[taps]);
      FusedNetwork fused(m.weights[taps]);
      const double wanted = 2.5;
      std::vector<double> library(kInputs), reference(kInputs);
      getInput(learner, data.inputs.data(), &wanted, -1.0, library.data());
      fused.searchInput(data.inputs.data(), wanted, kSearchIterations, reference.data());
      report("input search", taps, maxDifference(library.data(), reference.data(), kInputs));
    }
  }
  return ok;
}

// ---- The figures. ----

// Work per iteration of every registered benchmark, and whether its rate is taken over wall-clock
// time (the weight files, whose saves wait for the disk) instead of the thread's processor time
// (everything that only computes, which other work on the machine then disturbs less).
struct Work {
  double items;
  bool wallClock;
};

std::map<std::string, Work>& workPerIteration() {
  static std::map<std::string, Work> work;
  return work;
}

template <typename Body>
void add(const std::string& name, double items, bool bytes, Body body) {
  workPerIteration()[name] = {items, bytes};
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(name.c_str(), [items, bytes, body](benchmark::State& state) {
        body(state);
        const auto done = static_cast<int64_t>(items * static_cast<double>(state.iterations()));
        if (bytes) {
          state.SetBytesProcessed(done);
        } else {
          state.SetItemsProcessed(done);
        }
      });
  b->Unit(benchmark::kMillisecond);
  if (bytes) b->UseRealTime();
}

std::string tapName(const char* figure, const char* who, int taps) {
  return std::string(figure) + "/" + who + "/taps:" + std::to_string(taps);
}

void registerFigures() {
  Material& m = material();
  const DataSet& data = m.data;
  for (int taps : kTapCounts) {
    const std::string file = m.files[taps];
    const NetworkWeights weights = m.weights[taps];

    add(tapName("recall", "vesk", taps), kRows, false, [file, &m](benchmark::State& state) {
      Network net(VESK_KIND_RECALL, file);
      for (auto _ : state) getResponse(net, kRows, m.data.inputs.data(), m.outputs.data());
    });
    add(tapName("recall", "fused", taps), kRows, false, [weights, &m](benchmark::State& state) {
      FusedNetwork fused(weights);
      for (auto _ : state) fused.recall(kRows, m.data.inputs.data(), m.outputs.data());
    });
    add(tapName("recall", "fann", taps), kRows, false, [taps, &m](benchmark::State& state) {
      FannReference& fann = m.fann(taps);
      for (auto _ : state) fann.run(m.outputs.data());
    });

    add(tapName("train", "vesk", taps), kRows, false, [file, &data](benchmark::State& state) {
      Network net(VESK_KIND_LEARNING, file);
      for (auto _ : state) {
        train(net, 1, kRows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
      }
    });
    add(tapName("train", "fused", taps), kRows, false, [weights, &data](benchmark::State& state) {
      FusedNetwork fused(weights);
      for (auto _ : state) fused.trainEpoch(kRows, data.inputs.data(), data.desired.data());
    });
    add(tapName("train", "fann-incremental", taps), kRows, false,
        [taps, &m](benchmark::State& state) {
          FannReference& fann = m.fann(taps);
          for (auto _ : state) fann.trainIncremental();
        });
    add(tapName("train", "fann-batch", taps), kRows, false, [taps, &m](benchmark::State& state) {
      FannReference& fann = m.fann(taps);
      for (auto _ : state) fann.trainBatch();
    });

    add(tapName("sensitivity", "vesk", taps), kSensitivityRows, false,
        [file, &data](benchmark::State& state) {
          Network net(VESK_KIND_RECALL, file);
          std::vector<double> sensitivity(kInputs);
          double* matrix = sensitivity.data();
          for (auto _ : state)
            getSensitivity(net, kSensitivityRows, data.inputs.data(), &matrix, 0.01);
        });

    add(tapName("input", "vesk", taps), kSearchIterations, false,
        [file, &data](benchmark::State& state) {
          Network net(VESK_KIND_LEARNING, file);
          std::vector<double> result(kInputs);
          const double wanted = 2.5;
          for (auto _ : state) getInput(net, data.inputs.data(), &wanted, -1.0, result.data());
        });
    add(tapName("input", "fused", taps), kSearchIterations, false,
        [weights, &data](benchmark::State& state) {
          FusedNetwork fused(weights);
          std::vector<double> result(kInputs);
          for (auto _ : state) {
            fused.searchInput(data.inputs.data(), 2.5, kSearchIterations, result.data());
          }
        });
  }

  for (int taps : kFileTapCounts) {
    const std::string file = m.files[taps];
    const std::string saved = (m.directory / ("saved" + std::to_string(taps) + ".wts")).string();
    // The size of what the library writes for this network (its comment line is empty).
    double size = 0.0;
    {
      Network net(VESK_KIND_LEARNING, file);
      saveWeights(net, saved.c_str());
      size = static_cast<double>(std::filesystem::file_size(saved));
    }
    add("file/save/taps:" + std::to_string(taps), size, true,
        [file, saved](benchmark::State& state) {
          Network net(VESK_KIND_LEARNING, file);
          for (auto _ : state) saveWeights(net, saved.c_str());
        });
    const std::string onDisk =
        (m.diskDirectory / ("saved" + std::to_string(taps) + ".wts")).string();
    add("file/save-disk/taps:" + std::to_string(taps), size, true,
        [file, onDisk](benchmark::State& state) {
          Network net(VESK_KIND_LEARNING, file);
          for (auto _ : state) saveWeights(net, onDisk.c_str());
        });
    add("file/load/taps:" + std::to_string(taps), size, true,
        [file, saved](benchmark::State& state) {
          Network net(VESK_KIND_LEARNING, file);
          for (auto _ : state) loadWeights(net, saved.c_str());
        });
  }

  // The momentum step over one rule's weights, its sum formed as the library forms it on each
  // platform: on the x87 unit, and emulated from doubles in the sweep that vectorizes. The
  // velocities and accumulators are those of a training run's middle (the accumulators are kept,
  // so that every iteration does the same work).
  for (const bool emulated : {false, true}) {
    if (!emulated && !VESK_HAS_X87) continue;
    add(std::string("momentum/") + (emulated ? "emulated" : "x87"), kMomentumWeights, false,
        [emulated](benchmark::State& state) {
          std::vector<double> w(kMomentumWeights), v(kMomentumWeights), g(kMomentumWeights);
          uint32_t seed = 12345;
          const auto draw = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;  // in [-1, 1)
          };
          for (int i = 0; i < kMomentumWeights; ++i) {
            w[i] = draw();
            v[i] = 1e-3 * draw();
            g[i] = 20.0 * draw();
          }
          const double rate = 0.11409109830856323;    // the first synapse's momentum and step size
          const double c = 0.6628472208976746 / 200;  // over the update divisor
          for (auto _ : state) {
            const ExtendedPrecisionScope extended;
            if (emulated) {
              emulatedProductSums(rate, v.data(), c, g.data(), kMomentumWeights);
            } else {
              extendedProductSums(rate, v.data(), c, g.data(), kMomentumWeights);
            }
            for (int i = 0; i < kMomentumWeights; ++i) {
              if (std::isfinite(v[i])) {
                w[i] = w[i] + v[i];
              } else {
                v[i] = 0.0;
              }
            }
            benchmark::DoNotOptimize(w.data());
            benchmark::ClobberMemory();
          }
        });
  }

  for (int rows : kScalingRows) {
    for (int epochs : kScalingEpochs) {
      const std::string name =
          "scaling/rows:" + std::to_string(rows) + "/epochs:" + std::to_string(epochs);
      add(name, static_cast<double>(rows) * epochs, false,
          [rows, epochs, &m](benchmark::State& state) {
            Network net(VESK_KIND_LEARNING, m.files[kScalingTaps]);
            for (auto _ : state) {
              train(net, epochs, rows, m.data.inputs.data(), m.data.desired.data(), 0, nullptr,
                    nullptr);
            }
          });
    }
  }
}

// ---- The table. ----

// Keeps every measured run, by name, beside the usual console output; a figure is the median of
// its repetitions.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const std::string& name = run.run_name.function_name;
      const auto work = workPerIteration().find(name);
      if (work == workPerIteration().end()) continue;
      const double total =
          work->second.wallClock ? run.real_accumulated_time : run.cpu_accumulated_time;
      seconds_[name].push_back(total / static_cast<double>(run.iterations));
    }
  }
  // Items (or bytes) per second of a benchmark; 0 when it did not run.
  double rate(const std::string& name) const {
    const double s = seconds(name);
    return s > 0.0 ? workPerIteration().at(name).items / s : 0.0;
  }
  // Seconds per iteration: the median over the repetitions; 0 when it did not run.
  double seconds(const std::string& name) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end() || found->second.empty()) return 0.0;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

std::string number(double value) {
  char text[32];
  if (value <= 0.0) return "-";
  // Three significant digits: 999.6k rounds to 1M, not to "1e+03k".
  if (value >= 999.5e3) {
    std::snprintf(text, sizeof text, "%.3gM", value / 1e6);
  } else if (value >= 999.5) {
    std::snprintf(text, sizeof text, "%.3gk", value / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

std::string ratio(double a, double b) {
  if (a <= 0.0 || b <= 0.0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

struct Target {
  std::string what;
  double value;
  double goal;
  bool ceiling;  // the value must stay at or below the goal instead of reaching it
};

// The processor's model name, for the table's heading.
std::string processorName() {
  std::FILE* info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return "unknown processor";
  char line[512];
  std::string name = "unknown processor";
  while (std::fgets(line, sizeof line, info) != nullptr) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon != nullptr) name = colon + 2;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    break;
  }
  std::fclose(info);
  return name;
}

void printTable(const TableReporter& r) {
  std::vector<Target> targets;
  std::printf(
      "\nvesk benchmark table: %d exemplars of 44 inputs; %s; compiler %s; weight files in "
      "%s\n",
      kRows, processorName().c_str(), __VERSION__, material().directory.parent_path().c_str());
  const auto at = [](const char* figure, const char* who, int taps) {
    return tapName(figure, who, taps);
  };
  std::printf("\n%-34s %4s %10s %10s %10s %10s %9s %9s\n", "figure (per second)", "taps", "vesk",
              "fused", "FANN", "FANN 2", "/fused", "/FANN");
  const auto row = [](const std::string& figure, int taps, double vesk, double fused, double fann,
                      double fann2) {
    std::printf("%-34s %4d %10s %10s %10s %10s %9s %9s\n", figure.c_str(), taps,
                number(vesk).c_str(), number(fused).c_str(), number(fann).c_str(),
                number(fann2).c_str(), ratio(vesk, fused).c_str(), ratio(vesk, fann).c_str());
  };
  for (int taps : kTapCounts) {
    const double connections = 5.0 * kInputs * taps + 5.0;
    const double recall = r.rate(at("recall", "vesk", taps));
    const double fusedRecall = r.rate(at("recall", "fused", taps));
    const double fannRecall = r.rate(at("recall", "fann", taps));
    row("recall: exemplars", taps, recall, fusedRecall, fannRecall, 0.0);
    std::printf("%-34s %4d %10.3f %10.3f %10.3f\n", "recall: ns per connection", taps,
                recall > 0 ? 1e9 / (recall * connections) : 0.0,
                fusedRecall > 0 ? 1e9 / (fusedRecall * connections) : 0.0,
                fannRecall > 0 ? 1e9 / (fannRecall * connections) : 0.0);
    const double trainRate = r.rate(at("train", "vesk", taps));
    const double fusedTrain = r.rate(at("train", "fused", taps));
    const double fannIncremental = r.rate(at("train", "fann-incremental", taps));
    const double fannBatch = r.rate(at("train", "fann-batch", taps));
    row("training epoch: exemplars", taps, trainRate, fusedTrain, fannIncremental, fannBatch);
    const double sensitivity = r.rate(at("sensitivity", "vesk", taps));
    // A sensitivity exemplar is 45 forward sweeps: the references' recall rates divided by 45.
    row("sensitivity: exemplars", taps, sensitivity, fusedRecall / 45.0, fannRecall / 45.0, 0.0);
    const double search = r.rate(at("input", "vesk", taps));
    row("input search: iterations", taps, search, r.rate(at("input", "fused", taps)),
        fannIncremental, 0.0);

    // The block engine's goals: recall 1.3 and 3 times FANN's fann_run, at least 0.9 of the fused
    // loop at 1 tap and ahead of it at 8; training 1.2 and 1.8 times FANN's incremental training.
    const double recallGoal = taps == 1 ? 1.3 : 3.0;
    const double trainGoal = taps == 1 ? 1.2 : 1.8;
    const double fusedGoal = taps == 1 ? 0.9 : 1.0;
    const std::string t = " at " + std::to_string(taps) + " tap" + (taps == 1 ? "" : "s");
    if (fannRecall > 0)
      targets.push_back({"recall / FANN" + t, recall / fannRecall, recallGoal, false});
    if (fannIncremental > 0) {
      targets.push_back(
          {"training / FANN incremental" + t, trainRate / fannIncremental, trainGoal, false});
    }
    if (fusedRecall > 0)
      targets.push_back({"recall / fused" + t, recall / fusedRecall, fusedGoal, false});
    if (recall > 0 && sensitivity > 0) {
      // Time of a sensitivity exemplar over the time of 45 recalls: at most 1.2.
      targets.push_back(
          {"sensitivity time / 45 recalls" + t, (recall / 45.0) / sensitivity, 1.2, true});
    }
  }
  std::printf(
      "\n(Rates per second of the thread's processor time. FANN: fann_run for recall and "
      "sensitivity, incremental fann_train for training and its steps for the input search; "
      "FANN 2: batch fann_train_epoch.)\n");

  std::printf("\n%-34s %4s %10s %10s %10s\n", "weight file (MB/s, wall clock)", "taps", "save",
              "load", "save, disk");
  for (int taps : kFileTapCounts) {
    const std::string t = std::to_string(taps);
    const double save = r.rate("file/save/taps:" + t) / 1e6;
    const double load = r.rate("file/load/taps:" + t) / 1e6;
    const double disk = r.rate("file/save-disk/taps:" + t) / 1e6;
    std::printf("%-34s %4d %10.1f %10.1f %10.1f\n", "", taps, save, load, disk);
    if (save > 0) targets.push_back({"save MB/s at " + t + " taps", save, 100.0, false});
    if (load > 0) targets.push_back({"load MB/s at " + t + " taps", load, 100.0, false});
  }

  std::printf("\n%-34s %10s %10s %10s   (%d taps)\n", "training time: ms (ns per row-epoch)",
              "1 epoch", "2 epochs", "4 epochs", kScalingTaps);
  for (int rows : kScalingRows) {
    std::printf("%-34s", ("rows " + std::to_string(rows)).c_str());
    for (int epochs : kScalingEpochs) {
      const std::string name =
          "scaling/rows:" + std::to_string(rows) + "/epochs:" + std::to_string(epochs);
      const double s = r.seconds(name);
      char cell[40];
      std::snprintf(cell, sizeof cell, "%.1f (%.0f)", s * 1e3,
                    s * 1e9 / (static_cast<double>(rows) * epochs));
      std::printf(" %14s", s > 0 ? cell : "-");
    }
    std::printf("\n");
  }

  const double x87 = r.rate("momentum/x87");
  const double emulated = r.rate("momentum/emulated");
  std::printf("\n%-34s %10s %10s %10s   (%d weights)\n", "momentum step: ns per weight", "x87",
              "emulated", "ratio", kMomentumWeights);
  std::printf("%-34s %10.3f %10.3f %10s\n", "", x87 > 0 ? 1e9 / x87 : 0.0,
              emulated > 0 ? 1e9 / emulated : 0.0, ratio(x87, emulated).c_str());
  if (x87 > 0 && emulated > 0) {
    targets.push_back({"momentum step: emulated / x87 time", x87 / emulated, 2.0, true});
  }

  std::printf("\ntargets\n");
  for (const Target& t : targets) {
    // The sensitivity target is a ceiling, every other one a floor.
    const bool met = t.ceiling ? t.value <= t.goal : t.value >= t.goal;
    std::printf("  %-44s %8.2f  %s %6.2f  %s\n", t.what.c_str(), t.value,
                t.ceiling ? "<=" : ">=", t.goal, met ? "met" : "MISSED");
  }
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  // By default five repetitions of every figure in random order, so that the library and its
  // references meet the same conditions on a busy machine; the table takes the medians. Flags
  // given on the command line come later and win. --quick: every figure once and briefly (CI).
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  std::string quickTime = "--benchmark_min_time=0.001";
  std::string once = "--benchmark_repetitions=1";
  std::vector<char*> args{argv[0], repetitions.data(), interleaving.data()};
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--quick") == 0) {
      args.push_back(quickTime.data());
      args.push_back(once.data());
    } else {
      args.push_back(argv[k]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  try {
    if (!vesk::bench::checkFusedLoop()) {
      std::fprintf(stderr, "the fused loop does not reproduce the library: no table\n");
      return 1;
    }
    vesk::bench::registerFigures();
    vesk::bench::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    vesk::bench::printTable(reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
