// Sound effects: the 16 sound-effect channels of SoundState. Game thread.
#pragma once

#include "script/script_context.h"

namespace adv {

// Releases and zero-fills all 16 channels (script reset and release).
void AdvSeReleaseAll(SoundState* state);
// The per-frame release (the start task, after the script step): every
// channel whose sound stopped and that is not kept is released and cleared.
void AdvSeReleaseFinished(SoundState* state);

}  // namespace adv
