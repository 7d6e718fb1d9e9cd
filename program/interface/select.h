// Choices: the SelectState block of ScriptContext. Game thread.
#pragma once

#include "interface/select_state.h"

namespace adv {

// Releases the choice sprites and zeroes the record (script reset and release).
void AdvSelectRelease(SelectState* state);

}  // namespace adv
