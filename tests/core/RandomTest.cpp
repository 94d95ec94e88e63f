#include <gtest/gtest.h>

#include <thread>

#include "core/Random.h"

namespace vesk {
namespace {

TEST(Random, FirstDrawsAfterSeeding) {
  // seed 1: state 1 * 214013 + 2531011 = 2745024, and (2745024 >> 16) & 0x7FFF = 41.
  seedRandom(1);
  EXPECT_EQ(drawRandom(), 41);
  // seed 0: state 2531011, and (2531011 >> 16) & 0x7FFF = 38.
  seedRandom(0);
  EXPECT_EQ(drawRandom(), 38);
  EXPECT_EQ(randomState(), 2531011u);
  // Draws stay within 0..32767 and the state wraps modulo 2^32.
  seedRandom(0xFFFFFFFFu);
  for (int k = 0; k < 1000; ++k) {
    const int32_t r = drawRandom();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32767);
  }
}

TEST(Random, StateBelongsToTheCallingThread) {
  seedRandom(12345);
  const uint32_t before = randomState();
  int32_t otherFirst = -1;
  uint32_t otherStart = 0;
  std::thread other([&] {
    otherStart = randomState();  // a thread that never seeded starts from 1
    otherFirst = drawRandom();
    seedRandom(999);
    drawRandom();
  });
  other.join();
  EXPECT_EQ(otherStart, 1u);
  EXPECT_EQ(otherFirst, 41);
  EXPECT_EQ(randomState(), before);
}

}  // namespace
}  // namespace vesk
