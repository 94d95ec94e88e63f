/*
 * Carries a network's training history through the comment lines of a weight file's text.
 * readProvenance scans them line by line up to the first section, and epochsComment writes one of
 * the lines that scan looks for. Both must keep the same words, or a later run would not find the
 * history.
 */
#include "Provenance.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace vesk::run {

Provenance readProvenance(const std::string& text) {
  Provenance provenance;
  std::istringstream lines(text);
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    if (first) {  // the version line
      first = false;
      continue;
    }
    if (!line.empty() && line[0] == '#') break;
    double low = 0.0;
    double high = 0.0;
    char how[32] = {};
    long long epochs = 0;
    unsigned long seed = 0;
    if (std::sscanf(line.c_str(), "// input range %lf %lf (%31[^)])", &low, &high, how) == 3) {
      provenance.rangeKnown = true;
      provenance.low = low;
      provenance.high = high;
      provenance.probed = std::strcmp(how, "chosen by the range probe") == 0;
    } else if (std::sscanf(line.c_str(), "// trained %lld epochs in all, from seed %lu", &epochs,
                           &seed) == 2 &&
               epochs >= 0 && seed <= UINT32_MAX) {
      provenance.epochs = epochs;
      provenance.seed = static_cast<uint32_t>(seed);
    } else if (std::sscanf(line.c_str(), "// trained %lld epochs in all", &epochs) == 1 &&
               epochs >= 0) {
      // Also reached when the seed is missing or above UINT32_MAX: the epochs still count, and the
      // seed keeps the value it had.
      provenance.epochs = epochs;
    }
  }
  return provenance;
}

std::string epochsComment(int64_t epochs, const std::optional<uint32_t>& seed) {
  std::string comment = "// trained " + std::to_string(epochs) + " epochs in all";
  if (seed) comment += ", from seed " + std::to_string(*seed);
  return comment;
}

}  // namespace vesk::run
