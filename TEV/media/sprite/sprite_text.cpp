// Text sprites: the option prefix of a sprite text and the two text
// constructors. Drawing the text needs the font layer, which is not built
// yet: until then both constructors check their arguments and the prefix,
// then log once that they are not available and fail.
//
// Game thread inside RenderLock (the font layer assumes one user at a time).
#include <cstring>

#include "core/utility.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"
#include "sys/not_available.h"

namespace tev {
namespace {

bool StartsWith(const char* text, const char* word) { return std::strncmp(text, word, std::strlen(word)) == 0; }

// Makes the text sprite in the current font settings (options applied for
// this call only). Waits for the font layer.
SpriteRecord* TextSpriteCreate(TevRender*, const TextOptions&, int32_t, uint32_t) {
  NOT_AVAILABLE_YET("TevSpriteCreateText");
  return nullptr;
}

// Draws the text into the sprite's image at (x, y). Waits for the font layer.
int32_t TextSpriteDraw(SpriteRecord*, const TextOptions&, int32_t, int32_t, uint32_t) {
  NOT_AVAILABLE_YET("TevSpriteCreateTextEx");
  return 0;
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
