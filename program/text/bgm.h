// Background music: the two music channels of SoundState and the commands of
// group 0x04. Game thread.
#pragma once

#include <cstdint>

#include "script/save_buffer.h"
#include "text/sound_state.h"

namespace adv {

// Releases both music channels, zero-fills their records and gives the music
// type its volume again (script reset and release).
void AdvBgmReleaseAll(SoundState* state);
// The per-frame check (the start task, after the sound effects): a finished
// channel is released; a playing one with a volume fade gets its step.
void AdvBgmReleaseFinished(SoundState* state);
// Lowers the music while a voice plays (voicePlaying 1) and gives it back
// afterwards (0); only while the music auto volume is on.
void AdvBgmAutoVolume(SoundState* state, int32_t voicePlaying);

// The music block of a snapshot: both records as they would be heard, a fade
// taken as complete and a fading-out piece as silence.
void AdvBgmStateWrite(ScriptContext* ctx);
// Restores the block: each named record is loaded again at its volume and,
// unless the restore belongs to a backlog jump, started looping with a
// 3000 ms fade-in. A bad record is left empty; the others are restored.
void AdvBgmStateRead(ScriptContext* ctx, bool historyJump);

// Binds the handlers of group 0x04.
void AdvBgmCommandsBind();

}  // namespace adv
