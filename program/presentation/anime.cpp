// Frame-script animations (not built yet: the release logs once).
#include "presentation/anime.h"

#include "host/script_log.h"

namespace adv {

void AdvAnimeReleaseAll() { AdvLogNotBuilt("AdvAnimeReleaseAll"); }
void AdvAnimeUpdateAll() { AdvLogNotBuilt("AdvAnimeUpdateAll"); }

}  // namespace adv
