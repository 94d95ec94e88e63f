#include "network/Normalization.h"

#include <cassert>
#include <charconv>
#include <cmath>

namespace vesk {

namespace {

// The weight file stores coefficients with 16 significant digits; keeping them at that precision
// makes a saved and reloaded network apply exactly the coefficients the original applies.
double atFilePrecision(double value) {
  if (!std::isfinite(value)) return value;
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 15);
  double rounded = value;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

void mapRange(double min, double max, double lo, double hi, double& scale, double& offset) {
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
void widen(double v, double& min, double& max) {
  if (v < min) {
    min = v;
  } else if (v > max) {
    max = v;
  }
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
    for (int32_t c = 0; c < width; ++c) min[c] = max[c] = block[c];
    for (int32_t r = 1; r < rows; ++r) {
      const double* row = block + static_cast<int64_t>(r) * width;
      for (int32_t c = 0; c < width; ++c) widen(row[c], min[c], max[c]);
    }
    for (int32_t c = 0; c < width; ++c) {
      const double channelMin = min[c];
      const double channelMax = max[c];
      mapRange(channelMin, channelMax, lo, hi, scale[c], offset[c]);
    }
    return;
  }
  double min = block[0];
  double max = block[0];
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
