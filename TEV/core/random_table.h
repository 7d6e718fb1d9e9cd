// The cyclic random table inside the engine state.
#pragma once

#include <cstdint>

namespace tev {

// The random table's block of the engine state: the values, their number and
// the index of the next value. Used by the game thread (and the interpreter
// on the work thread under RenderLock).
struct RandomTable {
  int32_t* values = nullptr;
  int32_t size = 0;
  int32_t index = 0;
};

// Seeds the standard generator with the current time.
void RandomSeedFromTime();
// Allocates count words and fills them from the standard generator; index := 0.
// False when the engine state is missing, count is not positive or memory runs out.
bool RandomTableCreate(int32_t count);
// Frees the table.
void RandomTableRelease();

}  // namespace tev
