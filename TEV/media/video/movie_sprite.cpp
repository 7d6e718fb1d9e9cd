// Movie sprites (not built yet: no sprite carries a movie record until movie
// sprites can be made; the exports log once that movies are not available and
// make nothing, so a movie image is a failed load to the game).
#include "media/video/movie_sprite.h"

#include "TEV.h"
#include "sys/not_available.h"

namespace tev {

int32_t MovieGraphRelease(MovieRecord*) {
  NOT_AVAILABLE_YET("MovieGraphRelease");
  return 1;
}

}  // namespace tev

extern "C" {

TEVAPI SpriteRecord* TevMSpriteLoad(TevRender*, const char*, int32_t) {
  NOT_AVAILABLE_YET("TevMSpriteLoad");
  return nullptr;
}

TEVAPI SpriteRecord* TevMSpriteInfoCreate(const char*, int32_t, int32_t, int32_t) {
  NOT_AVAILABLE_YET("TevMSpriteInfoCreate");
  return nullptr;
}

TEVAPI int32_t TevMSpritePlay(SpriteRecord*, int32_t) {
  NOT_AVAILABLE_YET("TevMSpritePlay");
  return 0;
}

}  // extern "C"
