// Save state and snapshots.
#pragma once

#include <cstdint>

#include "host/script_context.h"

namespace adv {

// Sets up SaveState at script load (thumbnail size, the two state buffers and
// the thumbnail buffer); 1, or 0 when an allocation fails (nothing is kept).
int32_t AdvSaveStateInit(ScriptContext* ctx);

}  // namespace adv
