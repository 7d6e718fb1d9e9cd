// Text sprites: the option prefix of a sprite text and the two text
// constructors, which measure and draw with the font layer.
//
// Game thread inside RenderLock (the font layer assumes one user at a time).
#include <cstring>

#include "core/utility.h"
#include "media/font/font.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"

namespace tev {
namespace {

bool StartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

// Sets the option's font size for one call and puts the kept one back.
class FontSizeForCall {
 public:
  explicit FontSizeForCall(const TextOptions& options) : kept_(TevFontGetFontSize()) {
    if (options.hasSize) TevFontSetFontSize(options.size);
  }
  ~FontSizeForCall() { TevFontSetFontSize(kept_); }
  FontSizeForCall(const FontSizeForCall&) = delete;
  FontSizeForCall& operator=(const FontSizeForCall&) = delete;

 private:
  int32_t kept_;
};

// Draws the text at (x, y) into the sprite's locked pixels with the open font;
// false when the sprite has no pixels.
bool DrawIntoSprite(SpriteRecord* sprite, const char* text, int32_t x, int32_t y, const TextOptions* background) {
  int32_t pitch = 0, rows = 0;
  uint32_t* pixels = SpriteLockPixels(sprite, &pitch, &rows);
  if (!pixels) return false;
  if (background && background->hasBackground && background->background != 0)
    FillRect32(pixels, TevRect{0, 0, pitch, rows}, background->background, pitch, pitch, rows);
  TevFontDrawText(pixels, text, x, y, pitch, rows);
  SpriteUnlockPixels(sprite);
  return true;
}

// Makes the text sprite in the current font settings (options applied for
// this call only): measured, widened for the faces and effect that draw past
// the measure, filled with the background, drawn.
SpriteRecord* TextSpriteCreate(TevRender* renderList, const TextOptions& options, int32_t priority, uint32_t colour) {
  RenderDevice* renderer = ActiveRenderer();
  const FontSizeForCall size(options);
  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return NoSprite();
  sprite->color = colour;
  TevFontBegin();
  int32_t measured[2] = {0, 0};
  TevFontGetSize(options.text, measured);
  int32_t width = measured[0], height = measured[1];
  const int32_t type = TevFontGetType();
  if (type == 1 || type == 3 || type == 5) width += 1;
  if (TevFontGetEffect() == 3) {
    width += 2;
    height += 2;
  }
  sprite->image = renderer->ImageCreate(width, height);
  if (!sprite->image) {
    TevFontEnd();
    SpriteRecordFree(sprite);
    return nullptr;
  }
  sprite->imageWidth = sprite->image->width;
  sprite->imageHeight = sprite->image->height;
  sprite->width = measured[0];
  sprite->height = measured[1];
  sprite->srcRect = {0, 0, sprite->image->width, sprite->image->height};
  DrawIntoSprite(sprite, options.text, 0, 0, &options);
  TevFontEnd();
  if (!SpriteInsertNode(renderList, sprite)) {
    renderer->ImageRelease(sprite->image->slot);
    TevMemoryFree(sprite->image);
    SpriteRecordFree(sprite);
    return nullptr;
  }
  return sprite;
}

// Draws the text into the sprite's image at (x, y).
int32_t TextSpriteDraw(SpriteRecord* sprite, const TextOptions& options, int32_t x, int32_t y, uint32_t colour) {
  const FontSizeForCall size(options);
  sprite->color = colour;
  TevFontBegin();
  const bool drawn = DrawIntoSprite(sprite, options.text, x, y, nullptr);
  TevFontEnd();
  return drawn ? 1 : SpriteInvalidHandle();
}

}  // namespace

TextOptions ParseTextOptions(const char* text) {
  TextOptions options;
  options.text = text;
  if (!text || text[0] != '<') return options;
  // A prefix without its ">" ends with the text: it is all options.
  const char* at = text + 1;
  while (*at && *at != '>') {
    int32_t count = 0;
    if (StartsWith(at, "bkcolor=")) {
      at += 8;
      options.background = ParseHexNumber(at, &count);
      options.hasBackground = true;
      at += count;
    } else if (StartsWith(at, "size=")) {
      at += 5;
      // A sign is read with the number but not counted among its digits.
      const int32_t sign = (*at == '-' || *at == '+') ? 1 : 0;
      options.size = ParseDecimalNumber(at, &count);
      options.hasSize = true;
      at += sign + count;
    } else {
      ++at;
    }
  }
  if (*at == '>') ++at;
  options.text = at;
  return options;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI SpriteRecord* TevSpriteCreateText(TevRender* renderList, const char* text, int32_t priority, uint32_t colour) {
  if (!renderList || !ActiveRenderer()) return NoSprite();
  if (!text) return nullptr;
  const TextOptions options = ParseTextOptions(text);
  // Nothing to show after the options: no sprite, and the font size is as it was.
  if (!*options.text) return nullptr;
  return TextSpriteCreate(renderList, options, priority, colour);
}

TEVAPI int32_t TevSpriteCreateTextEx(SpriteRecord* sprite, const char* text, int32_t x, int32_t y, uint32_t colour) {
  if (!sprite || !sprite->image) return SpriteInvalidHandle();
  if (!text) return 0;
  // The background option is read and not used here.
  const TextOptions options = ParseTextOptions(text);
  if (!*options.text) return 0;
  return TextSpriteDraw(sprite, options, x, y, colour);
}

}  // extern "C"
