// Sound effects: the 16 sound-effect channels of SoundState. Game thread.
#pragma once

#include <cstdint>

#include "save/save_state.h"
#include "text/sound_state.h"

namespace adv {

// Releases and zero-fills all 16 channels (script reset and release).
void AdvSeReleaseAll(SoundState* state);
// The per-frame release (the start task, after the script step): every
// channel whose sound stopped and that is not kept is released and cleared.
void AdvSeReleaseFinished(SoundState* state);

// ---- The save-state block ----
// The sound-effect block of the save state (pending pan, info entries,
// channel settings, channels: 1,396 bytes); the reader reloads the kept and
// looping channels.
void AdvSeStateWrite(SaveState* save, const SoundState* state);
int32_t AdvSeStateRead(SaveState* save, SoundState* state);

}  // namespace adv
