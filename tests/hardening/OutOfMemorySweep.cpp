// Out-of-memory sweep. The global allocation functions of this program count every allocation
// made inside a library call and can make the N-th of them throw std::bad_alloc. For N = 1, 2, 3
// ... the whole scenario below runs with the N-th allocation failing, until a run completes
// without reaching N. Every call in which the failure happened must answer VESK_OUT_OF_MEMORY
// (never crash, never report success), the same call with memory available again must then
// answer its usual code, the rest of the scenario must run normally on the same handle, and
// after destroyNetwork every block and every file descriptor the library took must be back. A load
// that failed must also leave the geometry it found, and the network compute with it. Before the
// sweep, loads that fail under a limit on the live bytes, or after they changed the tap count,
// must leave each kind as a network that never saw them, and keep no byte. One exception to the
// rule above: a failure inside a best-weights save during train fails only that save, so train
// runs all its epochs and answers 0 or 2 (2 when it was the last save). The allocations of those
// saves are counted apart, as the difference between train with saving and without.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "network/VeskRecallNetwork.h"
#include "vesk/vesk.h"

namespace {

// Counting happens only inside library calls, so the sweep's own bookkeeping is not swept.
bool counting = false;
long allocationIndex = 0;  // allocations counted so far in this run
long failAt = 0;           // the allocation that fails; 0: none
bool failureInjected = false;
long liveBlocks = 0;          // blocks allocated here and not yet freed
std::size_t liveBytes = 0;    // their sizes
std::size_t peakBytes = 0;    // the most liveBytes has been since it was last reset
std::size_t memoryLimit = 0;  // while counting, an allocation past this many live bytes fails

// Every block carries its size in front, so that the bytes can be counted when it is freed.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t size) {
  if (counting && ++allocationIndex == failAt) {
    failureInjected = true;
    throw std::bad_alloc();
  }
  if (counting && memoryLimit != 0 && liveBytes + size > memoryLimit) throw std::bad_alloc();
  char* p = static_cast<char*>(std::malloc(kHeader + size));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = size;
  ++liveBlocks;
  liveBytes += size;
  peakBytes = std::max(peakBytes, liveBytes);
  return p + kHeader;
}

void release(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  --liveBlocks;
  liveBytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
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

// What a load may change of the network's geometry: the memory's taps and size, the first weight
// layer's size.
struct Geometry {
  int32_t taps = 0, memoryValues = 0, firstLayerWeights = 0;
  bool operator==(const Geometry& other) const {
    return taps == other.taps && memoryValues == other.memoryValues &&
           firstLayerWeights == other.firstLayerWeights;
  }
};

Geometry geometryOf(VeskHandle handle) {
  vesk::VeskRecallNetwork& network = *reinterpret_cast<vesk::VeskRecallNetwork*>(handle);
  return {network.inputAxon().taps, network.inputAxon().activityLength,
          network.hidden1Synapse().weightCount};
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
    const bool load = std::strncmp(step.name, "loadWeights", 11) == 0;
    const Geometry geometryBefore = load ? geometryOf(handle) : Geometry();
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
    if (load) {
      // A load that failed leaves the geometry it found, and the network computes with it.
      if (!(geometryOf(handle) == geometryBefore))
        fail(kind, n, step.name, "a failed load changed the geometry", code);
      const int32_t computed = getResponse(handle, kRows, data.inputs.data(), data.outputs);
      if (computed != VESK_OK)
        fail(kind, n, step.name, "no response after a failed load", computed);
      for (double y : data.outputs) {
        if (!std::isfinite(y)) fail(kind, n, step.name, "an output after a failed load", 0);
      }
    }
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

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct Results {
  std::vector<double> outputs, sensitivity;
  std::string saved;
  int32_t codes = 0;  // the three calls' codes, each 0 when they succeed
};

Results resultsOf(VeskHandle handle, Data& data, const std::string& path) {
  Results results;
  results.outputs.resize(kRows);
  results.sensitivity.resize(kInputs);
  double* matrix = results.sensitivity.data();
  results.codes |= getResponse(handle, kRows, data.inputs.data(), results.outputs.data());
  results.codes |= getSensitivity(handle, 3, data.inputs.data(), &matrix, 0.01);
  results.codes |= saveWeights(handle, path.c_str());
  results.saved = contentOf(path);
  return results;
}

bool sameResults(const Results& a, const Results& b) {
  return a.codes == 0 && b.codes == 0 && a.outputs == b.outputs && a.sensitivity == b.sensitivity &&
         a.saved == b.saved;
}

void failLoad(const char* kind, const char* file, const char* what, int32_t code) {
  std::fprintf(stderr, "%s network, %s: %s (code %d)\n", kind, file, what, code);
  ++failures;
}

// A file of the network's kind for a memory of taps taps, its long blocks (memory, weights,
// gradients and velocities of the first layer) written as zeros, two characters a value.
std::string compactFileOf(int32_t kind, int32_t taps, Data& data, const std::string& path) {
  VeskHandle writer = nullptr;
  createNetwork(&writer, kind);
  loadWeights(writer, data.reference.c_str());
  reinterpret_cast<vesk::VeskRecallNetwork*>(writer)->inputAxon().setTaps(taps);
  // A set-up relinks the first layer, and the learning network's duals follow.
  getResponse(writer, 0, nullptr, nullptr);
  if (kind == VESK_KIND_LEARNING) {
    setAutoComputeInputNormCoeff(writer, 0);
    setAutoComputeOutputNormCoeff(writer, 0);
    train(writer, 1, 1, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
  }
  saveWeights(writer, path.c_str());
  destroyNetwork(writer);
  std::istringstream lines(contentOf(path));
  std::string compact, line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string count, word;
    words >> count;
    long values = 0;
    while (words >> word) ++values;
    if (values > 1000) {
      compact += count;
      for (long k = 0; k < values; ++k) compact += " 0";
      compact += "\n";
    } else {
      compact += line + "\n";
    }
  }
  return compact;
}

// A load whose file asks for more memory than there is, or that fails after it changed the tap
// count, leaves the network as one that never saw the load computes and saves it, and frees what
// it allocated.
void checkFailedLoadsLeaveTheNetwork(int32_t kind, Data& data, const std::string& directory) {
  const char* name = kind == VESK_KIND_RECALL ? "recall" : "learning";
  const std::string bigTaps = directory + "/big-taps.wts", shortTaps = directory + "/short.wts";
  const std::string cut = directory + "/cut.wts", saved = directory + "/results.wts";
  // 3000 taps: the ring buffer takes 2.1 MB, the first weight layer 5.3 MB.
  const std::string big = compactFileOf(kind, 3000, data, bigTaps);
  writeFile(bigTaps, big);
  // The control section cut off: the load fails after the memory and the first layer were read.
  writeFile(cut, big.substr(0, big.find("#control DynamicControl")));
  // The reference file with a tap count whose values it does not hold.
  std::string text = contentOf(data.reference);
  const std::string header = "#inputAxon LaguarreAxon\n1\n";
  text.replace(text.find(header), header.size(), "#inputAxon LaguarreAxon\n1000000\n");
  writeFile(shortTaps, text);

  VeskHandle reference = nullptr, network = nullptr;
  createNetwork(&reference, kind);
  createNetwork(&network, kind);
  loadWeights(reference, data.reference.c_str());
  loadWeights(network, data.reference.c_str());
  const Results expected = resultsOf(reference, data, saved);
  const struct {
    const char* file;
    std::string path;
    std::size_t limit;  // bytes the load may take beyond what is live before it; 0: no limit
  } loads[] = {
      {"3000 taps under a limit of 7 MB", bigTaps, 7u << 20},
      {"1000000 taps in a short file", shortTaps, 0},
      {"3000 taps, the control section cut off", cut, 0},
  };
  for (const auto& load : loads) {
    const std::size_t before = liveBytes;
    peakBytes = liveBytes;
    memoryLimit = load.limit != 0 ? liveBytes + load.limit : 0;
    counting = true;
    std::fprintf(stderr, "%s network, %s: ", name, load.file);
    const int32_t code = loadWeights(network, load.path.c_str());
    std::fprintf(stderr, "\n");
    counting = false;
    memoryLimit = 0;
    std::printf("%s network, %s: code %d, %zu bytes at most, %zu kept\n", name, load.file, code,
                peakBytes - before, liveBytes - before);
    if (code != VESK_OUT_OF_MEMORY && code != VESK_BAD_SECTIONS)
      failLoad(name, load.file, "a load that should fail answered", code);
    if (liveBytes != before) failLoad(name, load.file, "memory kept", int32_t(liveBytes - before));
    if (!(geometryOf(network) == geometryOf(reference)))
      failLoad(name, load.file, "the geometry changed", code);
    // Recall sections read before the failure are those of the reference, except in the trained
    // learning network's file.
    if (kind == VESK_KIND_RECALL || load.path != cut) {
      if (!sameResults(resultsOf(network, data, saved), expected))
        failLoad(name, load.file, "other results than a network that never saw the load", code);
    } else if (resultsOf(network, data, saved).codes != 0) {
      failLoad(name, load.file, "no results after the load", code);
    }
  }
  destroyNetwork(network);
  destroyNetwork(reference);
}

// A weight file as its sections: each header line with the whitespace-separated tokens of its
// body, in file order; the version line and comment come first, under an empty header.
using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

Sections sectionsOf(const std::string& text) {
  Sections sections{{"", {}}};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 1 && line[0] == '#' &&
        line.find("VeskWeightFileVersion") == std::string::npos) {
      sections.push_back({line, {}});
      continue;
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word) sections.back().second.push_back(word);
  }
  return sections;
}

std::string textOf(const Sections& sections) {
  std::string text;
  for (const auto& section : sections) {
    if (!section.first.empty()) text += section.first + "\n";
    for (const std::string& token : section.second) text += token + "\n";
  }
  return text;
}

std::vector<std::string>& body(Sections& sections, const std::string& header) {
  for (auto& section : sections) {
    if (section.first == header) return section.second;
  }
  std::fprintf(stderr, "no section %s\n", header.c_str());
  std::abort();
}

// Loads answering 0, 3, 2 and VESK_OUT_OF_MEMORY, each over a network that loaded the 1-tap
// reference file, against a network that loaded by hand, in one whole file, the sections each
// load is documented to leave: 0 all of the file's; 3 its component sections (its 3 taps too)
// beside the reference's normalization; 2 and out of memory the reference's geometry (taps,
// memory, first weight layer, and in a learning network every learning section, none of which a
// failed recall part lets it read) with the values of the sections read before the failure.
void checkLoadsLeaveWhatAHandLoadWould(int32_t kind, Data& data, const std::string& directory) {
  const char* name = kind == VESK_KIND_RECALL ? "recall" : "learning";
  const std::string input = "#inputAxon LaguarreAxon", control = "#control DynamicControl";
  const std::string inputs = "#inputFile File", outputs = "#desiredFile File";
  Sections reference = sectionsOf(contentOf(data.reference));
  Sections file = sectionsOf(contentOf(data.threeTaps));
  // The reference with the file's values of the given sections, and the file's memory
  // parameters (tokens 5 to 48 of the input section: taps, rows, columns, flag, count, then mu).
  const auto referenceWith = [&](std::initializer_list<const char*> headers, bool mu) {
    Sections mixed = reference;
    for (const char* header : headers) body(mixed, header) = body(file, header);
    if (mu) {
      std::vector<std::string>& memory = body(mixed, input);
      const std::vector<std::string>& from = body(file, input);
      for (int k = 5; k < 5 + 44; ++k) memory[k] = from[k];
    }
    return textOf(mixed);
  };

  // 3: the input section's coefficients changed but whole, the output offset NaN.
  Sections badOutput = file;
  body(badOutput, inputs)[1] = "2.5000000000000000e-01";
  body(badOutput, outputs)[2] = "nan";
  Sections badOutputExpected = badOutput;
  body(badOutputExpected, inputs) = body(reference, inputs);
  body(badOutputExpected, outputs) = body(reference, outputs);
  // 2: the control section's header names another class, so the section is missing.
  std::string noControl = contentOf(data.threeTaps);
  noControl.replace(noControl.find(control), control.size(), "#control StaticControl");
  // Out of memory: 3000 taps, whose first weight layer (5.3 MB) does not fit beside the ring
  // buffer (2.1 MB) under the limit; the memory parameters were read by then.
  const std::string bigTaps = directory + "/hand-big.wts";
  writeFile(bigTaps, compactFileOf(kind, 3000, data, directory + "/hand-big-writer.wts"));

  const struct {
    const char* what;
    std::string text;
    std::size_t limit;  // bytes the load may take beyond what is live before it; 0: no limit
    int32_t code;
    std::string byHand;  // the sections the load leaves, as one whole file
  } loads[] = {
      {"the whole 3-tap file", contentOf(data.threeTaps), 0, VESK_OK, contentOf(data.threeTaps)},
      {"a 3-tap file with a NaN output offset", textOf(badOutput), 0, VESK_BAD_NORMALIZATION,
       textOf(badOutputExpected)},
      {"a 3-tap file without its control section", noControl, 0, VESK_BAD_SECTIONS,
       referenceWith(
           {"#hidden1Axon TanhAxon", "#outputSynapse FullSynapse", "#outputAxon BiasAxon"}, true)},
      {"a 3000-tap file beyond the memory limit", contentOf(bigTaps), 6u << 20, VESK_OUT_OF_MEMORY,
       contentOf(data.reference)},
  };
  const std::string path = directory + "/hand.wts", saved = directory + "/hand-results.wts";
  for (const auto& load : loads) {
    VeskHandle network = nullptr, byHand = nullptr;
    createNetwork(&network, kind);
    createNetwork(&byHand, kind);
    loadWeights(network, data.reference.c_str());
    loadWeights(byHand, data.reference.c_str());
    writeFile(path, load.byHand);
    const int32_t handCode = loadWeights(byHand, path.c_str());
    if (handCode != VESK_OK)
      failLoad(name, load.what, "the hand-made file does not load", handCode);
    writeFile(path, load.text);
    memoryLimit = load.limit != 0 ? liveBytes + load.limit : 0;
    counting = true;
    const int32_t code = loadWeights(network, path.c_str());
    counting = false;
    memoryLimit = 0;
    std::printf("%s network, %s: code %d\n", name, load.what, code);
    if (code != load.code) failLoad(name, load.what, "another code", code);
    if (!(geometryOf(network) == geometryOf(byHand))) {
      failLoad(name, load.what, "another geometry than the hand-loaded network", code);
    }
    if (!sameResults(resultsOf(network, data, saved), resultsOf(byHand, data, saved))) {
      failLoad(name, load.what, "other results than the hand-loaded network", code);
    }
    destroyNetwork(byHand);
    destroyNetwork(network);
  }
}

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
    reinterpret_cast<vesk::VeskRecallNetwork*>(writer)->inputAxon().setTaps(3);
    train(writer, 1, kRows, data.inputs.data(), data.desired.data(), 0, nullptr, nullptr);
    saveWeights(writer, data.threeTaps.c_str());
    destroyNetwork(writer);
  }
  checkFailedLoadsLeaveTheNetwork(VESK_KIND_RECALL, data, directory);
  checkFailedLoadsLeaveTheNetwork(VESK_KIND_LEARNING, data, directory);
  checkLoadsLeaveWhatAHandLoadWould(VESK_KIND_RECALL, data, directory);
  checkLoadsLeaveWhatAHandLoadWould(VESK_KIND_LEARNING, data, directory);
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
