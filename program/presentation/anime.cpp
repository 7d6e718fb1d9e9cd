// Frame-script animations (not built yet: every operation logs once; no
// animation loads, so none is ever in use).
#include "presentation/anime.h"

#include "presentation/layer_object.h"
#include "sys/not_available.h"

namespace adv {

int32_t AdvAnimeLoad(const char*, LayerObject* object) {
  NOT_AVAILABLE_YET("AdvAnimeLoad");
  if (object) object->animeIndex = 0;
  return 0;
}

int32_t AdvAnimeStart(int32_t) {
  NOT_AVAILABLE_YET("AdvAnimeStart");
  return 1;
}

int32_t AdvAnimeRelease(int32_t) {
  NOT_AVAILABLE_YET("AdvAnimeRelease");
  return 0;
}

int32_t AdvAnimeInUse(int32_t) { return 0; }
int32_t AdvAnimeState(int32_t) { return 0; }

void AdvAnimeReleaseAll() { NOT_AVAILABLE_YET("AdvAnimeReleaseAll"); }
void AdvAnimeUpdateAll() { NOT_AVAILABLE_YET("AdvAnimeUpdateAll"); }

}  // namespace adv
