// Sound state and settings (not built yet: the voice probe and the voice-call clear log once).
#include "text/sound_state.h"

#include "host/script_log.h"

namespace adv {

void AdvCharacterVoiceProbe(ScriptContext*) { AdvLogNotBuilt("AdvCharacterVoiceProbe"); }
void AdvVoiceCallClear(SoundState*) { AdvLogNotBuilt("AdvVoiceCallClear"); }

}  // namespace adv
