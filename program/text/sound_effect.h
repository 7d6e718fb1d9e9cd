// Sound effects: the 16 sound-effect channels of SoundState. Game thread.
#pragma once

#include "host/script_context.h"

namespace adv {

// Releases and zero-fills all 16 channels (script reset and release).
void AdvSeReleaseAll(SoundState* state);

}  // namespace adv
