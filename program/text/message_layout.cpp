// Message text layout: expansion, the layout walk with its tags and wrapping,
// the centring and ruby helpers, and the tag-free copy (see message_layout.h).
// The reveal mask and the reveal task are in glyph_reveal.cpp.
//
// Game thread (or the work-thread interpreter under RenderLock).
#include "text/message_layout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "TEV.h"
#include "script/script_context.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "shell/program_values.h"
#include "text/glossary.h"

namespace adv {

GlyphList ShownGlyphList;
GlyphList NewGlyphList;
GlyphList TimeCheckGlyphList;
GlyphList GlyphListSave;
TextLayoutSettings TextLayout{};
RevealMode TextRevealMode{0, 1, 0};

namespace {

// The largest size a size tag may set (larger ones are held here and
// logged): far above any message, while each glyph of it stays cheap to
// scale.
constexpr int32_t LargestTagSize = 512;

bool IsTrailByte(uint8_t byte) { return byte >= 0x40 && byte <= 0xFC; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The bytes of the tag at text ("<" up to and including ">", or to the end).
int32_t TagLength(const char* text) {
  const char* close = std::strchr(text, '>');
  return close ? static_cast<int32_t>(close - text + 1) : static_cast<int32_t>(std::strlen(text));
}

// The bytes of the layout unit at text (not a tag): an escape, "%" with its
// digits, else two bytes, never past the terminator.
int32_t UnitLength(const char* text) {
  if (text[0] == '%' && IsDigit(text[1])) {
    int32_t length = 1;
    while (IsDigit(text[length])) ++length;
    return length;
  }
  return text[1] ? 2 : 1;
}

// A decimal number at text (digits only, held far below overflow); -1 when
// there is no digit. *end goes past the digits.
int32_t ParseNumber(const char* text, const char** end) {
  int64_t value = -1;
  while (IsDigit(*text)) {
    value = std::min<int64_t>((value < 0 ? 0 : value) * 10 + (*text - '0'), 0x7FFFFFF);
    ++text;
  }
  if (end) *end = text;
  return static_cast<int32_t>(value);
}

// Up to six hexadecimal digits after a "#": the value 0x00RRGGBB.
bool ParseColour(const char*& at, uint32_t* colour) {
  if (*at != '#') return false;
  ++at;
  uint32_t value = 0;
  for (int digits = 0; digits < 6; ++digits, ++at) {
    const char c = *at;
    uint32_t nibble;
    if (c >= '0' && c <= '9')
      nibble = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      nibble = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      nibble = uint32_t(c - 'A' + 10);
    else
      break;
    value = value << 4 | nibble;
  }
  *colour = value;
  return true;
}

void FontReopenWithSize(int32_t size) {
  TevFontEnd();
  TevFontSetFontSize(size);
  TevFontBegin();
}

void FontReopenWithType(int32_t type) {
  TevFontEnd();
  TevFontSetType(type);
  TevFontBegin();
}

// A memory word in full-width digits (a full-width minus first for a
// negative value); the byte count.
int32_t FullWidthNumber(int32_t value, char* out) {
  char digits[12];
  int32_t count = 0, n = 0;
  int64_t magnitude = value;
  if (magnitude < 0) {
    out[n++] = char(0x81);
    out[n++] = char(0x7C);
    magnitude = -magnitude;
  }
  do {
    digits[count++] = static_cast<char>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  while (count > 0) {
    out[n++] = char(0x82);
    out[n++] = static_cast<char>(0x4F + digits[--count]);
  }
  return n;
}

// The memory word a reference names, 0 outside its memory.
int32_t MemoryWord(char letter, int32_t index, int32_t previous) {
  ScriptContext* ctx = AdvGetScriptContext();
  const int32_t* memory = nullptr;
  int32_t size = 0;
  if (letter == 'f' && ctx) {
    memory = ctx->systemMemory;
    size = SystemMemorySize;
  } else if (letter == 'm' && ctx) {
    memory = ctx->userMemory;
    size = UserMemorySize;
  } else if (letter == 't' && ctx) {
    memory = ctx->tempMemory;
    size = TempMemorySize;
  } else if (letter != 'f' && letter != 'm' && letter != 't') {
    return previous;
  }
  if (!memory || index < 0 || index >= size) return 0;
  return memory[index];
}

// The size of a size tag's digits, held to LargestTagSize.
int32_t TagSize(const char* digits) {
  const int32_t size = ParseNumber(digits, nullptr);
  if (size <= LargestTagSize) return size;
  AdvLog(LogKeyError, "text size over : %d", size);
  return LargestTagSize;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void AdvGlyphListCopy(GlyphList* target, const GlyphList& source) {
  if (target == &source) return;
  target->assign(source.begin(), source.end());
}

void AdvRevealModeSet(int32_t type, int32_t fade, int32_t spaceskip) { TextRevealMode = {type, fade, spaceskip}; }

int32_t AdvRubyOffset(int32_t rubySize) {
  if (rubySize == 0) return 0;
  return AdvProgramValues().rubyFlag ? rubySize + 1 : rubySize - 2;
}

int32_t AdvTextLinePitch(int32_t fontSize, int32_t rubySize) {
  // The interval is any value a script sets: the sum wraps as 32-bit words do.
  const uint32_t pitch = uint32_t(fontSize) + uint32_t(TextLayout.interval) + (TevFontGetEffect() == 3 ? 2u : 0u) +
                         uint32_t(AdvRubyOffset(rubySize));
  return static_cast<int32_t>(pitch);
}

bool AdvTextIsLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

int32_t AdvTextNoLineStart(uint32_t code) {
  static constexpr uint16_t Codes[] = {
      0x8140, 0x8141, 0x8142, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8163, 0x816A, 0x8176, 0x8178,
      0x817A, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC, 0x8340,
      0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E, 0x8395, 0x8396};
  static_assert(sizeof(Codes) / sizeof(Codes[0]) == 35);
  return std::find(std::begin(Codes), std::end(Codes), code) != std::end(Codes) ? 1 : 0;
}

int32_t AdvTextMeasureWidth(const char* text, int32_t size) {
  const int64_t pairs = static_cast<int64_t>(std::strlen(text)) / 2;
  return static_cast<int32_t>(std::clamp<int64_t>(pairs * (int64_t(size) + TextLayout.charSpacing), INT32_MIN,
                                                  INT32_MAX));
}

int32_t AdvTextLastGlyphRight(int32_t penX) {
  if (penX <= 0 || NewGlyphList.empty()) return 0;
  return NewGlyphList.back().right - TevDrawTextStepX(TevFontGetEffect());
}

// ---- Expansion ----

void AdvTextExpand(char* out, const char* source) {
  const int32_t limit = MessageTextSize - 1;  // room for the terminator
  int32_t o = 0;
  int32_t previous = 0;  // the value of the last memory reference
  const char* at = source ? source : "";
  auto copy = [&](const char* bytes, int32_t n) {
    if (o + n > limit) return false;
    std::memcpy(out + o, bytes, size_t(n));
    o += n;
    return true;
  };
  while (*at) {
    if (at[0] == '/' && at[1] == 'n') {
      const PlayerNameState* player = nullptr;
      if (ScriptContext* ctx = AdvGetScriptContext()) player = &ctx->playerNameState;
      if (player) {
        const int32_t length = std::clamp<int32_t>(player->length, 0, int32_t(sizeof(player->name)));
        const int32_t named = static_cast<int32_t>(strnlen(player->name, size_t(length)));
        if (!copy(player->name, named)) break;
      }
      at += 2;
      continue;
    }
    if (at[0] == '&' && IsAsciiLetter(at[1]) && at[2] == '[') {
      if (const char* close = std::strchr(at, ']')) {
        const int32_t index = ParseNumber(at + 3, nullptr);
        previous = MemoryWord(at[1], index, previous);
        char number[24];
        if (!copy(number, FullWidthNumber(previous, number))) break;
        at = close + 1;
        continue;
      }
    }
    int32_t n = 1;
    if (at[0] == '<')
      n = TagLength(at);
    else if (AdvTextIsLeadByte(uint8_t(at[0])) && IsTrailByte(uint8_t(at[1])))
      n = 2;
    else if (at[0] == '%' && IsDigit(at[1]))
      n = UnitLength(at);
    if (!copy(at, n)) break;
    at += n;
  }
  out[o] = '\0';
}

// ---- Centring and ruby ----

void AdvTextCenter(const char* text, int32_t fontSize, int32_t areaWidth, int32_t* width, int32_t* height) {
  int64_t w = 0;
  int32_t h = fontSize, size = fontSize;
  const char* at = text;
  while (*at) {
    if (*at == '<') {
      if (at[1] == 's' && IsDigit(at[2])) {
        size = TagSize(at + 2);
        h = std::max(h, size);
      }
      at += TagLength(at);
      continue;
    }
    const int32_t n = UnitLength(at);
    const uint32_t code = n == 2 ? uint32_t(uint8_t(at[0])) << 8 | uint8_t(at[1]) : 0;
    at += n;
    w += int64_t(size) + TextLayout.charSpacing;
    if (w > areaWidth && !(AdvTextNoLineStart(code) && w <= int64_t(areaWidth) + size)) break;
  }
  *width = static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  *height = h;
}

namespace {

// The reading of a ruby: the text from "<r" up to its ">", glossary tags
// removed; kept within 4096 bytes.
void RubyReading(const char* text, int32_t length, char* reading) {
  int32_t o = 0;
  for (int32_t i = 0; i < length && o < MessageTextSize - 1;) {
    if (text[i] == '<' && (text[i + 1] == 'd' || StartsWith(text + i, "</d>"))) {
      const char* close = static_cast<const char*>(std::memchr(text + i, '>', size_t(length - i)));
      i = close ? static_cast<int32_t>(close - text + 1) : length;
      continue;
    }
    reading[o++] = text[i++];
  }
  reading[o] = '\0';
}

// The bytes of a ruby's reading (the text after "<r" up to its ">"; a
// glossary tag inside it keeps its own ">").
int32_t RubyReadingEnd(const char* text) {
  int32_t end = 0;
  while (text[end] && text[end] != '>') {
    if (text[end] == '<') {
      end += TagLength(text + end);
      continue;
    }
    ++end;
  }
  return end;
}

}  // namespace

int32_t AdvTextDrawRuby(const char* text, uint32_t* pixels, int32_t x, int32_t y, int32_t pitch, int32_t height,
                        int32_t rubySize) {
  const int32_t end = RubyReadingEnd(text);
  const int32_t consumed = text[end] ? end + 1 : end;
  const char* base = text + consumed;
  const char* baseEnd = std::strstr(base, "</r");
  if (!baseEnd) {
    AdvLog(LogKeyError, "ruby error : not </r> : %s", base);
    return consumed;
  }
  char reading[MessageTextSize];
  RubyReading(text, end, reading);
  const int32_t readingWidth = AdvTextMeasureWidth(reading, rubySize);
  const int64_t basePairs = (baseEnd - base) / 2;
  const int64_t baseWidth = basePairs * (int64_t(TevFontGetFontSize()) + TextLayout.charSpacing);
  const int64_t left = std::max<int64_t>(int64_t(x) + (baseWidth - readingWidth) / 2, 0);
  if (pixels) {
    const int32_t type = TevFontGetType(), size = TevFontGetFontSize();
    TevFontSetType(0);
    TevFontSetFontSize(rubySize);
    TevFontBegin();
    TevFontDrawText(pixels, reading, static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)), y, pitch, height);
    TevFontEnd();
    TevFontSetType(type);
    TevFontSetFontSize(size);
  }
  return consumed;
}

// ---- Layout ----

namespace {

// The state of one AdvTextDraw walk.
struct Layout {
  const char* text;
  uint32_t* pixels = nullptr;
  int32_t spritePitch = 0;
  int32_t spriteRows = 0;
  bool drawing = false;  // a sprite is locked
  int32_t areaWidth, areaHeight;
  int32_t baseSize, size;
  int32_t rubySize, rubyOffset;
  int32_t entryPitch, pitch;
  int32_t sizeOffset = 0;
  int32_t penX = 0, penY = 0;
  int32_t step;  // the effect step of the font
  ColourPair pair;
  GlyphRevealMask* mask;
  bool centring = false;
  bool drewUnit = false;
  int32_t lastRight = 0;  // right edge of the last recorded glyph
  int64_t revealSum = 0;
  int32_t rememberedType = 0;
  bool failed = false;
  const char* wordStart = nullptr;  // inside a glossary word: its first byte
  bool wordSplit = false;
};

// Applies the tag at *at and moves past it.
void ApplyTag(Layout& layout, const char*& at) {
  const char* tag = at;
  const int32_t length = TagLength(tag);
  at += length;
  if (StartsWith(tag, "<br")) {
    layout.penX = 0;
    layout.penY += layout.pitch;
  } else if (StartsWith(tag, "<center>")) {
    int32_t width = 0, height = 0;
    AdvTextCenter(at, layout.size, layout.areaWidth, &width, &height);
    layout.penX = (layout.areaWidth - width) >> 1;
    layout.penY = ((layout.areaHeight - height) >> 1) - layout.rubySize - layout.rubyOffset;
    layout.centring = true;
    if (layout.mask) layout.mask->pitch = layout.areaHeight;
  } else if (tag[1] == 's' && IsDigit(tag[2])) {
    const int32_t size = TagSize(tag + 2);
    FontReopenWithSize(size);
    layout.sizeOffset = std::max(layout.size - size, 0);
    if (size > layout.size) {
      layout.pitch += size - layout.size;
      if (layout.mask) layout.mask->pitch += size - layout.size;
    }
    layout.size = size;
  } else if (StartsWith(tag, "</s>")) {
    FontReopenWithSize(layout.baseSize);
    layout.size = layout.baseSize;
    layout.sizeOffset = 0;
  } else if (StartsWith(tag, "<g>")) {
    layout.rememberedType = TevFontGetType();
    if (layout.rememberedType != 0 && layout.rememberedType != 1) FontReopenWithType(0);
  } else if (StartsWith(tag, "</g>")) {
    FontReopenWithType(layout.rememberedType);
  } else if (StartsWith(tag, "<reset>")) {
    layout.pitch = layout.entryPitch;
    TevFontSetColor(layout.pair.text, layout.pair.effect);
  } else if (tag[1] == 'r') {
    // A ruby: the reading moves the pen to the next line when it does not
    // fit; the base text follows as ordinary units.
    at = tag + 2;
    TevFontEnd();
    char reading[MessageTextSize];
    RubyReading(at, RubyReadingEnd(at), reading);
    if (int64_t(layout.penX) + AdvTextMeasureWidth(reading, layout.rubySize) > layout.areaWidth) {
      layout.penX = 0;
      layout.penY += layout.pitch;
    }
    at += AdvTextDrawRuby(at, layout.drawing ? layout.pixels : nullptr, layout.penX, layout.penY,
                          layout.spritePitch, layout.spriteRows, layout.rubySize);
    TevFontBegin();
  } else if (StartsWith(tag, "<c")) {
    const char* colours = tag + 2;
    uint32_t text = 0, effect = layout.pair.effect;
    if (ParseColour(colours, &text)) {
      ParseColour(colours, &effect);
      TevFontSetColor(text, effect);
    }
  } else if (StartsWith(tag, "</c>")) {
    TevFontSetColor(layout.pair.text, layout.pair.effect);
  } else if (tag[1] == 'd') {
    AdvTipsWordBegin(IsDigit(tag[2]) ? ParseNumber(tag + 2, nullptr) : -1, layout.penX, layout.penY);
    layout.wordStart = at;
    layout.wordSplit = false;
  } else if (StartsWith(tag, "</d>")) {
    if (layout.wordStart)
      AdvTipsWordEnd(layout.wordStart, tag, layout.penX, layout.penY, layout.pitch, layout.size, layout.pair);
    layout.wordStart = nullptr;
  }
}

// Lays out one unit; false when the layout ends here.
bool LayOutUnit(Layout& layout, const char*& at) {
  const int32_t n = UnitLength(at);
  const std::string unit(at, size_t(n));
  const uint32_t code = n == 2 ? uint32_t(uint8_t(at[0])) << 8 | uint8_t(at[1]) : 0;

  int32_t advance = layout.size;
  if (at[0] == '\\' && n == 2) {
    int32_t measured[2] = {};
    TevFontGetSize(unit.c_str(), measured);
    advance = measured[0];
  }
  const int32_t spacing = TextLayout.charSpacing;
  bool wrap;
  if (TextLayout.wrapMode == 0) {
    wrap = int64_t(layout.penX) + spacing >= layout.areaWidth;
  } else {
    const int64_t used = layout.penX > 0 ? int64_t(layout.lastRight) - layout.step : 0;
    wrap = int64_t(advance) + spacing + used > layout.areaWidth;
  }
  // A character that may not begin a line hangs past the edge by up to one
  // font size.
  if (wrap && AdvTextNoLineStart(code) &&
      int64_t(advance) - TextLayout.widthOffset + layout.penX <= int64_t(layout.areaWidth) + layout.size)
    wrap = false;
  if (wrap) {
    const int32_t nextY = layout.penY + layout.pitch;
    if (layout.wordStart && !layout.wordSplit) {
      AdvTipsWordSplit(layout.penX, nextY, at);
      layout.wordSplit = true;
    }
    if (int64_t(nextY) + layout.pitch > layout.areaHeight) return false;  // the pen stays on the last line
    layout.penY = nextY;
    layout.penX = 0;
  }

  int32_t x = layout.penX;
  if (layout.centring)
    x = layout.penX - layout.step;
  else if (layout.penX > 0 && layout.drewUnit && layout.drawing)
    x = layout.lastRight - layout.step;
  layout.centring = false;
  if (layout.drawing) {
    if (!TevFontDrawText(layout.pixels, unit.c_str(), x, layout.sizeOffset + layout.rubyOffset + layout.penY,
                         layout.spritePitch, layout.spriteRows)) {
      layout.failed = true;
      return false;
    }
    layout.drewUnit = true;
    if (TevFontHasDrawTextRect()) {
      int32_t rect[5] = {};
      TevFontGetDrawTextRect(rect);
      const GlyphRect glyph{rect[0], std::max(rect[1] - layout.rubyOffset, 0), rect[2] + spacing, rect[3]};
      if (layout.mask) NewGlyphList.push_back(glyph);
      layout.revealSum += int64_t(glyph.right) - glyph.left;
      layout.lastRight = glyph.right;
    }
  }
  layout.penX = x + advance;
  at += n;
  return true;
}

// The reveal length of the glyph lists in scanline mode: a mask width for
// every line break, then the last glyph's right edge.
int64_t ScanlineRevealLength(int32_t maskWidth) {
  int64_t breaks = 0;
  const GlyphRect* previous = nullptr;
  for (const GlyphList* list : {&ShownGlyphList, &NewGlyphList}) {
    for (const GlyphRect& glyph : *list) {
      if (previous && glyph.top >= previous->bottom) ++breaks;
      previous = &glyph;
    }
  }
  return breaks * maskWidth + (previous ? previous->right : 0);
}

}  // namespace

int32_t AdvTextDraw(const char* text, SpriteRecord* sprite, int32_t* penX, int32_t* penY, int32_t areaWidth,
                    int32_t areaHeight, int32_t fontSize, int32_t rubySize, ColourPair pair, GlyphRevealMask* mask) {
  if (GetSkipMask() & SkipFastForwardBits) return 0;
  if (mask) NewGlyphList.clear();
  Layout layout;
  layout.text = text ? text : "";
  layout.penX = penX ? *penX : 0;
  layout.penY = penY ? *penY : 0;
  layout.areaWidth = areaWidth;
  layout.areaHeight = areaHeight;
  if (sprite) {
    layout.pixels = TevSpriteLock(sprite, &layout.spritePitch, &layout.spriteRows);
    if (!layout.pixels) return 0;
    layout.drawing = true;
  } else {
    layout.spritePitch = areaWidth;
    layout.spriteRows = areaHeight;
  }
  TevFontBegin();
  layout.baseSize = layout.size = fontSize;
  layout.rubySize = rubySize;
  layout.rubyOffset = AdvRubyOffset(rubySize);
  layout.entryPitch = layout.pitch = AdvTextLinePitch(fontSize, rubySize);
  layout.step = TevDrawTextStepX(TevFontGetEffect());
  layout.pair = pair;
  layout.mask = mask;
  AdvTipsDrawBegin();

  const char* at = layout.text;
  while (*at) {
    if (*at == '<') {
      ApplyTag(layout, at);
      continue;
    }
    if (!LayOutUnit(layout, at)) break;
  }

  TevFontEnd();
  if (layout.drawing) {
    TevSpriteUnlock(sprite);
  }
  TevFontSetFontSize(fontSize);
  TevFontSetColor(pair.text, pair.effect);
  if (layout.drawing) {
    const TevRect rect{0, 0, areaWidth + TextLayout.widthOffset + layout.size,
                       layout.penY + layout.pitch + TextLayout.heightOffset};
    TevSpriteSetRect(sprite, &rect);
  }
  if (penX) *penX = layout.penX;
  if (penY) *penY = layout.penY;
  if (layout.failed || !mask) return 0;
  int64_t length;
  if (TextRevealMode.type != 0)
    length = layout.revealSum + RevealRamp;
  else if (TextRevealMode.fade != 0 && TextRevealMode.spaceskip == 0)
    length = ScanlineRevealLength(mask->width) + RevealRamp;
  else
    length = layout.revealSum + RevealRamp;
  return static_cast<int32_t>(std::clamp<int64_t>(length, 0, INT32_MAX));
}

// ---- Tag-free copy ----

int32_t AdvTextStripTags(char* out, const char* text, int32_t width, int32_t height, int32_t fontSize) {
  std::memset(out, 0, MessageTextSize);
  const int32_t limit = MessageTextSize - 1;
  int32_t o = 0;
  int64_t x = 0, y = 0;
  const char* at = text ? text : "";
  while (*at) {
    if (*at == '<') {
      at += TagLength(at);
      continue;
    }
    const int32_t n = UnitLength(at);
    if (o + n > limit) break;  // the copy is full: the text is cut here
    std::memcpy(out + o, at, size_t(n));
    o += n;
    at += n;
    x += fontSize;
    if (x + fontSize > width) {
      x = 0;
      y += int64_t(fontSize) + 2;
      if (y + fontSize + 2 > height) {
        // The last two bytes written give way to an ellipsis.
        const int32_t from = std::max(o - 2, 0);
        out[from] = char(0x81);
        out[from + 1] = char(0x63);
        out[from + 2] = '\0';
        break;
      }
      if (o + 1 > limit) break;
      out[o++] = '\n';
    }
  }
  out[limit] = '\0';
  return 1;
}

}  // namespace adv
