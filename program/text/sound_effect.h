// Sound effects: the 16 sound-effect channels of SoundState. Game thread.
#pragma once

#include "text/sound_state.h"

namespace adv {

// Releases and zero-fills all 16 channels (script reset and release).
void AdvSeReleaseAll(SoundState* state);
// The per-frame release (the start task, after the script step): every
// channel whose sound stopped and that is not kept is released and cleared.
void AdvSeReleaseFinished(SoundState* state);

}  // namespace adv
