// Sprites: the record's life (creation of empty and decoded sprites, release),
// the pixel lock and the draw callback that hands a sprite to the renderer.
//
// Creation and release run on the game thread inside RenderLock or on the
// work thread during an asynchronous load; the draw callback runs on the game
// thread in the frame render, under RenderLock and RenderListLock.
#include "media/sprite/sprite.h"

#include <cstring>
#include <new>
#include <span>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "media/effect/fx_effect.h"
#include "media/image/ge_image.h"
#include "media/image/image_kind.h"
#include "media/video/movie_sprite.h"
#include "media/render/render_device.h"
#include "media/transition/sprite_transition.h"
#include "sys/clock.h"
#include "sys/error.h"

namespace tev {
namespace {

// Gives an image back to the renderer's store and frees its record.
void SpriteImageRelease(SpriteImage* image) {
  if (!image) return;
  if (RenderDevice* renderer = ActiveRenderer()) renderer->ImageRelease(image->slot);
  TevMemoryFree(image);
}

// Unlinks the sprite's node. The game passes the render list it made the
// sprite on; should it pass another (or none), the node is looked for in the
// active list too, since a node left behind would draw a freed record.
void SpriteRemoveNode(TevRender* renderList, SpriteRecord* sprite) {
  if (RenderListRemove(renderList, sprite)) return;
  TevRender* active = ActiveRender();
  if (active != renderList && RenderListRemove(active, sprite)) return;
  LogError("TevSpriteRelease: the sprite's node is in no render list it was given or that is active");
}

// A sprite around an image made by the caller: sizes and source rectangle,
// then its node. Frees everything and gives null when the node cannot be made.
SpriteRecord* SpriteFinish(TevRender* renderList, SpriteRecord* sprite, int32_t displayWidth, int32_t displayHeight) {
  sprite->imageWidth = sprite->image->width;
  sprite->imageHeight = sprite->image->height;
  sprite->width = displayWidth;
  sprite->height = displayHeight;
  sprite->srcRect = {0, 0, displayWidth, displayHeight};
  if (SpriteInsertNode(renderList, sprite)) return sprite;
  SpriteImageRelease(sprite->image);
  SpriteRecordFree(sprite);
  return nullptr;
}

}  // namespace

int32_t SpriteInvalidHandle() {
  sys::setLastError(sys::ErrorInvalidHandle);
  return 0;
}

SpriteRecord* SpriteRecordNew(int32_t priority) {
  void* block = TevMemoryAlloc(sizeof(SpriteRecord), 1);
  if (!block) return nullptr;
  auto* sprite = new (block) SpriteRecord{};
  sprite->priority = priority;
  return sprite;
}

void SpriteRecordFree(SpriteRecord* sprite) {
  if (!sprite) return;
  sprite->~SpriteRecord();
  TevMemoryFree(sprite);
}

bool SpriteInsertNode(TevRender* renderList, SpriteRecord* sprite) {
  sprite->node = TevRenderInsert(renderList, sprite, SpriteDraw, sprite->priority);
  return sprite->node != nullptr;
}

void SpriteSetName(SpriteRecord* sprite, const char* name) {
  std::memset(sprite->name, 0, sizeof(sprite->name));
  if (name) std::memcpy(sprite->name, name, strnlen(name, SpriteNameLimit));
}

uint32_t* SpriteLockPixels(SpriteRecord* sprite, int32_t* width, int32_t* height) {
  RenderDevice* renderer = ActiveRenderer();
  if (!sprite || !sprite->image || !renderer) return nullptr;
  // The owner goes first, so a draw never sees the flag with a stale owner.
  sprite->lockOwner.store(sys::currentThreadId());
  sprite->locked.store(1);
  int32_t pitch = 0;
  uint32_t* pixels = renderer->LockPixels(sprite->image, &pitch);
  if (!pixels) {
    sprite->locked.store(0);
    sprite->lockOwner.store(0);
    return nullptr;
  }
  // The software renderer's rows are the image's width apart; a GPU texture
  // may be larger than the image (its lock gives the texture's pitch).
  if (width) *width = pitch;
  if (height) *height = sprite->image->height;
  return pixels;
}

void SpriteUnlockPixels(SpriteRecord* sprite) {
  if (!sprite) return;
  if (RenderDevice* renderer = ActiveRenderer(); renderer && sprite->image) renderer->UnlockPixels(sprite->image);
  sprite->locked.store(0);
  sprite->lockOwner.store(0);
}

int32_t SpriteDraw(void* renderer, void* object) {
  auto* sprite = static_cast<SpriteRecord*>(object);
  if (!sprite) return SpriteInvalidHandle();
  if (sprite->transitionKind != 0 || !sprite->visible) return 1;
  // Another thread writing the pixels finishes first.
  const sys::ThreadId self = sys::currentThreadId();
  while (sprite->locked.load() && sprite->lockOwner.load() != self) sys::sleepMs(1);
  RenderDevice* device = AsRenderDevice(renderer);
  if (!device) return 1;

  SpriteDrawParams params{};
  params.image = sprite->image;
  if (device->IsGpu()) {
    params.x = static_cast<float>(sprite->offsetX) + sprite->x;
    params.y = static_cast<float>(sprite->offsetY) + sprite->y;
    params.addressing = sprite->addressing;
    params.skewX = sprite->skewX;
    params.skewY = sprite->skewY;
    params.perspective = sprite->perspective;
  } else {
    // The software renderer places whole pixels: the truncated position plus
    // the offset (wrapping as the 32-bit sum does).
    params.x = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(TruncToInt32(sprite->x)) + static_cast<uint32_t>(sprite->offsetX)));
    params.y = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(TruncToInt32(sprite->y)) + static_cast<uint32_t>(sprite->offsetY)));
  }
  params.z = sprite->z;
  params.rotateX = sprite->rotateX;
  params.rotateY = sprite->rotateY;
  params.rotateZ = sprite->rotateZ;
  params.scaleX = sprite->scaleX;
  params.scaleY = sprite->scaleY;
  params.srcLeft = sprite->srcRect.left;
  params.srcTop = sprite->srcRect.top;
  params.srcRight = sprite->srcRect.right;
  params.srcBottom = sprite->srcRect.bottom;
  params.color = sprite->color;
  params.renderMode = sprite->renderMode;
  params.centerX = sprite->centerX;
  params.centerY = sprite->centerY;
  FxEvaluation evaluation{};
  params.fx = sprite->fx ? FxEffectEvaluate(sprite->fx, &evaluation) : nullptr;
  device->DrawSprite(params);
  return 1;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI SpriteRecord* TevSpriteCreate(TevRender* renderList, int32_t width, int32_t height, int32_t priority) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderList || !renderer) return NoSprite();
  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return nullptr;
  sprite->image = renderer->ImageCreate(width, height);
  if (!sprite->image) {
    SpriteRecordFree(sprite);
    return nullptr;
  }
  return SpriteFinish(renderList, sprite, width, height);
}

TEVAPI SpriteRecord* TevSpriteLoadMemory(TevRender* renderList, const char* name, const void* file, uint32_t size,
                                         int32_t priority) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderList || !renderer) return NoSprite();
  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(file);
  sprite->image = renderer->LoadMemory(name, bytes, bytes ? size : 0);
  if (!sprite->image) {
    SpriteRecordFree(sprite);
    return nullptr;
  }
  SpriteSetName(sprite, name);
  // A GE image carries its position and its display size (one cell of a
  // strip); every other kind shows its whole picture at 0, 0.
  int32_t displayWidth = sprite->image->width;
  int32_t displayHeight = sprite->image->height;
  const std::span<const uint8_t> image(bytes, bytes ? size : 0);
  GeHeader header;
  if (DetectImageKind(image) == ImageKind::Ge && GeReadHeader(image, &header)) {
    sprite->x = static_cast<float>(header.x);
    sprite->y = static_cast<float>(header.y);
    displayWidth = static_cast<int32_t>(header.displayWidth);
    displayHeight = static_cast<int32_t>(header.displayHeight);
  }
  return SpriteFinish(renderList, sprite, displayWidth, displayHeight);
}

TEVAPI int32_t TevSpriteRelease(TevRender* renderList, SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  // No list walk may see a half-released sprite.
  sys::LockGuard lock(RenderListLock());
  if (sprite->movie) MovieGraphRelease(sprite->movie);
  sprite->movie = nullptr;
  // A cross-fade still holding the sprite must not draw it once it is gone.
  if (sprite->transitionKind != 0) TransitionForgetSprite(sprite);
  if (sprite->node) SpriteRemoveNode(renderList, sprite);
  sprite->node = nullptr;
  if (sprite->fx) FxEffectFree(sprite->fx);
  sprite->fx = nullptr;
  if (sprite->savedPixels) TevMemoryFree(sprite->savedPixels);
  sprite->savedPixels = nullptr;
  SpriteImageRelease(sprite->image);
  sprite->image = nullptr;
  SpriteRecordFree(sprite);
  return 1;
}

TEVAPI int32_t TevSpriteReleaseArray(TevRender* renderList, SpriteRecord** sprites, int32_t count) {
  if (!sprites) return SpriteInvalidHandle();
  int32_t failed = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (!sprites[i]) continue;
    if (!TevSpriteRelease(renderList, sprites[i])) failed = 1;
    sprites[i] = nullptr;
  }
  return failed;
}

}  // extern "C"
