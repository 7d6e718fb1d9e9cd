// Background music (not built yet: the release logs once).
#include "text/bgm.h"

#include "sys/not_available.h"

namespace adv {

void AdvBgmReleaseAll(SoundState*) { NOT_AVAILABLE_YET("AdvBgmReleaseAll"); }
void AdvBgmReleaseFinished(SoundState*) { NOT_AVAILABLE_YET("AdvBgmReleaseFinished"); }

}  // namespace adv
