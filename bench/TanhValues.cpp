// The library's tanh on doubles read from standard input (raw, native byte order), written to
// standard output in the same form: bench/tanh_accuracy.py compares them with an independent
// reference. The argument chooses the lanes: 1 (the scalar form), 2 or 4 (where the processor
// runs the four-lane kernels; otherwise the program fails).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/Kernels.h"
#include "kernels/LaneWidth.h"
#include "numerics/Elementary.h"

int main(int argc, char** argv) {
  const int lanes = argc > 1 ? std::atoi(argv[1]) : 2;
  if (lanes != 1 && lanes != 2 && lanes != 4) {
    std::fprintf(stderr, "usage: vesk_tanh_values [1|2|4] < doubles > doubles\n");
    return 2;
  }
  if (lanes == 4 && (vesk::wideKernelTable() == nullptr || !vesk::wideLanesAvailable())) {
    std::fprintf(stderr, "vesk_tanh_values: this processor has no four-lane kernels\n");
    return 1;
  }
  std::vector<double> values(1 << 16);
  for (;;) {
    const size_t n = std::fread(values.data(), sizeof(double), values.size(), stdin);
    if (n == 0) break;
    if (lanes == 1) {
      for (size_t i = 0; i < n; ++i) values[i] = vesk::elementary::tanh(values[i]);
    } else if (lanes == 2) {
      vesk::elementary::tanhInPlace(values.data(), static_cast<int64_t>(n));
    } else {
      vesk::wideKernelTable()->tanh(values.data(), static_cast<int64_t>(n));
    }
    if (std::fwrite(values.data(), sizeof(double), n, stdout) != n) return 1;
  }
  return std::ferror(stdin) ? 1 : 0;
}
