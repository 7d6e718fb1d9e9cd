// Sound effects: the 16 sound-effect channels of SoundState and the commands
// of group 0x05. Game thread.
#pragma once

#include <cstdint>

#include "script/save_buffer.h"
#include "text/sound_state.h"

namespace adv {

// Releases and zero-fills all 16 channels (script reset and release).
void AdvSeReleaseAll(SoundState* state);
// The per-frame release (the start task, after the script step): every
// channel whose sound stopped and that is not kept loaded is released and cleared.
void AdvSeReleaseFinished(SoundState* state);

// The volume of an effect: the last per-name entry whose prefix starts name,
// else the setting of the channel that holds the handle.
void AdvSeApplyVolume(SoundState* state, SoundChannelHandle handle, const char* name);
// The channel setting alone (volume and frequency) of the channel that holds handle.
void AdvSeApplyChannelSettings(SoundState* state, SoundChannelHandle handle);

// The effects block of a snapshot: the pending pan, the per-name entries, the
// channel settings and the channel records.
void AdvSeStateWrite(ScriptContext* ctx);
// Restores the block: looping and preloaded effects are loaded again (a
// looping one starts with a 2000 ms fade-in); a bad record is left empty and
// the others are restored.
void AdvSeStateRead(ScriptContext* ctx);

// Binds the handlers of group 0x05.
void AdvSeCommandsBind();

}  // namespace adv
