// Character voices and background voices of SoundState. Game thread (voice
// files load on the work thread).
#pragma once

#include <cstdint>

#include "save/save_state.h"
#include "text/sound_state.h"

namespace adv {

// Releases and zero-fills the background voices and the voice channels,
// clears the voice-wait mask and the auto-pan table (script reset and release).
void AdvVoiceReset(SoundState* state);
// The per-frame release (the start task, after the music): unless a voice is
// loading, finished voice and background-voice channels are released.
void AdvVoiceReleaseFinished(SoundState* state);

// ---- The save-state block ----
// The auto-pan table (640 bytes) and the 8 background-voice channels
// (8 x 92 bytes) of the save state; the reader restarts the looping ones.
void AdvBgvStateWrite(SaveState* save, const SoundState* state);
int32_t AdvBgvStateRead(SaveState* save, SoundState* state);
// 1 while a background voice plays.
int32_t AdvBgvIsPlaying(const SoundState* state);

}  // namespace adv
