// The engine's sine tables of one full period in 512 entries: an integer one
// in 16.16 fixed point (the raster wave and other timed effects) and a float
// one given to six decimals (sprite rotation, the mosaic transition).
#pragma once

#include <cstdint>

namespace tev {

inline constexpr int EngineSineEntries = 512;

// The table (built on first use; any thread).
const int32_t* EngineSineTable();
// Entry index modulo 512 (negative indices wrap as well).
inline int32_t EngineSine(int64_t index) { return EngineSineTable()[index & (EngineSineEntries - 1)]; }

// The float table (built on first use; any thread).
const float* EngineSineFloatTable();
// Float entry index modulo 512.
inline float EngineSineFloat(int64_t index) { return EngineSineFloatTable()[index & (EngineSineEntries - 1)]; }

}  // namespace tev
