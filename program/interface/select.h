// Choices: the SelectState block of ScriptContext. Game thread.
#pragma once

#include <cstdint>

#include "interface/select_state.h"
#include "save/save_state.h"

namespace adv {

// Releases the choice sprites and zeroes the record (script reset and release).
void AdvSelectRelease(SelectState* state);

// ---- The save-state block ----
// The choices' block of the save state (28 bytes: image operand, three
// colours, the on, off and decide labels).
void AdvSelectStateWrite(SaveState* save, const SelectState* state);
int32_t AdvSelectStateRead(SaveState* save, SelectState* state);

}  // namespace adv
