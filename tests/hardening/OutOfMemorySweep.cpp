// Out-of-memory sweep. The global allocation functions of this program count every allocation
// made inside a library call and can make the N-th of them throw std::bad_alloc. For N = 1, 2, 3
// ... the whole scenario below runs with the N-th allocation failing, until a run completes
// without reaching N. Every call in which the failure happened must answer VESK_OUT_OF_MEMORY
// (never crash, never report success), the same call with memory available again must then
// answer its usual code, the rest of the scenario must run normally on the same handle, and
// after destroyNetwork every block and every file descriptor the library took must be back.
// One exception: a failure inside a best-weights save during train fails only that save, so
// train runs all its epochs and answers 0 or 2 (2 when it was the last save). The allocations
// of those saves are counted apart, as the difference between train with saving and without.
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "components/TDNNAxon.h"
#include "network/VeskRecallNetwork.h"
#include "vesk/vesk.h"

namespace {

// Counting happens only inside library calls, so the sweep's own bookkeeping is not swept.
bool counting = false;
long allocationIndex = 0;  // allocations counted so far in this run
long failAt = 0;           // the allocation that fails; 0: none
bool failureInjected = false;
long liveBlocks = 0;  // blocks allocated here and not yet freed

void* allocate(std::size_t size) {
  if (counting && ++allocationIndex == failAt) {
    failureInjected = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  ++liveBlocks;
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  --liveBlocks;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

constexpr int kInputs = 44;
constexpr int kRows = 30;
constexpr int kCrossValidationRows = 10;
constexpr int kEpochs = 3;

int openDescriptors() {
  int count = 0;
  if (DIR* directory = ::opendir("/proc/self/fd")) {
    while (::readdir(directory) != nullptr) ++count;
    ::closedir(directory);
  }
  return count;
}

struct Data {
  explicit Data(const std::string& directory)
      : inputs(kRows * kInputs),
        desired(kRows),
        start(kInputs),
        found(kInputs),
        reference(directory + "/reference.wts"),
        threeTaps(directory + "/three-taps.wts"),
        best(directory + "/best.wts"),
        saved(directory + "/saved.wts") {
    for (int r = 0; r < kRows; ++r) {
      double target = 0.0;
      for (int i = 0; i < kInputs; ++i) {
        const double v = std::sin(0.37 * r + 0.91 * i);
        inputs[r * kInputs + i] = v;
        if (i < 4) target += 0.3 * v;
      }
      desired[r] = std::tanh(target);
    }
    for (int i = 0; i < kInputs; ++i) start[i] = inputs[i];
  }
  std::vector<double> inputs, desired, start, found;
  // Paths are built beforehand: the sweep counts only the library's own allocations.
  std::string reference, threeTaps, best, saved;
  double outputs[kRows] = {};
  double sensitivity[kInputs] = {};
  double* matrix = sensitivity;
  double desiredRow = 0.25;
  VeskBool saveBestWeights = 1;
};

// One library call of the scenario and the code it answers when memory is plentiful.
struct Step {
  const char* name;
  int32_t expected;
  int32_t (*call)(VeskHandle& handle, Data& data);
  // The call is train with best-weights saving.
  bool savesBestWeights = false;
};

const Step kLearningScenario[] = {
    {"createNetwork", VESK_OK,
     [](VeskHandle& h, Data&) { return createNetwork(&h, VESK_KIND_LEARNING); }},
    {"seedRandom", VESK_OK, [](VeskHandle& h, Data&) { return seedRandom(h, 11); }},
    {"loadWeights", VESK_OK,
     [](VeskHandle& h, Data& data) { return loadWeights(h, data.reference.c_str()); }},
    // A memory of 3 taps: the input layer, both synapses and the dual chain are reallocated.
    {"loadWeights (3 taps)", VESK_OK,
     [](VeskHandle& h, Data& data) { return loadWeights(h, data.threeTaps.c_str()); }},
    {"setBestWeightsPathName", VESK_OK,
     [](VeskHandle& h, Data& data) { return setBestWeightsPathName(h, data.best.c_str()); }},
    {"setSaveBestWeightsEnabled", VESK_OK,
     [](VeskHandle& h, Data& data) { return setSaveBestWeightsEnabled(h, data.saveBestWeights); }},
    {"setCrossValidationEnabled", VESK_OK,
     [](VeskHandle& h, Data&) { return setCrossValidationEnabled(h, 1); }},
    {"setSaveBestWeightsForTraining", VESK_OK,
     [](VeskHandle& h, Data&) { return setSaveBestWeightsForTraining(h, 0); }},
    {"train", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return train(h, kEpochs, kRows, data.inputs.data(), data.desired.data(),
                    kCrossValidationRows, data.inputs.data(), data.desired.data());
     },
     true},
    {"getSensitivity", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return getSensitivity(h, 3, data.inputs.data(), &data.matrix, 0.01);
     }},
    {"getInput", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return getInput(h, data.start.data(), &data.desiredRow, 1e300, data.found.data());
     }},
    {"getResponse", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return getResponse(h, kRows, data.inputs.data(), data.outputs);
     }},
    {"saveWeights", VESK_OK,
     [](VeskHandle& h, Data& data) { return saveWeights(h, data.saved.c_str()); }},
    {"loadWeights (saved)", VESK_OK,
     [](VeskHandle& h, Data& data) { return loadWeights(h, data.saved.c_str()); }},
    {"destroyNetwork", VESK_OK, [](VeskHandle& h, Data&) { return destroyNetwork(h); }},
};

const Step kRecallScenario[] = {
    {"createNetwork", VESK_OK,
     [](VeskHandle& h, Data&) { return createNetwork(&h, VESK_KIND_RECALL); }},
    {"loadWeights", VESK_OK,
     [](VeskHandle& h, Data& data) { return loadWeights(h, data.reference.c_str()); }},
    {"getSensitivity", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return getSensitivity(h, 3, data.inputs.data(), &data.matrix, 0.01);
     }},
    {"getResponse", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return getResponse(h, kRows, data.inputs.data(), data.outputs);
     }},
    {"loadWeights (3 taps)", VESK_OK,
     [](VeskHandle& h, Data& data) { return loadWeights(h, data.threeTaps.c_str()); }},
    {"getResponse (3 taps)", VESK_OK,
     [](VeskHandle& h, Data& data) {
       return getResponse(h, kRows, data.inputs.data(), data.outputs);
     }},
    {"saveWeights", VESK_OK,
     [](VeskHandle& h, Data& data) { return saveWeights(h, data.saved.c_str()); }},
    {"destroyNetwork", VESK_OK, [](VeskHandle& h, Data&) { return destroyNetwork(h); }},
};

int failures = 0;
// Failures injected into a call that saves best weights: those it answered with
// VESK_OUT_OF_MEMORY, and those it survived as a failed save.
long stoppedCalls = 0;
long failedSaves = 0;

void fail(const char* kind, long n, const char* step, const char* what, int32_t code) {
  std::fprintf(stderr, "%s scenario, allocation %ld, %s: %s (code %d)\n", kind, n, step, what,
               code);
  ++failures;
}

int32_t run(const Step& step, VeskHandle& handle, Data& data) {
  counting = true;
  const int32_t code = step.call(handle, data);
  counting = false;
  return code;
}

// Runs the scenario with allocation n failing; false once n lies beyond its last allocation.
template <std::size_t kSteps>
bool sweepOnce(const char* kind, const Step (&steps)[kSteps], long n, Data& data) {
  allocationIndex = 0;
  failAt = n;
  failureInjected = false;
  const long blocksBefore = liveBlocks;
  const int descriptorsBefore = openDescriptors();
  VeskHandle handle = nullptr;
  bool injectedSomewhere = false;
  for (const Step& step : steps) {
    const bool injectedBefore = failureInjected;
    VeskHandle handleBefore = handle;
    const int32_t code = run(step, handle, data);
    if (failureInjected == injectedBefore) {
      if (code != step.expected) fail(kind, n, step.name, "wrong code", code);
      continue;
    }
    injectedSomewhere = true;
    if (step.savesBestWeights && (code == VESK_OK || code == VESK_NOT_SUPPORTED)) {
      ++failedSaves;
      int32_t epochs = 0;
      getNumberOfEpochsTrained(handle, &epochs);
      if (epochs != kEpochs) fail(kind, n, step.name, "training stopped at a failed save", epochs);
    } else if (code != VESK_OUT_OF_MEMORY) {
      fail(kind, n, step.name, "failure not reported", code);
    } else if (step.savesBestWeights) {
      ++stoppedCalls;
    }
    if (handle != handleBefore) fail(kind, n, step.name, "handle changed by a failed call", code);
    // The same call again, with memory available, on the same handle.
    failAt = 0;
    const int32_t retried = run(step, handle, data);
    if (retried != step.expected)
      fail(kind, n, step.name, "no recovery after the failure", retried);
  }
  // The responses of the scenario's recall, made whatever failed before it, are numbers.
  for (double y : data.outputs) {
    if (!std::isfinite(y)) fail(kind, n, "getResponse", "an output is not finite", 0);
  }
  if (liveBlocks != blocksBefore)
    fail(kind, n, "end", "blocks leaked", int32_t(liveBlocks - blocksBefore));
  if (openDescriptors() != descriptorsBefore) fail(kind, n, "end", "descriptors leaked", 0);
  return injectedSomewhere;
}

// The allocations each call of the scenario makes when none fails; returns those of the call
// that saves best weights.
template <std::size_t kSteps>
long census(const char* kind, const Step (&steps)[kSteps], Data& data) {
  allocationIndex = 0;
  failAt = 0;
  VeskHandle handle = nullptr;
  long saving = 0;
  std::printf("%s scenario:", kind);
  for (const Step& step : steps) {
    const long before = allocationIndex;
    run(step, handle, data);
    std::printf(" %s %ld,", step.name, allocationIndex - before);
    if (step.savesBestWeights) saving = allocationIndex - before;
  }
  std::printf(" in all %ld allocations\n", allocationIndex);
  return saving;
}

template <std::size_t kSteps>
long sweep(const char* kind, const Step (&steps)[kSteps], Data& data) {
  // The saves' own allocations: train with saving, less train without.
  data.saveBestWeights = 0;
  const long withoutSaving = census(kind, steps, data);
  data.saveBestWeights = 1;
  const long withSaving = census(kind, steps, data);
  stoppedCalls = 0;
  failedSaves = 0;
  long n = 1;
  while (sweepOnce(kind, steps, n, data) && failures < 20) ++n;
  if (withSaving != 0) {
    std::printf("%s scenario: %ld failures stopped train, %ld failed one of its saves\n", kind,
                stoppedCalls, failedSaves);
  }
  if (stoppedCalls != withoutSaving || failedSaves != withSaving - withoutSaving) {
    std::fprintf(stderr, "%s scenario: expected %ld and %ld\n", kind, withoutSaving,
                 withSaving - withoutSaving);
    ++failures;
  }
  return n - 1;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path base =
      fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const std::string directory = (base / ("vesk-oom-" + std::to_string(::getpid()))).string();
  fs::create_directories(directory);
  Data data(directory);
  {
    // The file every scenario loads: a trained network with both normalizations.
    VeskHandle writer = nullptr;
    createNetwork(&writer, VESK_KIND_LEARNING);
    seedRandom(writer, 5);
    resetNetwork(writer);
    train(writer, 2, kRows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
    saveWeights(writer, data.reference.c_str());
    // The same network with a memory of 3 taps, trained again so its dual chain follows.
    reinterpret_cast<vesk::VeskRecallNetwork*>(writer)->inputLayer().setTaps(3);
    train(writer, 1, kRows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
    saveWeights(writer, data.threeTaps.c_str());
    destroyNetwork(writer);
  }
  const long learning = sweep("learning", kLearningScenario, data);
  const long recall = sweep("recall", kRecallScenario, data);
  fs::remove_all(directory);
  std::printf("allocation points swept: %ld in the learning scenario, %ld in the recall scenario\n",
              learning, recall);
  if (failures != 0) {
    std::fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  return learning > 0 && recall > 0 ? 0 : 1;
}
