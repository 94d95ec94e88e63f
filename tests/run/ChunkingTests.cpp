#include <gtest/gtest.h>

#include <numeric>

#include "Chunking.h"

namespace vesk::run {
namespace {

// Exemplars counted from the start of the run at the end of every chunk but the last.
std::vector<long long> chunkEnds(const std::vector<int>& chunks, int rows) {
  std::vector<long long> ends;
  long long epochs = 0;
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    epochs += chunks[i];
    ends.push_back(epochs * rows);
  }
  return ends;
}

TEST(Chunking, AlignedEpochsAreTwoHundredOverTheGreatestCommonDivisor) {
  EXPECT_EQ(updateAlignedEpochs(200), 1);  // one update per epoch
  EXPECT_EQ(updateAlignedEpochs(400), 1);
  EXPECT_EQ(updateAlignedEpochs(10), 20);    // gcd 10: an update every 20 epochs
  EXPECT_EQ(updateAlignedEpochs(265), 40);   // gcd 5
  EXPECT_EQ(updateAlignedEpochs(199), 200);  // coprime
  EXPECT_EQ(updateAlignedEpochs(150), 4);    // gcd 50: 4 * 150 = 600 = 3 updates
}

TEST(Chunking, EveryChunkButTheLastEndsAtAnUpdate) {
  for (const int rows : {1, 7, 10, 150, 199, 200, 265, 1000, 4321}) {
    for (const int epochs : {1, 3, 40, 99, 100, 101, 1000, 12345}) {
      const std::vector<int> chunks = planChunks(epochs, rows, 0);
      EXPECT_EQ(std::accumulate(chunks.begin(), chunks.end(), 0LL), epochs)
          << rows << " rows, " << epochs << " epochs";
      for (const long long exemplars : chunkEnds(chunks, rows)) {
        EXPECT_EQ(exemplars % kExemplarsPerUpdate, 0) << rows << " rows, " << epochs << " epochs";
      }
    }
  }
}

TEST(Chunking, AutomaticChunksAreAboutAHundredthOfTheRun) {
  // 3000 epochs of 200 rows: 30 epochs per chunk, 100 chunks.
  const std::vector<int> chunks = planChunks(3000, 200, 0);
  EXPECT_EQ(chunks.size(), 100u);
  EXPECT_EQ(chunks.front(), 30);
  // 3000 epochs of 265 rows: a hundredth is 30, rounded up to the aligned 40: 75 chunks.
  const std::vector<int> aligned = planChunks(3000, 265, 0);
  EXPECT_EQ(aligned.size(), 75u);
  EXPECT_EQ(aligned.front(), 40);
}

TEST(Chunking, ShortRunsThatCannotAlignRunInOneChunk) {
  EXPECT_EQ(planChunks(150, 199, 0), std::vector<int>{150});
  EXPECT_EQ(planChunks(1, 7, 0), std::vector<int>{1});
}

TEST(Chunking, TheLastChunkTakesTheRemainder) {
  EXPECT_EQ(planChunks(50, 10, 20), (std::vector<int>{20, 20, 10}));
}

TEST(Chunking, RequestedChunksMustEndAtAnUpdate) {
  EXPECT_TRUE(isAlignedChunk(20, 10));
  EXPECT_TRUE(isAlignedChunk(40, 10));
  EXPECT_FALSE(isAlignedChunk(30, 10));  // 300 exemplars: the update counter is at 100
  EXPECT_FALSE(isAlignedChunk(0, 10));
}

}  // namespace
}  // namespace vesk::run
