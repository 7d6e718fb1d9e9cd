// Sprite cross-fade handles (see sprite_transition.h). The start is a
// placeholder that finishes the cross-fade at once; creating, querying,
// cancelling and releasing a handle are complete.
#include "media/transition/sprite_transition.h"

#include "media/sprite/sprite.h"
#include "sys/error.h"
#include "sys/not_available.h"

using namespace tev;

extern "C" {

TEVAPI TransitionHandle* TevSpriteCreateTransitionHandle(void) {
  auto* handle = static_cast<TransitionHandle*>(TevMemoryAlloc(sizeof(TransitionHandle), 1));
  if (!handle) sys::setLastError(sys::ErrorAccessDenied);
  return handle;
}

TEVAPI int32_t TevSpriteSetTransition(TevRender* renderList, SpriteRecord* appearing, SpriteRecord* disappearing,
                                      int32_t kind, uint32_t startTime, uint32_t duration, TransitionHandle* handle) {
  if (!handle) return SpriteInvalidHandle();
  if (!appearing && !disappearing) {
    sys::setLastError(sys::ErrorInvalidFunction);
    return 0;
  }
  if (handle->state != TransitionIdle) TevSpriteCancelTransition(handle);
  NOT_AVAILABLE_YET("TevSpriteSetTransition");
  handle->kind = kind;
  handle->renderList = renderList;
  handle->appearing = appearing;
  handle->disappearing = disappearing;
  handle->reserved = -1;
  handle->duration = duration;
  handle->startTime = startTime;
  // No cross-fade is drawn yet: both sprites keep drawing themselves and the
  // handle is finished at once, so its owner's next check cancels it.
  handle->state = TransitionFinished;
  return 1;
}

TEVAPI int32_t TevSpriteGetTransitionState(TransitionHandle* handle) {
  return handle ? handle->state : TransitionNoHandle;
}

TEVAPI int32_t TevSpriteCancelTransition(TransitionHandle* handle) {
  if (!handle || handle->state == TransitionIdle) return SpriteInvalidHandle();
  if (handle->appearing) handle->appearing->transitionKind = 0;
  if (handle->disappearing) {
    handle->disappearing->transitionKind = 0;
    TevSpriteRelease(handle->renderList, handle->disappearing);
  }
  *handle = TransitionHandle{};
  return 1;
}

TEVAPI int32_t TevSpriteReleaseTransitionHandle(TransitionHandle* handle) {
  if (!handle) return SpriteInvalidHandle();
  if (handle->state != TransitionIdle) TevSpriteCancelTransition(handle);
  TevMemoryFree(handle);
  return 1;
}

}  // extern "C"
