// Sound effects (not built yet: the release logs once).
#include "text/sound_effect.h"

#include "sys/not_available.h"

namespace adv {

void AdvSeReleaseAll(SoundState*) { NOT_AVAILABLE_YET("AdvSeReleaseAll"); }
void AdvSeReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvSeReleaseFinished"); }

}  // namespace adv
