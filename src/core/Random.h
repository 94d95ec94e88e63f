// The library's one random generator: a 32-bit linear congruential generator whose state belongs
// to the calling thread. Components draw weights from it; the network seeds it.
#pragma once

#include <cstdint>

namespace vesk {

// Sets the calling thread's state to seed.
void seedRandom(uint32_t seed);

// Advances the calling thread's state and returns a value from 0 to 32767.
int32_t drawRandom();

// The calling thread's current state (a thread that never seeded starts from 1).
uint32_t randomState();

}  // namespace vesk
