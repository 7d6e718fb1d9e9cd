// Sound effects (not built yet: the release logs once).
#include "text/sound_effect.h"

#include "host/script_log.h"

namespace adv {

void AdvSeReleaseAll(SoundState*) { AdvLogNotBuilt("AdvSeReleaseAll"); }
void AdvSeReleaseFinished(SoundState*) { AdvLogNotBuilt("AdvSeReleaseFinished"); }

}  // namespace adv
