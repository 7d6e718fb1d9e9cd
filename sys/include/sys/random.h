// The platform's standard pseudo-random generator: a 32-bit linear
// congruential state (multiplier 214013, increment 2531011) whose bits 16 to
// 30 are the result, 0 to 32767. One state for the whole process, seeded with 1.
#pragma once
#include <cstdint>

namespace sys {

inline constexpr int StdRandMax = 32767;

void stdSrand(uint32_t seed);
int stdRand();

}  // namespace sys
