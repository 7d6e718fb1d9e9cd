// The sprite exports that read and change a live sprite: setters and getters,
// SpriteInfo in and out, the aspect position conversion, hit tests, the pixel
// lock and painting.
//
// Game thread inside RenderLock (the frame render, which reads the same
// fields, runs under it too). Moving a node takes RenderListLock inside
// RenderListResort. Pixels are reached only through the image's real size:
// the record's imageWidth and imageHeight are the game's to set.
#include <algorithm>
#include <cstring>

#include "core/engine_state.h"
#include "core/utility.h"
#include "media/render/image_store.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"

namespace tev {
namespace {

// Wrapping 32-bit sum, as the node value and positions are added.
int32_t AddWrapping(int32_t a, int32_t b) {
  // Adds as unsigned, where overflow is defined, then converts back, so AddWrapping(INT32_MAX, 1)
  // gives INT32_MIN rather than undefined behaviour.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// -value, wrapping for the smallest value.
int32_t NegateWrapping(int32_t value) { return static_cast<int32_t>(0u - static_cast<uint32_t>(value)); }

// The node value after a position change: trunc(z) + the base priority.
void ResortByPosition(SpriteRecord* sprite) {
  // For example, z = 2.7 and priority 10 give node value 12, and z = -1.5 with priority 10 gives
  // 9. Any change of z can therefore move the sprite in the draw order.
  RenderListResort(sprite->node, AddWrapping(TruncToInt32(sprite->z), sprite->priority));
}

// A handle the debug heap fills freed or uninitialised memory with (in its
// 32-bit and 64-bit widths): a stale handle, never a sprite.
bool IsFillPattern(const void* handle) {
  // The handle is compared as an integer only and never dereferenced, so even a freed block is
  // never read.
  const auto value = reinterpret_cast<uintptr_t>(handle);
  for (uintptr_t pattern : {uintptr_t{0xCCCCCCCCu}, uintptr_t{0xDDDDDDDDu}, uintptr_t{0xEEEEEEEEu}}) {
    // The second test is the pattern repeated in both halves, the form it takes when pointers are
    // 64 bits wide.
    if (value == pattern || value == (pattern | pattern << 32)) return true;
  }
  return false;
}

// The size of the image's store slot (the texture's under the GPU renderer).
void SlotSize(const SpriteImage* image, int32_t* width, int32_t* height) {
  // With no renderer or no store slot, the image's own size is reported.
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || !image->slot) {
    *width = image->width;
    *height = image->height;
  } else if (renderer->IsGpu()) {
    // A texture may be larger than the image it holds, so these sizes can exceed image->width and
    // image->height.
    const auto* slot = static_cast<const TextureSlot*>(image->slot);
    *width = slot->textureWidth;
    *height = slot->textureHeight;
  } else {
    const auto* slot = static_cast<const ImageSlot*>(image->slot);
    *width = slot->width;
    *height = slot->height;
  }
}

// The alpha of the image pixel at (x, y), or -1 when the point lies outside
// the image's pixels (or it has none).
int32_t PixelAlpha(SpriteRecord* sprite, int64_t x, int64_t y) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || !sprite->image) return -1;
  int32_t pitch = 0;
  // The lock is taken for this single read. It is always released below before returning, so a hit
  // test never leaves the image locked.
  const uint32_t* pixels = renderer->LockPixels(sprite->image, &pitch);
  if (!pixels) return -1;
  int32_t alpha = -1;
  // x is also checked against the pitch, so the read never runs past the end of a row. The alpha
  // is the top byte of the 32-bit pixel. For example, pitch 256 with x 3 and y 2 reads
  // pixels[515].
  if (x >= 0 && y >= 0 && x < sprite->image->width && x < pitch && y < sprite->image->height)
    alpha = static_cast<int32_t>(pixels[y * pitch + x] >> 24);
  renderer->UnlockPixels(sprite->image);
  return alpha;
}

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

// The value is stored as given; the draw callback skips the sprite only when it is 0.
TEVAPI int32_t TevSpriteViewCtrl(SpriteRecord* sprite, int32_t visible) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->visible = visible;
  return 1;
}

TEVAPI int32_t TevSpriteViewIs(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  // The stored value is returned as is. A null sprite also gives 0, like a hidden one; only the
  // last error tells the two apart.
  return sprite->visible;
}

TEVAPI int32_t TevSpriteSetColor(SpriteRecord* sprite, uint32_t colour) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->color = colour;
  return 1;
}

// z and the base priority together make the node value, so the node is re-sorted after each
// position change.
TEVAPI int32_t TevSpriteSetPos(SpriteRecord* sprite, float x, float y, float z) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->x = x;
  sprite->y = y;
  sprite->z = z;
  ResortByPosition(sprite);
  return 1;
}

TEVAPI int32_t TevSpriteMovePos(SpriteRecord* sprite, float dx, float dy, float dz) {
  if (!sprite) return SpriteInvalidHandle();
  // The deltas are added in float, so a large accumulated position loses fractional precision.
  sprite->x += dx;
  sprite->y += dy;
  sprite->z += dz;
  ResortByPosition(sprite);
  return 1;
}

// Offsets are not part of the node value and are added only at draw and hit time, so no re-sort is
// needed.
TEVAPI int32_t TevSpriteSetOffsetPos(SpriteRecord* sprite, int32_t x, int32_t y) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->offsetX = x;
  sprite->offsetY = y;
  return 1;
}

TEVAPI int32_t TevSpriteMoveOffsetPos(SpriteRecord* sprite, int32_t dx, int32_t dy) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->offsetX = AddWrapping(sprite->offsetX, dx);
  sprite->offsetY = AddWrapping(sprite->offsetY, dy);
  return 1;
}

TEVAPI int32_t TevSpriteChangePriority(SpriteRecord* sprite, int32_t priority) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->priority = priority;
  // The node value becomes the priority alone. The next SetPos or MovePos recomputes it as
  // trunc(z) plus this priority.
  RenderListResort(sprite->node, priority);
  return 1;
}

TEVAPI int32_t TevSpriteSetScale(SpriteRecord* sprite, float scaleX, float scaleY) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->scaleX = scaleX;
  sprite->scaleY = scaleY;
  return 1;
}

// The angle is in 1/512 of a turn, so 128 is a quarter turn.
TEVAPI int32_t TevSpriteSetRotate(SpriteRecord* sprite, int32_t angle) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->rotateZ = static_cast<float>(angle);
  return 1;
}

TEVAPI int32_t TevSpriteSetRotateFloat(SpriteRecord* sprite, float angle) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->rotateZ = angle;
  return 1;
}

TEVAPI int32_t TevSpriteSetRotateEx(SpriteRecord* sprite, int32_t x, int32_t y, int32_t z) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->rotateX = static_cast<float>(x);
  sprite->rotateY = static_cast<float>(y);
  sprite->rotateZ = static_cast<float>(z);
  return 1;
}

TEVAPI int32_t TevSpriteSetRotateExFloat(SpriteRecord* sprite, float x, float y, float z) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->rotateX = x;
  sprite->rotateY = y;
  sprite->rotateZ = z;
  return 1;
}

TEVAPI int32_t TevSpriteSetRenderMode(SpriteRecord* sprite, int32_t mode) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->renderMode = mode;
  return 1;
}

TEVAPI int32_t TevSpriteSetLayer(SpriteRecord* sprite, int32_t layer) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->layer = layer;
  return 1;
}

// The centre is stored negated, so an offset of 16 is kept as -16. INT32_MIN stays INT32_MIN.
TEVAPI void TevSpriteSetCenterOffset(SpriteRecord* sprite, int32_t x, int32_t y) {
  if (!sprite) {
    SpriteInvalidHandle();
    return;
  }
  sprite->centerX = NegateWrapping(x);
  sprite->centerY = NegateWrapping(y);
}

TEVAPI void TevSpriteSetAddressUV(SpriteRecord* sprite, int32_t mode) {
  if (!sprite) {
    SpriteInvalidHandle();
    return;
  }
  sprite->addressing = mode;
}

// Only the display size changes; the source rectangle keeps its old size until TevSpriteSetRect or
// TevSpriteRectSetPos runs. TevSpriteRectSetPos uses this size as the cell size.
TEVAPI int32_t TevSpriteSetOffsetRect(SpriteRecord* sprite, int32_t width, int32_t height) {
  if (!sprite) return SpriteInvalidHandle();
  sprite->width = width;
  sprite->height = height;
  return 1;
}

TEVAPI int32_t TevSpriteSetRect(SpriteRecord* sprite, const TevRect* rect) {
  if (!sprite) return SpriteInvalidHandle();
  // A null rectangle selects the whole picture as the game sees it (imageWidth by imageHeight),
  // not the image's real size.
  sprite->srcRect = rect ? *rect : TevRect{0, 0, sprite->imageWidth, sprite->imageHeight};
  return 1;
}

TEVAPI int32_t TevSpriteGetRect(SpriteRecord* sprite, TevRect* rect) {
  if (!sprite || !rect) return SpriteInvalidHandle();
  *rect = sprite->srcRect;
  return 1;
}

TEVAPI int32_t TevSpriteRectSetPos(SpriteRecord* sprite, int32_t column, int32_t row) {
  if (!sprite) return SpriteInvalidHandle();
  // A cell past the image's last falls back to the last whole cell; the
  // products wrap and compare unsigned, so a negative cell does too.
  const uint32_t left = static_cast<uint32_t>(column) * static_cast<uint32_t>(sprite->width);
  const uint32_t top = static_cast<uint32_t>(row) * static_cast<uint32_t>(sprite->height);
  // For example, with width 32 and imageWidth 128, column 5 gives left 160, which is not below
  // 128, so x becomes 128 - 32 = 96 and the rectangle spans 96 to 128. Column -1 wraps to a huge
  // unsigned left and ends at 96 too.
  const int32_t x = left < static_cast<uint32_t>(sprite->imageWidth)
                        ? static_cast<int32_t>(left)
                        : AddWrapping(sprite->imageWidth, NegateWrapping(sprite->width));
  const int32_t y = top < static_cast<uint32_t>(sprite->imageHeight)
                        ? static_cast<int32_t>(top)
                        : AddWrapping(sprite->imageHeight, NegateWrapping(sprite->height));
  sprite->srcRect = {x, y, AddWrapping(x, sprite->width), AddWrapping(y, sprite->height)};
  return 1;
}

// A null sprite gives 0, the same as a zero width; only the last error tells them apart.
TEVAPI int32_t TevSpriteGetWidth(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  return sprite->width;
}

TEVAPI int32_t TevSpriteGetHeight(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  return sprite->height;
}

TEVAPI int32_t TevSpriteGetInfo(SpriteRecord* sprite, SpriteInfo* info) {
  if (!sprite || !info) return SpriteInvalidHandle();
  // This check runs after the null test. It prints a debug line and returns 0 without setting the
  // last error.
  if (IsFillPattern(sprite)) {
    TevDebugPrintf(0, "", "error TevSpriteGetInfo hSprite is Bad Pointer");
    return 0;
  }
  info->visible = sprite->visible;
  info->color = sprite->color;
  info->x = sprite->x;
  info->y = sprite->y;
  info->z = sprite->z;
  info->offsetX = sprite->offsetX;
  info->offsetY = sprite->offsetY;
  info->imageWidth = sprite->imageWidth;
  info->imageHeight = sprite->imageHeight;
  info->width = sprite->width;
  info->height = sprite->height;
  info->centerX = sprite->centerX;
  info->centerY = sprite->centerY;
  info->priority = sprite->priority;
  info->scaleX = sprite->scaleX;
  info->scaleY = sprite->scaleY;
  info->rotateX = sprite->rotateX;
  info->rotateY = sprite->rotateY;
  info->rotateZ = sprite->rotateZ;
  info->renderMode = sprite->renderMode;
  info->layer = sprite->layer;
  // The name and zeros up to byte 259; the last byte stays the caller's.
  const size_t nameLength = strnlen(sprite->name, SpriteNameLimit);
  std::memcpy(info->name, sprite->name, nameLength);
  std::memset(info->name + nameLength, 0, SpriteNameLimit - nameLength);
  // Without an image, slotWidth and slotHeight keep whatever the caller's structure held.
  if (sprite->image) SlotSize(sprite->image, &info->slotWidth, &info->slotHeight);
  info->addressing = sprite->addressing;
  info->skewX = sprite->skewX;
  info->skewY = sprite->skewY;
  info->perspective = sprite->perspective;
  return 1;
}

TEVAPI int32_t TevSpriteSetInfo(SpriteRecord* sprite, const SpriteInfo* info) {
  if (!sprite || !info) return SpriteInvalidHandle();
  sprite->visible = info->visible;
  sprite->color = info->color;
  sprite->x = info->x;
  sprite->y = info->y;
  sprite->z = info->z;
  sprite->offsetX = info->offsetX;
  sprite->offsetY = info->offsetY;
  // The game's picture size is overwritten without touching the image, so a later null
  // TevSpriteSetRect uses these values.
  sprite->imageWidth = info->imageWidth;
  sprite->imageHeight = info->imageHeight;
  sprite->width = info->width;
  sprite->height = info->height;
  sprite->centerX = info->centerX;
  sprite->centerY = info->centerY;
  sprite->priority = info->priority;
  sprite->scaleX = info->scaleX;
  sprite->scaleY = info->scaleY;
  sprite->rotateX = info->rotateX;
  sprite->rotateY = info->rotateY;
  sprite->rotateZ = info->rotateZ;
  sprite->renderMode = info->renderMode;
  sprite->layer = info->layer;
  // Exactly 259 bytes are copied and then terminated, so a name in info with no terminator is cut
  // at 259 characters.
  std::memcpy(sprite->name, info->name, SpriteNameLimit);
  sprite->name[SpriteNameLimit] = '\0';
  sprite->addressing = info->addressing;
  sprite->skewX = info->skewX;
  sprite->skewY = info->skewY;
  sprite->perspective = info->perspective;
  return 1;
}

TEVAPI void TevSpriteConvertAspectPosition(SpriteRecord* sprite, int32_t type) {
  if (!sprite) {
    SpriteInvalidHandle();
    return;
  }
  RenderDevice* renderer = ActiveRenderer();
  // The position changes only for types 1 to 4, and only with a system and a renderer present.
  // Otherwise the sprite stays as it was.
  if (!g_system || !renderer || type < 1 || type > 4) return;
  const TevSystemParameters& params = g_system->params;
  if (!params.fullScreen || params.aspectMode != 3) return;
  TevRect monitor{params.windowX, params.windowY, params.windowX, params.windowY};
  // A negative result leaves the sprite unchanged.
  if (GetMonitorRectAtPoint(&monitor) < 0) return;
  const TevRect& output = renderer->geometry.outputRect;
  const int64_t outputWidth = int64_t{output.right} - output.left;
  const int64_t outputHeight = int64_t{output.bottom} - output.top;
  // No output area yet: there is no ratio to convert by.
  if (outputWidth <= 0 || outputHeight <= 0) return;
  // This is the monitor-to-output ratio. For example, a 1920-wide monitor and a 1440-wide output
  // give sx 1.333.
  const float sx = static_cast<float>(int64_t{monitor.right} - monitor.left) / static_cast<float>(outputWidth);
  const float sy = static_cast<float>(int64_t{monitor.bottom} - monitor.top) / static_cast<float>(outputHeight);
  const int32_t hw = params.virtualWidth / 2;
  const int32_t hh = params.virtualHeight / 2;
  if (type == 4) {
    // Type 4 scales the position about the virtual centre. With virtualWidth 800 (hw 400), x 100
    // and sx 1.25: (100 - 400) * 1.25 + 400 = 25.
    sprite->x = (sprite->x - static_cast<float>(hw)) * sx + static_cast<float>(hw);
    sprite->y = (sprite->y - static_cast<float>(hh)) * sy + static_cast<float>(hh);
    return;
  }
  // With hw 400 and sx 1.25, dx = 400 - 500 = -100. For types 1 and 2, x right of the centre then
  // grows by 100 and x left of it shrinks by 100. For types 1 and 3, y is shifted by -dy on both
  // sides.
  const int32_t dx = hw - TruncToInt32(static_cast<float>(hw) * sx);
  const int32_t dy = hh - TruncToInt32(static_cast<float>(hh) * sy);
  if (type == 1 || type == 2)
    sprite->x =
        sprite->x > static_cast<float>(hw) ? sprite->x - static_cast<float>(dx) : sprite->x + static_cast<float>(dx);
  if (type == 1 || type == 3) sprite->y -= static_cast<float>(dy);
}

TEVAPI int32_t TevSpriteHit(SpriteRecord* sprite, int32_t x, int32_t y, int32_t alphaTest) {
  if (!sprite) return SpriteInvalidHandle();
  if (!sprite->visible) return 0;
  // Scale and rotation are not taken into account.
  const int64_t px = int64_t{x} - (int64_t{TruncToInt32(sprite->x)} + sprite->offsetX);
  const int64_t py = int64_t{y} - (int64_t{TruncToInt32(sprite->y)} + sprite->offsetY);
  const TevRect& rect = sprite->srcRect;
  if (px < 0 || py < 0 || px >= int64_t{rect.right} - rect.left || py >= int64_t{rect.bottom} - rect.top) return 0;
  if (!alphaTest) return 1;
  // A point beyond the image's pixels counts as a hit.
  const int32_t alpha = PixelAlpha(sprite, int64_t{rect.left} + px, int64_t{rect.top} + py);
  // Only a pixel with alpha exactly 0 fails the alpha test.
  return alpha != 0 ? 1 : 0;
}

TEVAPI SpriteRecord* TevSpriteGetForeground(int32_t x, int32_t y, int32_t alphaTest) {
  TevRender* render = ActiveRender();
  if (!render) return NoSprite();
  // The list lock is held for the whole walk, so no node can be unlinked or released under it.
  // Each hit test may also lock a sprite's pixels for its alpha read.
  sys::LockGuard lock(RenderListLock());
  SpriteRecord* found = nullptr;
  for (TevRenderNode* node = render->head.next; node; node = node->next) {
    if (!IsSpriteNode(node)) continue;
    auto* sprite = static_cast<SpriteRecord*>(node->object);
    // The smallest base priority is drawn last (on top); on a tie the later node.
    if (sprite && TevSpriteHit(sprite, x, y, alphaTest) && (!found || sprite->priority <= found->priority))
      found = sprite;
  }
  // When nothing is hit, the result is null without the last error being set. Only a missing
  // active render list sets it.
  return found;
}

TEVAPI uint32_t* TevSpriteLock(SpriteRecord* sprite, int32_t* width, int32_t* height) {
  if (!sprite) {
    SpriteInvalidHandle();
    return nullptr;
  }
  // The width and height outs are written only on success; on failure they keep the caller's
  // values.
  uint32_t* pixels = SpriteLockPixels(sprite, width, height);
  if (!pixels) SpriteInvalidHandle();
  return pixels;
}

TEVAPI int32_t TevSpriteUnlock(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  // The flag is cleared even when the sprite was never locked.
  SpriteUnlockPixels(sprite);
  return 1;
}

TEVAPI int32_t TevSpritePaint(SpriteRecord* sprite, const TevRect* rect, uint32_t colour) {
  if (!sprite) return SpriteInvalidHandle();
  int32_t pitch = 0;
  int32_t rows = 0;
  // The locked flag stays set during the fill, so a frame render on another thread waits for it to
  // finish before drawing.
  uint32_t* pixels = SpriteLockPixels(sprite, &pitch, &rows);
  if (!pixels) return SpriteInvalidHandle();
  // Clipped to the image (a texture's pitch may be wider than the picture).
  const int32_t width = std::min(pitch, sprite->image->width);
  FillRect32(pixels, rect ? *rect : TevRect{0, 0, width, rows}, colour, pitch, width, rows);
  SpriteUnlockPixels(sprite);
  return 1;
}

}  // extern "C"
