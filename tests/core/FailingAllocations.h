// Array allocations of the unit-test program can be made to fail above a size: the program's
// operator new[] (AllocationFailureTest.cpp) throws std::bad_alloc for a larger request while a
// FailingAllocations lives on the calling thread.
#pragma once

#include <cstddef>
#include <limits>

namespace vesk::fixtures {

extern thread_local std::size_t failArraysAbove;

// Makes every array allocation above bytes fail while it lives.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::size_t bytes) { failArraysAbove = bytes; }
  ~FailingAllocations() { failArraysAbove = std::numeric_limits<std::size_t>::max(); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace vesk::fixtures
