// How a training run is split into several train calls without changing a single weight
// update. The library updates the weights after every 200th backpropagated exemplar, counting
// across epochs but starting again at 0 in every call, so a call may end only where that count is
// at an update: after E epochs of R rows when E * R is a multiple of 200.
#ifndef VESK_RUN_CHUNKING_H
#define VESK_RUN_CHUNKING_H

#include <vector>

namespace vesk::run {

// Exemplars the library backpropagates between two weight updates.
constexpr int kExemplarsPerUpdate = 200;

// The smallest epoch count after which R rows end exactly at an update: 200 / gcd(R, 200).
int updateAlignedEpochs(int rows);

// Splits totalEpochs into chunks for rows training rows. Every chunk but the last is a multiple of
// updateAlignedEpochs(rows); the last one ends the run, where a single call would end too. With
// chunkEpochs 0 the chunk is about a hundredth of the run, rounded up to that multiple, so the
// plan depends only on the run and never on the machine's speed. A chunkEpochs that is not such a
// multiple is refused by the caller (see isAlignedChunk).
std::vector<int> planChunks(int totalEpochs, int rows, int chunkEpochs);

bool isAlignedChunk(int chunkEpochs, int rows);

}  // namespace vesk::run

#endif
