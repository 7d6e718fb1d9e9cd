// Sprite cross-fades (see sprite_transition.h): the handle's life, its node's
// draw and the draw records for each renderer.
//
// The two renderers place a cross-fade differently: the software renderer
// composes both pictures at the appearing sprite's whole-pixel place (the
// disappearing sprite takes its own position and rotation, with the appearing
// sprite's scale), the GPU renderer draws the disappearing sprite centred on
// the appearing one with the appearing sprite's depth, rotations and centre.
#include "media/transition/sprite_transition.h"

#include "core/error_report.h"
#include "core/render_list.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"
#include "sys/clock.h"
#include "sys/error.h"

namespace tev {
namespace {

// Another thread writing a sprite's pixels (a movie frame, an image load)
// finishes before the sprite is drawn; its own thread never waits for itself.
void WaitForPixels(const SpriteRecord* sprite) {
  if (!sprite) return;
  const sys::ThreadId self = sys::currentThreadId();
  while (sprite->locked.load() && sprite->lockOwner.load() != self) sys::sleepMs(1);
}

uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha & 0xFF) << 24; }

// What both renderers take of a sprite: image, rotation, scale, source
// rectangle, colour and mode; no fx effect runs during a cross-fade.
SpriteDrawParams SpriteParams(const SpriteRecord& sprite) {
  SpriteDrawParams params{};
  params.image = sprite.image;
  params.z = sprite.z;
  params.rotateX = sprite.rotateX;
  params.rotateY = sprite.rotateY;
  params.rotateZ = sprite.rotateZ;
  params.scaleX = sprite.scaleX;
  params.scaleY = sprite.scaleY;
  params.srcLeft = sprite.srcRect.left;
  params.srcTop = sprite.srcRect.top;
  params.srcRight = sprite.srcRect.right;
  params.srcBottom = sprite.srcRect.bottom;
  params.color = sprite.color;
  params.renderMode = sprite.renderMode;
  params.centerX = sprite.centerX;
  params.centerY = sprite.centerY;
  params.fx = nullptr;
  return params;
}

// The software renderer's whole-pixel place: the truncated position plus the
// offset, wrapping as the 32-bit sum does.
SpriteDrawParams DibSprite(const SpriteRecord& sprite) {
  SpriteDrawParams params = SpriteParams(sprite);
  params.x = static_cast<float>(
      static_cast<int32_t>(static_cast<uint32_t>(TruncToInt32(sprite.x)) + static_cast<uint32_t>(sprite.offsetX)));
  params.y = static_cast<float>(
      static_cast<int32_t>(static_cast<uint32_t>(TruncToInt32(sprite.y)) + static_cast<uint32_t>(sprite.offsetY)));
  return params;
}

SpriteDrawParams GpuSprite(const SpriteRecord& sprite) {
  SpriteDrawParams params = SpriteParams(sprite);
  params.x = static_cast<float>(sprite.offsetX) + sprite.x;
  params.y = static_cast<float>(sprite.offsetY) + sprite.y;
  params.addressing = sprite.addressing;
  params.skewX = sprite.skewX;
  params.skewY = sprite.skewY;
  params.perspective = sprite.perspective;
  return params;
}

uint32_t AlphaOf(const SpriteRecord& sprite) { return sprite.color >> 24; }
// trunc(alpha x weight), the alpha of a sprite at a weight from 0 to 1.
uint32_t Weighted(uint32_t alpha, float weight) {
  return static_cast<uint32_t>(TruncToInt32(static_cast<float>(alpha) * weight));
}

// The common part of both records: which sprites take part at t, each with
// its weighted alpha. makeSprite gives a sprite's own placement.
template <typename MakeSprite>
bool FillParams(const TransitionHandle& handle, float t, TransitionDrawParams* out, MakeSprite makeSprite) {
  *out = TransitionDrawParams{};
  out->progress = t;
  const SpriteRecord* in = handle.appearing;
  const SpriteRecord* away = handle.disappearing;
  if (in) {
    if (!in->visible) return false;
    const uint32_t a = AlphaOf(*in);
    const uint32_t alphaIn = Weighted(a, t);
    out->appearing = makeSprite(*in);
    out->appearing.color = WithAlpha(in->color, alphaIn);
    // A cross-fade without a duration is over in its first frame: only the
    // new picture is drawn.
    if (away && handle.duration != 0) {
      if (!away->visible) return false;
      out->disappearing = makeSprite(*away);
      out->disappearing.color = WithAlpha(away->color, a - alphaIn);
    }
    return true;
  }
  if (!away || !away->visible) return false;
  out->disappearing = makeSprite(*away);
  out->disappearing.color = WithAlpha(away->color, Weighted(AlphaOf(*away), 1.0f - t));
  return true;
}

}  // namespace

float TransitionProgress(TransitionHandle* handle, uint32_t now) {
  uint32_t elapsed = now - handle->startTime;
  if (elapsed >= handle->duration) {
    elapsed = handle->duration;
    handle->state = TransitionFinished;
  }
  if (handle->duration == 0) return 1.0f;
  return static_cast<float>(elapsed) / static_cast<float>(handle->duration);
}

bool TransitionParamsDib(const TransitionHandle& handle, float t, TransitionDrawParams* out) {
  if (!FillParams(handle, t, out, DibSprite)) return false;
  // The disappearing picture is composed with the appearing one, at the
  // appearing sprite's scale.
  if (handle.appearing && handle.disappearing && handle.duration != 0) {
    out->disappearing.scaleX = out->appearing.scaleX;
    out->disappearing.scaleY = out->appearing.scaleY;
  }
  return true;
}

bool TransitionParamsD3D(const TransitionHandle& handle, float t, TransitionDrawParams* out) {
  if (!FillParams(handle, t, out, GpuSprite)) return false;
  if (!handle.appearing || !handle.disappearing || handle.duration == 0) return true;
  // Centred on the appearing sprite, with its depth, rotations and centre
  // offset; the disappearing sprite keeps its own scale.
  const SpriteDrawParams& in = out->appearing;
  SpriteDrawParams& away = out->disappearing;
  const int32_t widthIn = in.srcRight - in.srcLeft;
  const int32_t heightIn = in.srcBottom - in.srcTop;
  const int32_t widthAway = away.srcRight - away.srcLeft;
  const int32_t heightAway = away.srcBottom - away.srcTop;
  away.x = in.x + static_cast<float>((widthIn - widthAway) >> 1);
  away.y = in.y + static_cast<float>((heightIn - heightAway) >> 1);
  away.z = in.z;
  away.rotateX = in.rotateX;
  away.rotateY = in.rotateY;
  away.rotateZ = in.rotateZ;
  away.centerX = in.centerX;
  away.centerY = in.centerY;
  return true;
}

int32_t TransitionDraw(void* renderer, void* object) {
  auto* handle = static_cast<TransitionHandle*>(object);
  if (!handle) return 1;
  // The clock runs for every kind, so a handle of any kind finishes and its
  // owner cancels it; only a cross-fade draws.
  const float t = TransitionProgress(handle, TevtimeGetTime());
  RenderDevice* device = AsRenderDevice(renderer);
  if (handle->kind != TransitionKindCrossFade || !device) return 1;
  WaitForPixels(handle->appearing);
  WaitForPixels(handle->disappearing);
  TransitionDrawParams params;
  const bool drawn =
      device->IsGpu() ? TransitionParamsD3D(*handle, t, &params) : TransitionParamsDib(*handle, t, &params);
  if (drawn) device->DrawTransition(params);
  return 1;
}

void TransitionForgetSprite(SpriteRecord* sprite) {
  if (!sprite || !sprite->node) return;
  TevRenderNode* node = sprite->node;
  while (node->prev) node = node->prev;  // the list's head
  for (node = node->next; node; node = node->next) {
    if (node->callback != TransitionDraw || !node->object) continue;
    auto* handle = static_cast<TransitionHandle*>(node->object);
    if (handle->appearing == sprite) handle->appearing = nullptr;
    if (handle->disappearing == sprite) handle->disappearing = nullptr;
  }
}

}  // namespace tev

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
  handle->kind = kind;
  handle->state = TransitionRunning;
  handle->renderList = renderList;
  handle->appearing = appearing;
  handle->disappearing = disappearing;
  handle->reserved = -1;
  handle->duration = duration;
  handle->startTime = startTime;
  if (appearing) appearing->transitionKind = kind;
  if (disappearing) disappearing->transitionKind = kind;
  // The node takes the place of the sprite it stands in front of.
  SpriteRecord* anchor = appearing ? appearing : disappearing;
  if (!TevRenderInsertNext(renderList, handle, TransitionDraw, anchor->priority, anchor)) {
    // Without a node nothing would ever draw or finish the cross-fade: it is
    // over at once, and its owner's next look cancels it.
    LogError("TevSpriteSetTransition: the cross-fade's node could not be made; it ends at once");
    handle->state = TransitionFinished;
  }
  return 1;
}

TEVAPI int32_t TevSpriteGetTransitionState(TransitionHandle* handle) {
  return handle ? handle->state : TransitionNoHandle;
}

TEVAPI int32_t TevSpriteCancelTransition(TransitionHandle* handle) {
  if (!handle || handle->state == TransitionIdle) return SpriteInvalidHandle();
  {
    sys::LockGuard lock(RenderListLock());
    if (!RenderListRemove(handle->renderList, handle)) RenderListRemove(ActiveRender(), handle);
  }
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
