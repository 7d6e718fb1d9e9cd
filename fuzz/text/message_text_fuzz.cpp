// Message text on arbitrary bytes: expanded, laid out into a text sprite
// (with a reveal mask built and applied at a few fronts), measured without a
// sprite, and copied without tags, on a small font set.
// Input: u8 layout flags (wrap mode, reveal type, fade, spaceskip, effect),
// i8 character spacing, u8 line interval, u8 ruby size (0-31), u8 font size
// (1-48), u8 area width / 4, u8 area height, then the text (at most 4095
// bytes are taken).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "TEV.h"
#include "text/message_layout.h"
#include "text_engine.h"

// The engine comes up before the first input, so that what it keeps for the
// whole run is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  text_fuzz::Up();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  text_fuzz::Engine* engine = text_fuzz::Up();
  if (!engine || size < 7) return 0;
  const uint8_t flags = data[0];
  adv::TextLayout = adv::TextLayoutSettings{};
  adv::TextLayout.wrapMode = flags & 1;
  adv::TextLayout.charSpacing = static_cast<int8_t>(data[1]) / 8;
  adv::TextLayout.interval = data[2] % 16;
  adv::AdvRevealModeSet((flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1);
  TevFontSetType(4);
  TevFontSetEffect((flags >> 4) & 7);
  const int32_t rubySize = data[3] % 32;
  const int32_t fontSize = 1 + data[4] % 48;
  const int32_t width = 4 * data[5];
  const int32_t height = data[6];
  TevFontSetFontSize(fontSize);
  const std::string text(reinterpret_cast<const char*>(data + 7), std::min<size_t>(size - 7, 4095));

  static char expanded[adv::MessageTextSize];
  adv::AdvTextExpand(expanded, text.c_str());
  adv::ShownGlyphList.clear();
  if (flags & 0x80) adv::ShownGlyphList = {{0, 0, 10, 10}};

  SpriteRecord* sprite = TevSpriteCreate(engine->render, 256, 256, 100);
  adv::GlyphRevealMask mask{};
  adv::AdvGlyphMaskInit(width, height, fontSize, rubySize, &mask);
  int32_t penX = 0, penY = 0;
  const int32_t length = adv::AdvTextDraw(expanded, sprite, &penX, &penY, width, height, fontSize, rubySize,
                                          {0x00FFFFFF, 0}, &mask);
  adv::AdvGlyphMaskBuild(sprite, &mask);
  for (int32_t front : {0, length / 2, length + adv::RevealRamp}) adv::AdvGlyphRevealApply(sprite, &mask, front);
  adv::AdvTextLastGlyphRight(penX);
  adv::AdvTextDraw(text.c_str(), nullptr, nullptr, nullptr, width, height, fontSize, rubySize, {0, 0}, nullptr);

  static char stripped[adv::MessageTextSize];
  adv::AdvTextStripTags(stripped, text.c_str(), width, height, fontSize);

  adv::AdvGlyphMaskFree(&mask);
  TevSpriteRelease(engine->render, sprite);
  adv::NewGlyphList.clear();
  adv::ShownGlyphList.clear();
  return 0;
}
