// Background music: the two music channels of SoundState. Game thread.
#pragma once

#include "text/sound_state.h"

namespace adv {

// Releases both music channels and zero-fills their records (script reset and release).
void AdvBgmReleaseAll(SoundState* state);
// The per-frame release (the start task, after the sound effects): a finished
// channel is released; a playing one with an auto-volume flag gets its step.
void AdvBgmReleaseFinished(SoundState* state);

}  // namespace adv
