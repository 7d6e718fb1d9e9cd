// Sound effects (not built yet: the release logs once).
#include "text/sound_effect.h"

#include "script/script_log.h"

namespace adv {

void AdvSeReleaseAll(SoundState*) { AdvLogNotBuilt("AdvSeReleaseAll"); }
void AdvSeReleaseFinished(SoundState*) { AdvLogNotBuilt("AdvSeReleaseFinished"); }

}  // namespace adv
