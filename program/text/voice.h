// Character voices and background voices of SoundState. Game thread (voice
// files load on the work thread).
#pragma once

#include <cstdint>

#include "text/sound_state.h"

namespace adv {

// Releases and zero-fills the background voices and the voice channels,
// clears the voice-wait mask and the auto-pan table (script reset and release).
void AdvVoiceReset(SoundState* state);
// The per-frame release (the start task, after the music): unless a voice is
// loading, finished voice and background-voice channels are released.
void AdvVoiceReleaseFinished(SoundState* state);

// What the message window asks of the voices:
// the voice-call end check (the end label once no voice channel 0-7 plays);
void AdvVoiceCallEnd(ScriptContext* ctx);
// releases voice channel n (0-7, 8, or -1 for 0-7) and, unless n is 8,
// resumes the paused background voices;
void AdvVoiceRelease(SoundState* state, int32_t channel);
// pauses the background voices whose key starts name; null resumes them;
void AdvBgvPauseForVoice(SoundState* state, const char* name);
// 1 when a voice channel 0-7 plays but cannot be heard;
int32_t AdvVoiceInaudible(ScriptContext* ctx);
// 1 while a voice channel 0-7 plays;
int32_t AdvVoiceIsPlaying(const SoundState* state);
// the voice-cut flag: the running voice stops when the next message starts.
int32_t AdvVoiceCutIs(const SoundState* state);

}  // namespace adv
