// Linear normalization coefficients: normalized = raw * scale + offset, one pair per channel,
// computed from the range of a block of exemplars.
#pragma once

#include <cstdint>

namespace vesk {

// Fills scale[c] and offset[c] for the width channels of a rows x width block so that each
// channel's range maps onto [lo, hi] (one range per channel when byChannel, else one range for
// the whole block stored for every channel). A constant range gets scale 1 and offset hi - max.
// Both coefficients are kept at the 16 significant digits the weight file stores, so a saved
// network reloads exactly. rows must be at least 1: with no rows there is no range to map.
void computeNormalization(const double* block, int32_t rows, int32_t width, double lo, double hi,
                          bool byChannel, double* scale, double* offset);

}  // namespace vesk
