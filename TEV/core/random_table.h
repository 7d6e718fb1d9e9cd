// The cyclic random table inside the engine state.
#pragma once

#include <cstdint>

namespace tev {

// Seeds the standard generator with the current time.
void RandomSeedFromTime();
// Allocates count words and fills them from the standard generator; index := 0.
// False when the engine state is missing, count is not positive or memory runs out.
bool RandomTableCreate(int32_t count);
// Frees the table.
void RandomTableRelease();

}  // namespace tev
