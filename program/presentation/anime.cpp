// Frame-script animations (not built yet: every operation logs once; no
// animation loads, so none is ever in use).
#include "presentation/anime.h"

#include "script/script_log.h"
#include "presentation/layer_object.h"

namespace adv {

int32_t AdvAnimeLoad(const char*, LayerObject* object) {
  AdvLogNotBuilt("AdvAnimeLoad");
  if (object) object->animeIndex = 0;
  return 0;
}

int32_t AdvAnimeStart(int32_t) {
  AdvLogNotBuilt("AdvAnimeStart");
  return 1;
}

int32_t AdvAnimeRelease(int32_t) {
  AdvLogNotBuilt("AdvAnimeRelease");
  return 0;
}

int32_t AdvAnimeInUse(int32_t) { return 0; }
int32_t AdvAnimeState(int32_t) { return 0; }

void AdvAnimeReleaseAll() { AdvLogNotBuilt("AdvAnimeReleaseAll"); }
void AdvAnimeUpdateAll() { AdvLogNotBuilt("AdvAnimeUpdateAll"); }

}  // namespace adv
