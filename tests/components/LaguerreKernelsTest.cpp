// The Laguerre memory's step and its dual's step with explicit lanes, at every width and form of
// lanes, against the design's arithmetic written out one PE and one tap at a time, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kernels/Kernels.h"
#include "kernels/LaguerreKernels.h"
#include "kernels/LaneWidth.h"

namespace vesk {
namespace {

struct Memory {
  std::vector<double> mu, root, x, p, e, t, g;
};

Memory drawMemory(int32_t n, int32_t taps) {
  Memory m;
  uint64_t state = 977 + static_cast<uint64_t>(n * 31 + taps);
  auto draw = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
  };
  for (int32_t i = 0; i < n; ++i) {
    m.mu.push_back(0.95 * draw());
    m.root.push_back(std::sqrt(1.0 - m.mu.back() * m.mu.back()));
    m.g.push_back(draw());
  }
  for (int32_t k = 0; k < n * taps; ++k) {
    m.x.push_back(draw());
    m.p.push_back(draw());
    m.e.push_back(draw());
    m.t.push_back(draw());
  }
  return m;
}

// The memory's step, PE by PE, tap by tap, for the PEs [0, pes).
void stepByHand(Memory& m, int32_t n, int32_t taps, int32_t pes) {
  for (int32_t i = 0; i < pes; ++i) {
    const double a = m.mu[i];
    m.x[i] = m.x[i] * m.root[i];
    m.x[i] = a * m.p[i] + m.x[i];
    for (int32_t k = 1; k < taps; ++k) {
      m.x[k * n + i] = a * m.p[k * n + i] + m.p[(k - 1) * n + i] - a * m.x[(k - 1) * n + i];
    }
  }
}

// The dual's step, PE by PE, from the last tap down, for the PEs [0, pes).
void dualStepByHand(Memory& m, int32_t n, int32_t taps, int32_t pes) {
  for (int32_t i = 0; i < pes; ++i) {
    const double a = m.mu[i];
    for (int32_t k = taps - 1; k >= 1; --k) {
      const double c = m.t[k * n + i];
      m.e[k * n + i] = a * c + m.e[k * n + i];
      m.e[(k - 1) * n + i] = c - a * m.e[k * n + i] + m.e[(k - 1) * n + i];
      m.g[i] = c * m.x[k * n + i] - m.e[k * n + i] * m.x[(k - 1) * n + i] + m.g[i];
    }
    m.e[i] = m.e[i] + a * m.t[i] / m.root[i];
    m.e[i] = m.root[i] * m.e[i];
    m.g[i] = m.g[i] + m.x[i] * m.t[i] / m.root[i];
  }
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One form of the kernels: lanes of some width over the PEs of whole groups, the others left
// alone (the components step those with their loops).
struct Form {
  std::string name;
  int32_t lanes;
  std::function<bool(Memory&, int32_t n, int32_t taps, int32_t groups)> step;
  std::function<void(Memory&, int32_t n, int32_t taps, int32_t groups)> dualStep;
};

template <typename L>
Form formOf(const std::string& name) {
  return {name, L::kCount,
          [](Memory& m, int32_t n, int32_t taps, int32_t groups) {
            return laguerreStepLanes<L>(m.x.data(), m.p.data(), m.mu.data(), m.root.data(), n, taps,
                                        groups);
          },
          [](Memory& m, int32_t n, int32_t taps, int32_t groups) {
            laguerreDualStepLanes<L>(m.e.data(), m.t.data(), m.x.data(), m.mu.data(), m.root.data(),
                                     m.g.data(), n, taps, groups);
          }};
}

std::vector<Form> forms() {
  std::vector<Form> all = {formOf<PortableLanes<2>>("portable, two lanes"),
                           formOf<PortableLanes<4>>("portable, four lanes")};
#if defined(VESK_HAS_VECTOR_LANES)
  all.push_back(formOf<VectorLanes<2>>("vector, two lanes"));
  all.push_back(formOf<VectorLanes<4>>("vector, four lanes"));
#endif
  return all;
}

// The kernel tables step every PE: the groups of lanes, then the loops for the rest, and the loops
// alone for a memory without roots.
TEST(LaguerreKernels, EveryTableStepsTheWholeMemoryAsByHand) {
  std::vector<std::pair<std::string, const KernelTable*>> tables = {
      {"two-lane table", &baselineKernelTable()}};
  if (wideKernelTable() != nullptr && wideLanesAvailable()) {
    tables.push_back({"four-lane table", wideKernelTable()});
  }
  for (const auto& [name, table] : tables) {
    for (const int32_t n : {1, 3, 4, 7, 44}) {
      for (const int32_t taps : {1, 2, 5, 8}) {
        for (const bool roots : {true, false}) {
          Memory expected = drawMemory(n, taps);
          Memory got = expected;
          stepByHand(expected, n, taps, n);
          const FrameFiniteness finiteness =
              table->laguerreStep(got.x.data(), got.p.data(), got.mu.data(),
                                  roots ? got.root.data() : nullptr, n, taps);
          const bool whole = roots && n % table->lanes == 0;
          EXPECT_EQ(finiteness, whole ? FrameFiniteness::kAllFinite : FrameFiniteness::kUnknown)
              << name << ", " << n << " PEs";
          EXPECT_TRUE(sameBits(got.x, expected.x))
              << name << ", " << n << " PEs, " << taps << " taps, roots " << roots << ": step";
          Memory expectedDual = drawMemory(n, taps);
          Memory gotDual = expectedDual;
          dualStepByHand(expectedDual, n, taps, n);
          table->laguerreDualStep(gotDual.e.data(), gotDual.t.data(), gotDual.x.data(),
                                  gotDual.mu.data(), roots ? gotDual.root.data() : nullptr,
                                  gotDual.g.data(), n, taps);
          EXPECT_TRUE(sameBits(gotDual.e, expectedDual.e) && sameBits(gotDual.g, expectedDual.g))
              << name << ", " << n << " PEs, " << taps << " taps, roots " << roots << ": dual";
        }
      }
    }
  }
}

TEST(LaguerreKernels, EveryFormOfLanesGivesTheBitsOfTheStepsByHandAndLeavesTheOtherPEs) {
  for (const Form& form : forms()) {
    for (const int32_t n : {1, 3, 4, 7, 44}) {
      for (const int32_t taps : {1, 2, 5, 8}) {
        const int32_t groups = n / form.lanes;
        Memory expected = drawMemory(n, taps);
        Memory got = expected;
        stepByHand(expected, n, taps, groups * form.lanes);
        EXPECT_TRUE(form.step(got, n, taps, groups)) << form.name << ": all finite";
        EXPECT_TRUE(sameBits(got.x, expected.x))
            << form.name << ", " << n << " PEs, " << taps << " taps: memory step";
        Memory expectedDual = drawMemory(n, taps);
        Memory gotDual = expectedDual;
        dualStepByHand(expectedDual, n, taps, groups * form.lanes);
        form.dualStep(gotDual, n, taps, groups);
        EXPECT_TRUE(sameBits(gotDual.e, expectedDual.e) && sameBits(gotDual.g, expectedDual.g))
            << form.name << ", " << n << " PEs, " << taps << " taps: dual step";
      }
    }
  }
}

// The step answers whether every value it stored is finite: a NaN or an infinity anywhere in the
// previous frame or the inputs, at any tap of any PE of a group, makes it say no.
TEST(LaguerreKernels, StepSaysWhetherEveryValueItStoredIsFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int32_t n = 44, taps = 3;
  for (const Form& form : forms()) {
    for (const int32_t at : {0, 5, n + 17, 2 * n + 43}) {
      for (const double bad : {nan, inf, -inf}) {
        Memory previous = drawMemory(n, taps);
        previous.p[static_cast<size_t>(at)] = bad;
        EXPECT_FALSE(form.step(previous, n, taps, n / form.lanes))
            << form.name << ", " << bad << " at previous value " << at;
        Memory input = drawMemory(n, taps);
        input.x[static_cast<size_t>(at % n)] = bad;
        EXPECT_FALSE(form.step(input, n, taps, n / form.lanes))
            << form.name << ", " << bad << " at input " << at % n;
      }
    }
    // Finite operands whose sum overflows: tap 1 of PE 3 is 0.9 * 1.7e308 + 1.7e308 - 0.9 x_0
    // with x_0 below 1.6e308, beyond the largest double.
    Memory overflow = drawMemory(n, taps);
    overflow.mu[3] = 0.9;
    overflow.root[3] = std::sqrt(1.0 - 0.81);
    overflow.p[static_cast<size_t>(n + 3)] = 1.7e308;
    overflow.p[3] = 1.7e308;
    EXPECT_FALSE(form.step(overflow, n, taps, n / form.lanes)) << form.name << ", overflow";
  }
}

}  // namespace
}  // namespace vesk
