// Counts heap allocations in the per-exemplar paths. This executable replaces the global
// allocation functions with counting ones, so it stands apart from the main test executable.
// Each check runs an operation once to let it settle, then twice more with different amounts of
// work (exemplars, epochs, iterations): equal counts show that nothing is allocated per exemplar,
// per epoch or per iteration, whatever the call allocates once.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <malloc.h>
#endif

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "components/TDNNAxon.h"
#include "network/VeskLearningNetwork.h"
#include "network/VeskRecallNetwork.h"

namespace {

bool counting = false;
long allocations = 0;

void* countedAllocation(std::size_t size) {
  if (counting) ++allocations;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

#if defined(_WIN32)
// The Windows C runtime has no aligned_alloc; its aligned blocks go back through _aligned_free.
void* alignedBlock(std::size_t size, std::size_t a) {
  return _aligned_malloc(size == 0 ? 1 : size, a);
}
void freeAlignedBlock(void* p) { _aligned_free(p); }
#else
void* alignedBlock(std::size_t size, std::size_t a) {
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void freeAlignedBlock(void* p) { std::free(p); }
#endif

void* countedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
  if (counting) ++allocations;
  const std::size_t a = static_cast<std::size_t>(alignment);
  void* p = alignedBlock(size, a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return countedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return countedAlignedAllocation(size, alignment);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { freeAlignedBlock(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAlignedBlock(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAlignedBlock(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAlignedBlock(p); }

namespace vesk {
namespace {

constexpr int kInputs = 44;

// Allocations made while f runs.
template <typename F>
long allocationsIn(F&& f) {
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations;
}

struct Block {
  explicit Block(int rowCount)
      : rows(rowCount),
        inputs(static_cast<std::size_t>(rowCount) * kInputs),
        desired(static_cast<std::size_t>(rowCount)),
        outputs(static_cast<std::size_t>(rowCount)) {
    for (int r = 0; r < rowCount; ++r) {
      for (int i = 0; i < kInputs; ++i) {
        inputs[static_cast<std::size_t>(r) * kInputs + i] = std::sin(0.3 * r + 0.7 * i);
      }
      desired[static_cast<std::size_t>(r)] = std::cos(0.05 * r);
    }
  }
  int rows;
  std::vector<double> inputs, desired, outputs;
};

// A network of the given kind with three taps on its input memory and non-zero memory parameters.
template <typename Network>
void prepare(Network& network) {
  ASSERT_EQ(network.initialize(), VESK_OK);
  network.seedRandom(5);
  network.resetNetwork();
  network.inputAxon().setTaps(3);
  for (int i = 0; i < kInputs; ++i) network.inputAxon().weights[i] = 0.01 * i - 0.2;
}

class PerExemplarAllocations : public ::testing::Test {
 protected:
  PerExemplarAllocations() : small(30), large(600) {}
  void SetUp() override {
    prepare(recall);
    prepare(learning);
  }
  VeskRecallNetwork recall;
  VeskLearningNetwork learning;
  Block small, large;
};

TEST_F(PerExemplarAllocations, GetResponseAllocatesTheSameForAnyBlock) {
  for (VeskRecallNetwork* network : {&recall, static_cast<VeskRecallNetwork*>(&learning)}) {
    const auto respond = [network](Block& block) {
      return allocationsIn(
          [&] { network->getResponse(block.rows, block.inputs.data(), block.outputs.data()); });
    };
    respond(small);
    EXPECT_EQ(respond(small), respond(large));
  }
}

TEST_F(PerExemplarAllocations, GetSensitivityAllocatesTheSameForAnyBlock) {
  std::vector<double> sensitivity(kInputs);
  double* matrix = sensitivity.data();
  for (VeskRecallNetwork* network : {&recall, static_cast<VeskRecallNetwork*>(&learning)}) {
    const auto sweep = [&](Block& block) {
      return allocationsIn(
          [&] { network->getSensitivity(block.rows, block.inputs.data(), &matrix, 0.01); });
    };
    sweep(small);
    EXPECT_EQ(sweep(small), sweep(large));
  }
}

TEST_F(PerExemplarAllocations, TrainAllocatesTheSameForAnyRowsAndEpochs) {
  const auto run = [&](int epochs, Block& block) {
    return allocationsIn([&] {
      EXPECT_EQ(learning.train(epochs, block.rows, block.inputs.data(), block.desired.data(), 0,
                               nullptr, nullptr),
                VESK_OK);
    });
  };
  run(1, small);
  // 600 rows for 3 epochs cross nine weight updates; 30 rows for 1 epoch cross none.
  EXPECT_EQ(run(1, small), run(3, large));
}

TEST_F(PerExemplarAllocations, CrossValidatedTrainingAllocatesTheSameForAnyRows) {
  learning.setCrossValidationEnabled(1);
  const auto run = [&](int epochs, Block& block, Block& validation) {
    return allocationsIn([&] {
      EXPECT_EQ(
          learning.train(epochs, block.rows, block.inputs.data(), block.desired.data(),
                         validation.rows, validation.inputs.data(), validation.desired.data()),
          VESK_OK);
    });
  };
  run(1, small, small);
  EXPECT_EQ(run(2, small, small), run(4, large, large));
}

TEST_F(PerExemplarAllocations, GetInputAllocatesTheSameForAnyIterationCount) {
  std::vector<double> result(kInputs);
  const double wanted = 0.5;
  const auto search = [&](double tolerance) {
    return allocationsIn(
        [&] { learning.getInput(small.inputs.data(), &wanted, tolerance, result.data()); });
  };
  search(1e300);
  // A tolerance of 1e300 stops after one iteration; a negative one runs all 10000.
  EXPECT_EQ(search(1e300), search(-1.0));
}

TEST_F(PerExemplarAllocations, CountingSeesTheLibrarysAllocations) {
  // Guards the other checks against a counter that never counts.
  EXPECT_GT(allocationsIn([&] { learning.inputAxon().setTaps(5); }), 0);
}

}  // namespace
}  // namespace vesk
