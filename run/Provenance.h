// Where a network's weights come from, as comment lines of its weight file: the normalized input
// range it was trained with, the epochs it has been trained in all and the seed its first weights
// were drawn from. A run that continues a network reads them from its start and writes them on,
// so a network trained in several runs keeps its history.
#ifndef VESK_RUN_PROVENANCE_H
#define VESK_RUN_PROVENANCE_H

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::run {

struct Provenance {
  bool rangeKnown = false;
  double low = 0.0;
  double high = 0.0;
  bool probed = false;
  int64_t epochs = 0;  // trained in all
  std::optional<uint32_t> seed;
};

// The provenance in the comment lines of a weight file's text (between its version line and its
// first section); what a line does not say stays unknown.
Provenance readProvenance(const std::string& text);

// "// trained N epochs in all, from seed S" (without the seed when it is not known).
std::string epochsComment(int64_t epochs, const std::optional<uint32_t>& seed);

}  // namespace vesk::run

#endif
