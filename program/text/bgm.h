// Background music: the two music channels of SoundState. Game thread.
#pragma once

#include <cstdint>

#include "save/save_state.h"
#include "text/sound_state.h"

namespace adv {

// Releases both music channels and zero-fills their records (script reset and release).
void AdvBgmReleaseAll(SoundState* state);
// The per-frame release (the start task, after the sound effects): a finished
// channel is released; a playing one with an auto-volume flag gets its step.
void AdvBgmReleaseFinished(SoundState* state);

// ---- The save-state block ----
// The two music channels of the save state (2 x 92 bytes); the reader
// loads and restarts them unless fadeIn is 0 (a history load).
void AdvBgmStateWrite(SaveState* save, const SoundState* state);
int32_t AdvBgmStateRead(SaveState* save, SoundState* state, int32_t fadeIn);

}  // namespace adv
