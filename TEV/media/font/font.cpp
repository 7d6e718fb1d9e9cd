// Fonts and text drawing (not built yet). The font settings that the game
// reads and writes are kept here so that a save and restore of them gives
// back what was set; the setters log once that fonts are not available.
//
// Game thread.
#include "media/font/font.h"

#include "TEV.h"
#include "sys/not_available.h"

namespace tev {
namespace {

// The settings the text drawing will use. Effect, size and type are 16-bit
// values; the setters keep only those bits.
struct FontSettings {
  uint32_t colour = 0xFFFFFFFFu;
  uint32_t effectColour = 0xFF000000u;
  int32_t effect = 0;
  int32_t size = 24;
  int32_t type = 0;
};

FontSettings g_font;  // game thread only

}  // namespace

void FontSettingsSetDefaults() { NOT_AVAILABLE_YET("FontSettingsSetDefaults"); }
void FontReleaseAll() { NOT_AVAILABLE_YET("TevFontUnload"); }

}  // namespace tev

using tev::g_font;

extern "C" {

TEVAPI int32_t TevFontGetColor(uint32_t* colour, uint32_t* effectColour) {
  NOT_AVAILABLE_YET("TevFontGetColor");
  if (colour) *colour = g_font.colour;
  if (effectColour) *effectColour = g_font.effectColour;
  return 1;
}

TEVAPI int32_t TevFontSetColor(uint32_t colour, uint32_t effectColour) {
  NOT_AVAILABLE_YET("TevFontSetColor");
  g_font.colour = colour;
  g_font.effectColour = effectColour;
  return 1;
}

TEVAPI int32_t TevFontGetEffect(void) { return g_font.effect; }

TEVAPI int32_t TevFontSetEffect(int32_t effect) {
  NOT_AVAILABLE_YET("TevFontSetEffect");
  g_font.effect = static_cast<int16_t>(effect);
  return 1;
}

TEVAPI int32_t TevFontGetFontSize(void) { return g_font.size; }

TEVAPI int32_t TevFontSetFontSize(int32_t size) {
  NOT_AVAILABLE_YET("TevFontSetFontSize");
  g_font.size = static_cast<int16_t>(size);
  return 1;
}

TEVAPI int32_t TevFontGetType(void) { return g_font.type; }

TEVAPI int32_t TevFontSetType(int32_t type) {
  NOT_AVAILABLE_YET("TevFontSetType");
  g_font.type = static_cast<int16_t>(type);
  return 1;
}

}  // extern "C"
