#include "kernels/LaneWidth.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vesk {

namespace {

// -1 until the first kernel asks, then 0 (two lanes) or 1 (four).
std::atomic<int> chosenWidth{-1};

int widthFromSetting() {
  if (!wideLanesAvailable()) return 0;
  const char* setting = std::getenv("VESK_KERNELS");
  return setting != nullptr && std::strcmp(setting, "baseline") == 0 ? 0 : 1;
}

}  // namespace

bool wideLanesAvailable() {
#if VESK_HAS_WIDE_LANES
  // The compiler's check covers the system too: it asks whether the upper halves of the AVX
  // registers are saved across context switches.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

bool wideLanes() {
  int width = chosenWidth.load(std::memory_order_relaxed);
  if (width < 0) {
    width = widthFromSetting();
    chosenWidth.store(width, std::memory_order_relaxed);
  }
  return width == 1;
}

bool chooseWideLanes(bool wide) {
  const bool holds = !wide || wideLanesAvailable();
  chosenWidth.store(wide && holds ? 1 : 0, std::memory_order_relaxed);
  return holds;
}

}  // namespace vesk
