// Message text layout: the expansion of player-name and memory references,
// the layout of tagged double-byte text into a locked sprite (line breaks,
// centring, sizes, font types, colours, ruby, glossary words, wrapping with
// the line-start prohibition table), the glyph lists it records, the reveal
// mask that hides the drawn text and brings it back glyph by glyph, the
// tag-free copy for save texts and the self-running reveal task.
//
// Limits: a message text is at most 4096 bytes with its terminator; the
// expansion and the tag-free copy never write past their 4096-byte outputs
// (the text is cut, the terminator kept). The mask's build and reveal are
// clipped to the locked sprite.
//
// Game thread (or the work-thread interpreter under RenderLock); nothing here
// locks by itself.
#pragma once

#include <cstdint>
#include <vector>

#include "TEV.h"

namespace adv {

// Bytes of a message text buffer, terminator included.
inline constexpr int32_t MessageTextSize = 4096;
// Order units of the fade ramp behind the reveal front, and the extra length
// that takes the front past the last glyph.
inline constexpr int32_t RevealRamp = 64;

// The rectangle a drawn glyph covers, in sprite pixels.
struct GlyphRect {
  int32_t left, top, right, bottom;
};
using GlyphList = std::vector<GlyphRect>;

// Glyphs of message text that was on the window before the current draw.
extern GlyphList ShownGlyphList;
// Glyphs recorded by the current AdvTextDraw that was given a mask.
extern GlyphList NewGlyphList;
// The reveal task's glyphs, and the place NewGlyphList is kept meanwhile.
extern GlyphList TimeCheckGlyphList;
extern GlyphList GlyphListSave;
// Copies source into target (target emptied first).
void AdvGlyphListCopy(GlyphList* target, const GlyphList& source);

// Layout settings of the message commands; not saved with the game.
struct TextLayoutSettings {
  int32_t interval;     // extra pixels between lines
  int32_t widthOffset;  // hanging allowance and source-rectangle margin
  int32_t heightOffset;
  int32_t charSpacing;  // extra pixels after each character
  int32_t wrapMode;     // 0: by pen position; else by the last glyph's edge
  uint32_t paintColor;  // ARGB the text sprites are cleared to
};
extern TextLayoutSettings TextLayout;

// How the reveal mask assigns orders; not saved with the game.
struct RevealMode {
  int32_t type;       // non-zero: glyph by glyph
  int32_t fade;       // ramp behind the front (and scanline order with type 0)
  int32_t spaceskip;  // per-column order; messages reveal 64 units longer
};
extern RevealMode TextRevealMode;

// A colour pair as TevFontSetColor takes it.
struct ColourPair {
  uint32_t text;
  uint32_t effect;
};

// The reveal mask of a text sprite: per pixel the alpha the text had when
// drawn and its reveal order, rows of `width` entries.
struct GlyphRevealMask {
  int32_t built;       // 1 once the mask holds the current text
  uint8_t* alpha;      // counted block, width x height bytes
  uint16_t* order;     // counted block, width x height entries
  int32_t width;       // text width rounded up to a multiple of 4, plus 8
  int32_t height;      // the text area height
  int32_t pitch;       // current line pitch (scanline orders)
  int32_t defaultPitch;
  int32_t size;        // width x height
};

// Sets RevealMode.
void AdvRevealModeSet(int32_t type, int32_t fade, int32_t spaceskip);
// The gap between a ruby line and its base text (0 without ruby).
int32_t AdvRubyOffset(int32_t rubySize);
// Line pitch of a text area: font size + interval (+ 2 for the wide outline)
// + ruby offset.
int32_t AdvTextLinePitch(int32_t fontSize, int32_t rubySize);
// Whether a byte begins a two-byte character of the code page (0x81-0x9F,
// 0xE0-0xFC); half-width katakana (0xA1-0xDF) are single bytes.
bool AdvTextIsLeadByte(uint8_t byte);

// Copies source into out (MessageTextSize bytes) with "/n" replaced by the
// player name and "&f[n]", "&m[n]", "&t[n]" by the memory word in full-width
// digits. Always terminated; a reference outside its memory reads 0.
void AdvTextExpand(char* out, const char* source);

// Lays out and draws text into sprite (null: measures only), from the pen
// (null pointers: 0) within areaWidth x areaHeight, and writes the pen back.
// The caller has set font type, effect and colours; the font size and colour
// pair are left as found. With a mask the glyphs go to NewGlyphList. The
// reveal length, or 0 without a mask, after a failed draw, during a
// fast-forward (nothing drawn) or when the sprite cannot be locked.
int32_t AdvTextDraw(const char* text, SpriteRecord* sprite, int32_t* penX, int32_t* penY, int32_t areaWidth,
                    int32_t areaHeight, int32_t fontSize, int32_t rubySize, ColourPair pair, GlyphRevealMask* mask);
// Measures the one line a "<center>" centres (text after the tag).
void AdvTextCenter(const char* text, int32_t fontSize, int32_t areaWidth, int32_t* width, int32_t* height);
// Draws the reading of a ruby (text after "<r") into pixels (null: nothing
// drawn) centred over its base text at (x, y): font type 0 at the ruby size,
// type and size restored. Returns the bytes up to and including the
// reading's ">". Without "</r" nothing is drawn and the error is logged.
int32_t AdvTextDrawRuby(const char* text, uint32_t* pixels, int32_t x, int32_t y, int32_t pitch, int32_t height,
                        int32_t rubySize);
// (size + charSpacing) for every two bytes of text.
int32_t AdvTextMeasureWidth(const char* text, int32_t size);
// 1 for the two-byte codes that may not begin a line, else 0.
int32_t AdvTextNoLineStart(uint32_t code);
// Where the click-wait icon follows the text: 0 when penX <= 0 or no glyph
// was recorded, else the last glyph's right edge less the effect step.
int32_t AdvTextLastGlyphRight(int32_t penX);
// A tag-free copy of text for save texts: units wrapped by width at fontSize
// (line feeds between lines), ending in an ellipsis when the next line would
// pass height. out is MessageTextSize bytes, always terminated. 1.
int32_t AdvTextStripTags(char* out, const char* text, int32_t width, int32_t height, int32_t fontSize);

// Frees old buffers and sizes the mask for a width x height text area.
void AdvGlyphMaskInit(int32_t width, int32_t height, int32_t fontSize, int32_t rubySize, GlyphRevealMask* mask);
// Frees the mask's buffers and zero-fills it.
void AdvGlyphMaskFree(GlyphRevealMask* mask);
// Moves the alpha of the drawn text into the mask and assigns the orders;
// 1, or 0 when the sprite cannot be locked. Nothing during a fast-forward.
int32_t AdvGlyphMaskBuild(SpriteRecord* sprite, GlyphRevealMask* mask);
// Gives back the alpha of every pixel whose order lies behind front (a fade
// over the last 64 units with RevealMode.fade); 1, or 0 when the sprite
// cannot be locked. Nothing while the mask is not built.
int32_t AdvGlyphRevealApply(SpriteRecord* sprite, GlyphRevealMask* mask, int32_t front);
// The reveal of one locked pixel area (what AdvGlyphRevealApply does inside
// its lock): pixels has pitch entries per row and rows rows.
void AdvGlyphRevealPixels(uint32_t* pixels, int32_t pitch, int32_t rows, const GlyphRevealMask& mask, int32_t front);

// A task that shows text at (x, y) in a width x height area and replays its
// reveal at the settings' text speed for ever; the task or null.
TaskRecord* AdvTextTimeCheckCreate(const char* text, int32_t x, int32_t y, int32_t width, int32_t height);
// The data block of a reveal task.
struct TimeCheckTaskData {
  SpriteRecord* sprite;
  int32_t x, y;
  uint32_t pauseLength;
  uint32_t pauseStart;
  int32_t revealLength;
  int32_t front;
  int32_t live;
  int16_t fontSize, fontType, fontEffect;
  char text[MessageTextSize];
  uint32_t revealStart;
  GlyphRevealMask mask;
};

}  // namespace adv
