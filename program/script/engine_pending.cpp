// Bodies of the engine exports that the engine does not have yet (see
// engine_pending.h). Each logs once and does nothing else.
#include "script/engine_pending.h"

#include "script/script_log.h"

namespace adv {

// Returns 1 without reading the format or its arguments, so a caller that checks the result
// carries on as though the line was written.
int32_t TevDebugPrintf(int32_t, const char*, const char*, ...) {
  AdvLogNotBuilt("TevDebugPrintf");
  return 1;
}

int32_t TevErrorLogPrintf(const char*, ...) {
  AdvLogNotBuilt("TevErrorLogPrintf");
  return 1;
}

// The 0 results of the debug-window calls tell a caller that nothing was set up.
int32_t TevDebugSetData(int32_t, int32_t**, int32_t) {
  AdvLogNotBuilt("TevDebugSetData");
  return 0;
}

int32_t TevDebugSetEBP(int32_t*) {
  AdvLogNotBuilt("TevDebugSetEBP");
  return 0;
}

int32_t TevDebugSetESP(int32_t*) {
  AdvLogNotBuilt("TevDebugSetESP");
  return 0;
}

int32_t TevDebugWindowCreate(int32_t, const char*, int32_t) {
  AdvLogNotBuilt("TevDebugWindowCreate");
  return 0;
}

void TevCursorSetAutoHideTime(int32_t) { AdvLogNotBuilt("TevCursorSetAutoHideTime"); }

// Hands the flag back unchanged, as the engine version is declared to, but window behaviour does
// not change.
int32_t TevDisableChangeWindowMode(int32_t flag) {
  AdvLogNotBuilt("TevDisableChangeWindowMode");
  return flag;
}

int32_t TevSoundSetPrimaryVolume(int32_t) {
  AdvLogNotBuilt("TevSoundSetPrimaryVolume");
  return 1;
}

int32_t TevSoundSetVolume(int32_t, int32_t) {
  AdvLogNotBuilt("TevSoundSetVolume");
  return 1;
}

int32_t TevEndUpdate() {
  AdvLogNotBuilt("TevEndUpdate");
  return 1;
}

// Both movie-sprite loaders return null, so every caller has to cope with having no sprite.
SpriteRecord* TevMSpriteLoad(TevRender*, const char*, int32_t) {
  AdvLogNotBuilt("TevMSpriteLoad");
  return nullptr;
}

SpriteRecord* TevMSpriteInfoCreate(const char*, int32_t, int32_t, int32_t) {
  AdvLogNotBuilt("TevMSpriteInfoCreate");
  return nullptr;
}

int32_t TevMSpritePlay(SpriteRecord*, int32_t) {
  AdvLogNotBuilt("TevMSpritePlay");
  return 0;
}

int32_t TevSpriteSetOption(SpriteRecord*, int32_t) {
  AdvLogNotBuilt("TevSpriteSetOption");
  return 1;
}

int32_t TevSpriteBackBafferCopy(SpriteRecord*) {
  AdvLogNotBuilt("TevSpriteBackBafferCopy");
  return 1;
}

// The font settings keep their values here until the engine holds them.
namespace {
// Getters return these defaults until a setter replaces them.
struct PendingFontSettings {
  uint32_t colour = 0xFFFFFFFFu;
  uint32_t effectColour = 0xFF000000u;
  int32_t effect = 0;
  int32_t size = 24;
  int32_t type = 0;
};
// Shared by every font getter and setter in this file, with no lock around it.
PendingFontSettings g_font;
}  // namespace

// A null pointer is skipped, so a caller can ask for just one of the two colours.
int32_t TevFontGetColor(uint32_t* colour, uint32_t* effectColour) {
  AdvLogNotBuilt("TevFontGetColor");
  if (colour) *colour = g_font.colour;
  if (effectColour) *effectColour = g_font.effectColour;
  return 1;
}

int32_t TevFontSetColor(uint32_t colour, uint32_t effectColour) {
  AdvLogNotBuilt("TevFontSetColor");
  g_font.colour = colour;
  g_font.effectColour = effectColour;
  return 1;
}

// Unlike the setters, the getters log nothing.
int32_t TevFontGetEffect() { return g_font.effect; }
int32_t TevFontSetEffect(int32_t effect) {
  AdvLogNotBuilt("TevFontSetEffect");
  // The effect, size and type are cut to 16 bits before they are stored: 70000 comes back as 4464,
  // and 40000 as -25536.
  g_font.effect = static_cast<int16_t>(effect);
  return 1;
}
int32_t TevFontGetFontSize() { return g_font.size; }
int32_t TevFontSetFontSize(int32_t size) {
  AdvLogNotBuilt("TevFontSetFontSize");
  g_font.size = static_cast<int16_t>(size);
  return 1;
}
int32_t TevFontGetType() { return g_font.type; }
int32_t TevFontSetType(int32_t type) {
  AdvLogNotBuilt("TevFontSetType");
  g_font.type = static_cast<int16_t>(type);
  return 1;
}

}  // namespace adv
