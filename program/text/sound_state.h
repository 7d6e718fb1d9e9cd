// Sound state and settings.
#pragma once

#include "host/script_context.h"

namespace adv {

// Run once at script load: looks for the character voice "VO_QUILLMAREN0001"
// with each sound extension, records whether one exists and the prefix
// length, and gives the 8 background-voice channels their initial state.
void AdvCharacterVoiceProbe(ScriptContext* ctx);
// Clears the eight voice-call slots (script reset).
void AdvVoiceCallClear(SoundState* state);

}  // namespace adv
