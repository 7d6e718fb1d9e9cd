// Voices (not built yet: the reset logs once).
#include "text/voice.h"

#include "script/script_log.h"

namespace adv {

void AdvVoiceReset(SoundState*) { AdvLogNotBuilt("AdvVoiceReset"); }
void AdvVoiceReleaseFinished(SoundState*) { AdvLogNotBuilt("AdvVoiceReleaseFinished"); }

}  // namespace adv
