// Digit sprites: a number shown as a row of sprites cut from one strip of 14
// cells of the display width: 0-9, 10 "+", 11 "-", and 12 and 13 for the
// game's own two symbols. Sprite 0 is the rightmost place.
//
// The arrays are the caller's; a null entry sets the last error
// (ERROR_INVALID_HANDLE, through the sprite calls) and is skipped.
//
// Game thread inside RenderLock.
#include <cstdint>

#include "TEV.h"
#include "media/sprite/sprite.h"

namespace tev {
namespace {

constexpr uint32_t NumberSignPlace = 1;  // one more place, "+" or "-"
constexpr uint32_t NumberFixed = 2;      // always count places, leading zeros
constexpr uint32_t NumberSymbol12 = 4;   // the last place shows cell 12
constexpr uint32_t NumberSymbol13 = 8;   // the last place shows cell 13
constexpr int32_t CellPlus = 10;
constexpr int32_t CellMinus = 11;
constexpr int32_t CellSymbol12 = 12;
constexpr int32_t CellSymbol13 = 13;

int32_t PlacesOf(uint64_t magnitude) {
  int32_t places = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++places;
  }
  return places;
}

// |value| without overflow, also for the most negative value.
uint64_t Magnitude(int32_t value) { return value < 0 ? uint64_t{0} - static_cast<int64_t>(value) : uint64_t(value); }

// Shows cell number cell of the strip: its column when that lies inside the
// image, else the last column; one display size.
void ShowCell(SpriteRecord* sprite, int32_t cell) {
  if (!sprite) {
    SpriteInvalidHandle();
    return;
  }
  const int64_t w = sprite->width;
  const int64_t h = sprite->height;
  const int64_t left = int64_t{cell} * w < sprite->imageWidth ? int64_t{cell} * w : sprite->imageWidth - w;
  const int64_t top = sprite->imageHeight == 0 ? -h : 0;
  const TevRect rect = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(left + w),
                        static_cast<int32_t>(top + h)};
  TevSpriteSetRect(sprite, &rect);
  TevSpriteViewCtrl(sprite, 1);
}

int32_t PlaceRow(SpriteRecord** sprites, int32_t x, int32_t y, int32_t step, int32_t count) {
  if (!sprites) return 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t left = int64_t{x} + int64_t{count - 1 - i} * step;
    TevSpriteSetPos(sprites[i], static_cast<float>(left), static_cast<float>(y), 0);
  }
  return 1;
}

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevNumberCreate(TevRender* renderList, const char* fileName, SpriteRecord** sprites, int32_t count,
                               int32_t priority) {
  if (!sprites) return 0;
  int32_t result = 1;
  for (int32_t i = 0; i < count; ++i) {
    sprites[i] = TevSpriteLoad(renderList, fileName, priority);
    if (!sprites[i]) result = 0;
  }
  return result;
}

TEVAPI int32_t TevNumberSet(SpriteRecord** sprites, int32_t x, int32_t y, int32_t count) {
  if (!sprites || count <= 0) return sprites ? 1 : 0;
  return PlaceRow(sprites, x, y, TevSpriteGetWidth(sprites[0]), count);
}

TEVAPI int32_t TevNumberSetEx(SpriteRecord** sprites, int32_t x, int32_t y, int32_t step, int32_t count) {
  return PlaceRow(sprites, x, y, step, count);
}

TEVAPI int32_t TevNumberDraw(SpriteRecord** sprites, int32_t value, int32_t count, uint32_t flags) {
  if (!sprites || count <= 0) return 0;
  for (int32_t i = 0; i < count; ++i) TevSpriteViewCtrl(sprites[i], 0);
  const uint64_t magnitude = Magnitude(value);
  // Never more places than the caller has sprites for.
  if (!(flags & NumberFixed)) {
    const int32_t needed = PlacesOf(magnitude) + ((flags & NumberSignPlace) ? 1 : 0);
    if (needed < count) count = needed;
  }
  uint64_t rest = magnitude;
  for (int32_t i = 0; i < count; ++i) {
    int32_t cell = static_cast<int32_t>(rest % 10);
    rest /= 10;
    if (i == count - 1 && (flags & (NumberSignPlace | NumberSymbol12 | NumberSymbol13))) {
      if (flags & NumberSignPlace)
        cell = value < 0 ? CellMinus : CellPlus;
      else
        cell = (flags & NumberSymbol12) ? CellSymbol12 : CellSymbol13;
    }
    ShowCell(sprites[i], cell);
  }
  return count;
}

TEVAPI int32_t TevSameNumberDraw(SpriteRecord** sprites, int32_t count, int32_t cell) {
  if (!sprites) return 0;
  for (int32_t i = 0; i < count; ++i) TevSpriteViewCtrl(sprites[i], 0);
  for (int32_t i = 0; i < count; ++i) ShowCell(sprites[i], cell);
  return 1;
}

TEVAPI int32_t TevNumberDrawCtrl(SpriteRecord** sprites, int32_t count, int32_t visible) {
  if (!sprites) return 0;
  for (int32_t i = 0; i < count; ++i) TevSpriteViewCtrl(sprites[i], visible);
  return 1;
}

TEVAPI int32_t TevNumberAlphaType(SpriteRecord** sprites, int32_t count, uint32_t colour) {
  if (!sprites) return 0;
  for (int32_t i = 0; i < count; ++i) TevSpriteSetColor(sprites[i], colour);
  return 1;
}

TEVAPI int32_t TevNumberGetPlace(int32_t value) { return PlacesOf(Magnitude(value)); }

}  // extern "C"
