// Sprite pixel operations: the sprite options (colour effects and blurs with
// a restore of the first pixels) and the copy of the back buffer into a
// sprite. Not built yet: both log once that they are not available and leave
// the pixels as they are, reporting success so that the game goes on.
//
// Game thread inside RenderLock.
#include "TEV.h"
#include "sys/not_available.h"

extern "C" {

TEVAPI int32_t TevSpriteSetOption(SpriteRecord*, int32_t) {
  NOT_AVAILABLE_YET("TevSpriteSetOption");
  return 1;
}

TEVAPI int32_t TevSpriteBackBafferCopy(SpriteRecord*) {
  NOT_AVAILABLE_YET("TevSpriteBackBafferCopy");
  return 1;
}

}  // extern "C"
