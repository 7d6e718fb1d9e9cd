// Character voices and background voices of SoundState. Game thread (voice
// files load on the work thread).
#pragma once

#include "text/sound_state.h"

namespace adv {

// Releases and zero-fills the background voices and the voice channels,
// clears the voice-wait mask and the auto-pan table (script reset and release).
void AdvVoiceReset(SoundState* state);
// The per-frame release (the start task, after the music): unless a voice is
// loading, finished voice and background-voice channels are released.
void AdvVoiceReleaseFinished(SoundState* state);

}  // namespace adv
