#include "core/Random.h"

namespace vesk {

namespace {
thread_local uint32_t generatorState = 1;
}

void seedRandom(uint32_t seed) { generatorState = seed; }

int32_t drawRandom() {
  // state = state * 214013 + 2531011 (mod 2^32); the draw is bits 16 to 30.
  generatorState = generatorState * 214013u + 2531011u;
  return static_cast<int32_t>((generatorState >> 16) & 0x7FFFu);
}

uint32_t randomState() { return generatorState; }

}  // namespace vesk
