// Sound state and settings: the SoundState block of ScriptContext (music,
// sound effects, voices and their settings) and what works on it. Game
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TEV.h"

namespace adv {

struct ScriptContext;

// A placeholder until the sound commands are built.
struct SoundState {};

// The sound settings block of "system.dat": 2944 bytes.
inline constexpr size_t SoundSettingsSize = 2944;

// Loads a sound of the game by name into the engine pool of type: nothing
// during a fast-forward (music only reserves a channel), else the name with
// ".ogg", then with ".wav"; the handle, or 0 (logged unless a voice).
SoundChannelHandle AdvSoundLoad(const char* name, int32_t type, const SoundLoopParams* params);

// Run once at script load: looks for the character voice "VO_QUILLMAREN0001"
// with each sound extension, records whether one exists and the prefix
// length, and gives the 8 background-voice channels their initial state.
void AdvCharacterVoiceProbe(ScriptContext* ctx);
// Clears the eight voice-call slots (script reset).
void AdvVoiceCallClear(SoundState* state);

// Takes the sound settings block of "system.dat" (SoundSettingsSize bytes)
// into state and applies the volumes to the engine.
void AdvSoundSettingsRead(const uint8_t* block, SoundState* state);
// Writes the sound settings block of state (SoundSettingsSize bytes).
void AdvSoundSettingsWrite(uint8_t* block, const SoundState* state);
// The defaults of a new "system.dat": master, music, voice and effect volumes
// 5000, background voice 0, every enable 1, music auto volume 5000; applied
// to the engine.
void AdvSoundSettingsDefaults(SoundState* state);

}  // namespace adv
