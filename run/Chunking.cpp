/*
 * Works out the epoch counts at which a training run may be cut, built on the aligned length for
 * its row count.
 */
#include "Chunking.h"

#include <algorithm>
#include <numeric>

namespace vesk::run {

int updateAlignedEpochs(int rows) {
  return kExemplarsPerUpdate / std::gcd(rows, kExemplarsPerUpdate);
}

bool isAlignedChunk(int chunkEpochs, int rows) {
  return chunkEpochs > 0 && chunkEpochs % updateAlignedEpochs(rows) == 0;
}

std::vector<int> planChunks(int totalEpochs, int rows, int chunkEpochs) {
  const int aligned = updateAlignedEpochs(rows);
  if (chunkEpochs <= 0) {
    const long long target = std::max(1LL, (totalEpochs + 99LL) / 100);
    // For 1000 epochs of 150 rows the aligned length is 4 and the target 10, which rounds up to
    // 12: 83 chunks of 12, then one of 4.
    chunkEpochs = static_cast<int>(std::min<long long>((target + aligned - 1) / aligned * aligned,
                                                       std::max(totalEpochs, aligned)));
  }
  std::vector<int> chunks;
  for (long long done = 0; done < totalEpochs; done += chunkEpochs) {
    chunks.push_back(static_cast<int>(std::min<long long>(chunkEpochs, totalEpochs - done)));
  }
  return chunks;
}

}  // namespace vesk::run
