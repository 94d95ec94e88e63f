// libFuzzer target: arbitrary bytes as a weight file. Each input is loaded into a fresh recall
// network and a fresh learning network through a scratch file, whatever the load answers. Then
// each network must still compute, train (learning kind), save, and its saved file must load
// back into a fresh network of the same kind with 0 and save to the same text: a load that leaves
// a network broken or inconsistent is caught as well as one that crashes, and so is a failed load
// that does not leave the memory's taps and the first weight layer as it found them. Last, the
// input is loaded once more over that reloaded network, which then computes and trains again.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "components/Synapse.h"
#include "components/TDNNAxon.h"
#include "core/Random.h"
#include "network/VeskRecallNetwork.h"
#include "vesk/vesk.h"

// A host's memory is finite: allocations above this size fail as they would there, so a file that
// asks for a huge (in-range) geometry exercises the out-of-memory path instead of exhausting the
// machine the fuzzer runs on, and quickly. 256 KiB holds every buffer of a network with a hundred
// taps and the text of every file of the seed corpus.
constexpr std::size_t kLargestAllocation = std::size_t{256} << 10;
// The limit holds while the library runs, not for the fuzzing engine's own bookkeeping.
bool allocationsLimited = false;

void* operator new(std::size_t size) {
  if (allocationsLimited && size > kLargestAllocation) throw std::bad_alloc();
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The driver's own allocations come through the non-throwing forms: they pair with free too.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (allocationsLimited && size > kLargestAllocation) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// Scratch files of this process, on a memory file system when there is one.
struct Scratch {
  Scratch() {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    directory = base / ("vesk-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(directory);
    input = (directory / "input.wts").string();
    saved = (directory / "saved.wts").string();
    resaved = (directory / "resaved.wts").string();
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  fs::path directory;
  std::string input, saved, resaved;
};

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void require(bool condition, const char* what, int32_t kind, int32_t code) {
  if (condition) return;
  std::fprintf(stderr, "\nvesk fuzz: %s (kind %d, code %d)\n", what, kind, code);
  std::abort();
}

// A fresh network of the kind with weights that do not depend on the clock.
VeskHandle freshNetwork(int32_t kind) {
  VeskHandle handle = nullptr;
  const int32_t code = createNetwork(&handle, kind);
  require(code == VESK_OK, "createNetwork failed", kind, code);
  vesk::seedRandom(7);
  randomizeWeights(handle);
  return handle;
}

constexpr int kRows = 3;

struct Exemplars {
  Exemplars() {
    for (int r = 0; r < kRows; ++r) {
      for (int i = 0; i < 44; ++i) inputs[r * 44 + i] = 0.25 * ((r * 7 + i * 3) % 9) - 1.0;
      desired[r] = 0.5 * r - 0.4;
    }
  }
  double inputs[kRows * 44];
  double desired[kRows];
};

// The geometry a load may change: the memory's taps and the first weight layer's size.
struct Geometry {
  explicit Geometry(VeskHandle handle) {
    vesk::VeskRecallNetwork& network = *reinterpret_cast<vesk::VeskRecallNetwork*>(handle);
    taps = network.inputAxon().taps;
    memoryValues = network.inputAxon().activityLength;
    firstLayerWeights = network.hidden1Synapse().weightCount;
  }
  bool operator==(const Geometry& other) const {
    return taps == other.taps && memoryValues == other.memoryValues &&
           firstLayerWeights == other.firstLayerWeights;
  }
  int32_t taps, memoryValues, firstLayerWeights;
};

// Loads the input; a load that fails, whatever its code, leaves the geometry it found.
int32_t loadInput(VeskHandle network, int32_t kind, const Scratch& scratch) {
  const Geometry before(network);
  const int32_t code = loadWeights(network, scratch.input.c_str());
  require(code == 0 || code == 2 || code == 3 || code == VESK_OUT_OF_MEMORY, "unexpected load code",
          kind, code);
  // A load answering 3 keeps the component sections it read whole, geometry included; 2 and out
  // of memory keep the geometry the load found.
  require(code == 0 || code == 3 || Geometry(network) == before,
          "a failed load changed the geometry", kind, code);
  return code;
}

void exercise(int32_t kind, const Scratch& scratch, const Exemplars& data) {
  VeskHandle network = freshNetwork(kind);
  loadInput(network, kind, scratch);

  // A network that the load made larger than the allocation limit allows answers out of memory
  // wherever it needs to allocate for that size; everything else must succeed.
  double outputs[kRows];
  int32_t code = getResponse(network, kRows, data.inputs, outputs);
  require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "getResponse after the load", kind, code);
  if (kind == VESK_KIND_LEARNING) {
    code = train(network, 1, kRows, data.inputs, data.desired, 0, nullptr, nullptr);
    require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "train after the load", kind, code);
    code = getResponse(network, kRows, data.inputs, outputs);
    require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "getResponse after training", kind,
            code);
  }
  code = saveWeights(network, scratch.saved.c_str());
  require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "saveWeights after the load", kind, code);
  destroyNetwork(network);
  if (code != VESK_OK) return;

  // Whatever the network became, what it saved is a complete file of its kind.
  VeskHandle reloaded = freshNetwork(kind);
  code = loadWeights(reloaded, scratch.saved.c_str());
  require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "a saved file does not load back", kind,
          code);
  if (code == VESK_OK) code = saveWeights(reloaded, scratch.resaved.c_str());
  require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "saveWeights after reloading", kind, code);
  if (code == VESK_OK) {
    require(contentOf(scratch.saved) == contentOf(scratch.resaved),
            "a reloaded network saves another text", kind, 0);
  }

  // The input once more, over a network that holds a state of its own (its memory, a trained
  // dual chain): the load must cope with whatever geometry it finds.
  loadInput(reloaded, kind, scratch);
  code = getResponse(reloaded, kRows, data.inputs, outputs);
  require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "getResponse after a second load", kind,
          code);
  if (kind == VESK_KIND_LEARNING) {
    code = train(reloaded, 1, kRows, data.inputs, data.desired, 0, nullptr, nullptr);
    require(code == VESK_OK || code == VESK_OUT_OF_MEMORY, "train after a second load", kind, code);
  }
  destroyNetwork(reloaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch;
  static const Exemplars exemplars;
  {
    std::ofstream out(scratch.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  allocationsLimited = true;
  exercise(VESK_KIND_RECALL, scratch, exemplars);
  exercise(VESK_KIND_LEARNING, scratch, exemplars);
  allocationsLimited = false;
  return 0;
}
