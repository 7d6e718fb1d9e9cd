// The engine's integer sine table: 512 entries of one full period in 16.16
// fixed point, used by the raster wave and other timed effects.
#pragma once

#include <cstdint>

namespace tev {

inline constexpr int EngineSineEntries = 512;

// The table (built on first use; any thread).
const int32_t* EngineSineTable();
// Entry index modulo 512 (negative indices wrap as well).
inline int32_t EngineSine(int64_t index) { return EngineSineTable()[index & (EngineSineEntries - 1)]; }

}  // namespace tev
