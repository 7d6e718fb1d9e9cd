// Background music: the two music channels of SoundState. Game thread.
#pragma once

#include "host/script_context.h"

namespace adv {

// Releases both music channels and zero-fills their records (script reset and release).
void AdvBgmReleaseAll(SoundState* state);

}  // namespace adv
