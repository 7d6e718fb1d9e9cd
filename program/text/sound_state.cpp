// Sound state and settings (not built yet: the voice probe logs once).
#include "text/sound_state.h"

#include "host/script_log.h"

namespace adv {

void AdvCharacterVoiceProbe(ScriptContext*) { AdvLogNotBuilt("AdvCharacterVoiceProbe"); }

}  // namespace adv
