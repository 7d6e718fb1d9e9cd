// System buttons: the 32 SystemButtonSlots tied to fixed inputs, and their
// commands (group 0x0c). Game thread, or the work-thread interpreter.
#pragma once

#include <cstdint>

#include "interface/button_state.h"

namespace adv {

// The per-frame system-button check: 1 when a slot's jump was made (the
// script then runs in the system-button context), else 0.
int32_t AdvSystemButtonUpdate(ButtonSystem* system);
// Binds the handlers of group 0x0c in the CommandGroupTable.
void AdvSystemButtonCommandsBind();

}  // namespace adv
