// System buttons: the 32 SystemButtonSlots tied to fixed inputs. Game thread.
#pragma once

#include <cstdint>

#include "interface/button_state.h"

namespace adv {

// The per-frame system-button check: 1 when a slot's jump was made (the
// script then runs in the system-button context), else 0.
int32_t AdvSystemButtonUpdate(ButtonSystem* system);

}  // namespace adv
