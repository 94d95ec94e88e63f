#include "network/Normalization.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kernels/Kernels.h"

namespace vesk {

namespace {

// The weight file stores coefficients with 16 significant digits; keeping them at that precision
// makes a saved and reloaded network apply exactly the coefficients the original applies. A value
// whose 16 digits round past the largest double stays as it is: the file writes it with 17.
double atFilePrecision(double value) {
  if (!std::isfinite(value)) return value;
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 15);
  double rounded = value;
  const auto read = std::from_chars(text, written.ptr, rounded);
  if (read.ec != std::errc() || !std::isfinite(rounded)) return value;
  return rounded;
}

void mapRange(double min, double max, double lo, double hi, double& scale, double& offset) {
  // A channel without one finite value maps like a constant 0.
  if (std::isnan(min)) min = max = 0.0;
  if (min - max == 0.0) {
    scale = 1.0;
    offset = hi - max;
  } else {
    scale = (hi - lo) / (max - min);
    offset = hi - scale * max;
  }
  scale = atFilePrecision(scale);
  offset = atFilePrecision(offset);
}

// Widens [min, max] by v; the tests are strict and the second runs only when the first fails.
// Values that are not finite are left out: one infinity would make the channel's scale 0 and its
// offset NaN, and so every later input of the channel, and every output, NaN. A range that has no
// finite value yet is NaN at both ends.
void widen(double v, double& min, double& max) {
  if (!std::isfinite(v)) return;
  if (std::isnan(min)) {
    min = max = v;
  } else if (v < min) {
    min = v;
  } else if (v > max) {
    max = v;
  }
}

// The range's first value, or no range yet when it is not finite.
double rangeStart(double v) {
  return std::isfinite(v) ? v : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

void computeNormalization(const double* block, int32_t rows, int32_t width, double lo, double hi,
                          bool byChannel, double* scale, double* offset) {
  assert(rows >= 1);
  if (byChannel) {
    // block[r * width + c]: channel c of row r. Every channel sees its values in row order, as
    // a pass per channel would, but the block is read once, row by row, in memory order; scale
    // and offset hold each channel's min and max until the mapping replaces them.
    double* min = scale;
    double* max = offset;
    for (int32_t c = 0; c < width; ++c) min[c] = max[c] = rangeStart(block[c]);
    const KernelTable& kernel = kernels();
    for (int32_t r = 1; r < rows; ++r) {
      kernel.widenRanges(block + static_cast<int64_t>(r) * width, width, min, max);
    }
    for (int32_t c = 0; c < width; ++c) {
      const double channelMin = min[c];
      const double channelMax = max[c];
      mapRange(channelMin, channelMax, lo, hi, scale[c], offset[c]);
    }
    return;
  }
  double min = rangeStart(block[0]);
  double max = min;
  for (int32_t c = 0; c < width; ++c) {
    for (int32_t r = 0; r < rows; ++r) widen(block[static_cast<int64_t>(r) * width + c], min, max);
  }
  double sharedScale, sharedOffset;
  mapRange(min, max, lo, hi, sharedScale, sharedOffset);
  for (int32_t c = 0; c < width; ++c) {
    scale[c] = sharedScale;
    offset[c] = sharedOffset;
  }
}

}  // namespace vesk
