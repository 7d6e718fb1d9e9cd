// Voices (not built yet: the reset logs once).
#include "text/voice.h"

#include "sys/not_available.h"

namespace adv {

void AdvVoiceReset(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceReset"); }
void AdvVoiceReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvVoiceReleaseFinished"); }

}  // namespace adv
