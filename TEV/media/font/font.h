// Fonts and text drawing: the fonts' block of the engine state, the stored
// layouts of font-set files, and the internals the sprites and tests use.
//
// Glyphs come from a system face (types 0 to 3, found through fontconfig and
// rasterised by FreeType), from a pre-rendered font set (type 4) or from the
// external-glyph strip ("%n" in a text). Every font function runs on the game
// thread; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev {

class SystemFace;

// A Windows TEXTMETRICA as font-set files store it at their end (56 bytes,
// little-endian, 4-byte aligned).
struct TextMetrics {
  int32_t tmHeight;
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmInternalLeading;
  int32_t tmExternalLeading;
  int32_t tmAveCharWidth;
  int32_t tmMaxCharWidth;
  int32_t tmWeight;
  int32_t tmOverhang;
  int32_t tmDigitizedAspectX;
  int32_t tmDigitizedAspectY;
  uint8_t tmFirstChar;
  uint8_t tmLastChar;
  uint8_t tmDefaultChar;
  uint8_t tmBreakChar;
  uint8_t tmItalic;
  uint8_t tmUnderlined;
  uint8_t tmStruckOut;
  uint8_t tmPitchAndFamily;
  uint8_t tmCharSet;
  uint8_t padding[3];
};
static_assert(sizeof(TextMetrics) == 56, "the metrics tail of a font-set file is 56 bytes");

// A glyph's box as a font-set file stores it before each bitmap (a Windows
// GLYPHMETRICS, 20 bytes): black-box size, origin (left bearing, top above
// the baseline) and cell increments.
struct GlyphMetrics {
  uint32_t gmBlackBoxX;
  uint32_t gmBlackBoxY;
  int32_t gmptGlyphOriginX;
  int32_t gmptGlyphOriginY;
  int16_t gmCellIncX;
  int16_t gmCellIncY;
};
static_assert(sizeof(GlyphMetrics) == 20, "a glyph record's metrics are 20 bytes");

// Bytes of a glyph record before its bitmap: the metrics and the byte count.
inline constexpr size_t GlyphRecordHeadBytes = 24;
// Bytes of the external-glyph file that are not pixels (18 of header, 26 at the end).
inline constexpr uint32_t ExFontOverheadBytes = 44;
// The tag buffer of drawing and measuring: 267 characters and the terminator.
inline constexpr size_t TagTextCapacity = 268;

// One loaded font set. The list owns data (a counted block); the current copy
// in FontState points at the same bytes.
struct FontSetEntry {
  uint8_t* data = nullptr;
  uint32_t dataSize = 0;
  float scale = 1.0f;     // 1.0 in the list; the open font's factor in the copy
  int32_t pixelSize = 0;  // tmHeight of the file's metrics tail
  const char* name = nullptr;  // as passed to the load (owned by the list)
};

// The open font. A system face is one of the engine's cached faces.
struct FontOpenState {
  int32_t open = 0;  // 1 between TevFontBegin and TevFontEnd
  SystemFace* face = nullptr;  // types 0 to 3; null for type 4 or no face
  TextMetrics metrics{};  // tmHeight is the line height, tmAscent places the baseline
};

// The external-glyph strip: one byte per pixel, top row first.
struct ExFont {
  uint8_t* block = nullptr;  // counted block, or null
  uint32_t blockSize = 0;    // file size - 44
  int32_t width = 0;
  int32_t height = 0;
  int32_t cell = 0;  // the side of one glyph: the strip's height
};

// What the game sets before drawing: effect, size and type are 16-bit values.
struct FontSettings {
  uint32_t colour = 0;
  uint32_t effectColour = 0;
  uint16_t effect = 0;  // 0 none, 1 outline, 2 drop shadow, 3 wide outline
  uint16_t size = 0;    // pixels
  uint16_t type = 0;    // 0 to 3 a system face, 4 the font set
};

// The fonts' block of the engine state, in the engine state's order.
struct FontState {
  FontOpenState openFont{};
  FontSetEntry currentSet{};
  ExFont exFont{};
  FontSettings settings{};
};

// The last unit the last draw recorded.
struct DrawTextRect {
  uint8_t flag = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width = 0;
};

// Start-up: the font settings' defaults.
void FontSettingsSetDefaults();
// Shut-down: unloads every font (what TevFontUnload does), frees the
// external-glyph block, the cached system faces and the glyph scratch.
void FontReleaseAll();

// The fonts' block, or null when there is no engine state.
FontState* Fonts();

// Copies the tag text after a "<" into destination (capacity bytes, always
// terminated) up to the first ">" or the end of the text; a byte of 0x80 or
// above is taken with the byte after it. A longer tag is cut in the buffer.
// Returns the bytes the tag spans + 1 (its ">"); *closed tells whether a ">"
// ends it.
int32_t CopyTagText(char* destination, size_t capacity, const char* text, bool* closed = nullptr);

// Draws text with its top-left pen position at (x, y) into pixels (pitch
// pixels per row, rows rows) with the open font.
void FontRenderText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t pitch, int32_t rows);
// Measures text with the open font: width and height.
void FontMeasureText(const char* text, int32_t* width, int32_t* height);
// The record of the last draw.
const DrawTextRect& LastDrawTextRect();

// The system face for a type (0 to 3) at a size, opened once and kept; null
// when fontconfig or FreeType has none.
SystemFace* SystemFaceFor(int32_t type, int32_t size);
// Forgets the cached faces and their glyphs.
void SystemFacesRelease();
// Gives the glyph scratch back to the system (it is reserved again on use).
void GlyphScratchRelease();

}  // namespace tev
