// Background music (not built yet: the release logs once).
#include "text/bgm.h"

#include "script/script_log.h"

namespace adv {

void AdvBgmReleaseAll(SoundState*) { AdvLogNotBuilt("AdvBgmReleaseAll"); }
void AdvBgmReleaseFinished(SoundState*) { AdvLogNotBuilt("AdvBgmReleaseFinished"); }

}  // namespace adv
