// Text drawing and measuring with the open font: the markup (escape, line
// breaks, tags, the two spaces, external glyphs), the glyph of each
// character, the effect and text passes, and the record of the last unit.
//
// Glyphs are produced into the fonts' own scratch, never into the shared load
// buffer (image loads on the work thread use that outside RenderLock): a
// 128 MiB reservation whose pages the system commits when first touched, the
// glyph at its start and the external-glyph cell at 64 MiB. A glyph or cell
// that would not fit its half is drawn blank. Drawing allocates nothing per
// glyph; a system face's glyph is rasterised once and then cached.
//
// Game thread.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "TEV.h"
#include "media/font/font.h"
#include "media/font/glyph_blend.h"
#include "media/font/system_face.h"
#include "media/pixels/pixel_kernels.h"
#include "media/pixels/row_copy.h"
#include "sys/byte_stream.h"

namespace tev {
namespace {

constexpr size_t GlyphAreaBytes = size_t{64} << 20;
constexpr size_t ScratchBytes = 2 * GlyphAreaBytes;  // the cell area follows the glyph area

uint8_t* g_scratch = nullptr;  // game thread
DrawTextRect g_drawTextRect;   // game thread

uint8_t* Scratch() {
  if (!g_scratch) {
    void* block = mmap(nullptr, ScratchBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block != MAP_FAILED) g_scratch = static_cast<uint8_t*>(block);
  }
  return g_scratch;
}

// One character's glyph: its box, the byte count of its bitmap (rows padded
// to 4) and the levels (null when blank).
struct Glyph {
  GlyphMetrics metrics{};
  uint32_t byteCount = 0;
  const uint8_t* levels = nullptr;
};

// A metric of a scaled glyph: truncated, and 1 where that gives 0. Values far
// beyond any glyph are held so that the conversion stays defined.
int32_t ScaleMetric(int64_t value, float scale) {
  const float scaled = std::trunc(static_cast<float>(value) * scale);
  const int32_t result = static_cast<int32_t>(std::clamp(scaled, -1e9f, 1e9f));
  return result == 0 ? 1 : result;
}

int16_t ClampToInt16(int32_t value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

// The glyph of code in a font set. A character whose table entry, record or
// bitmap lies outside the file is blank. With a scale other than 1 the box is
// scaled and the bitmap scaled and re-padded into the scratch (only the box
// when measuring).
void FontSetGlyph(const FontSetEntry& set, uint32_t code, bool metricsOnly, Glyph* out) {
  const sys::ByteReader file(set.data, set.data ? set.dataSize : 0);
  const uint32_t high = (code >> 8) & 0xFF;
  const uint64_t block = high == 0 ? 0 : (high - 0x80) & 0xFF;
  const uint64_t index = 255 * block + (code & 0xFF);
  if (!file.fits(index * 4, 4)) return;
  const uint64_t offset = file.u32(index * 4);
  if (!file.fits(offset, GlyphRecordHeadBytes)) return;
  GlyphMetrics stored;
  stored.gmBlackBoxX = file.u32(offset);
  stored.gmBlackBoxY = file.u32(offset + 4);
  stored.gmptGlyphOriginX = file.i32(offset + 8);
  stored.gmptGlyphOriginY = file.i32(offset + 12);
  stored.gmCellIncX = static_cast<int16_t>(file.u16(offset + 16));
  stored.gmCellIncY = static_cast<int16_t>(file.u16(offset + 18));
  const uint32_t count = file.u32(offset + 20);
  if (!file.fits(offset + GlyphRecordHeadBytes, count)) return;
  const uint8_t* bitmap = set.data + offset + GlyphRecordHeadBytes;

  // An empty bitmap keeps its stored box unscaled.
  if (count == 0 || set.scale == 1.0f) {
    out->metrics = stored;
    out->byteCount = count;
    out->levels = count ? bitmap : nullptr;
    return;
  }
  const float scale = set.scale;
  GlyphMetrics& metrics = out->metrics;
  const int32_t width = ScaleMetric(stored.gmBlackBoxX, scale);
  const int32_t rows = ScaleMetric(stored.gmBlackBoxY, scale);
  metrics.gmBlackBoxX = uint32_t(std::max(width, 1));
  metrics.gmBlackBoxY = uint32_t(std::max(rows, 1));
  metrics.gmptGlyphOriginX = ScaleMetric(stored.gmptGlyphOriginX, scale);
  metrics.gmptGlyphOriginY = ScaleMetric(stored.gmptGlyphOriginY, scale);
  metrics.gmCellIncY = ClampToInt16(ScaleMetric(stored.gmCellIncY, scale));
  metrics.gmCellIncX = ClampToInt16(std::max(ScaleMetric(stored.gmCellIncX, scale), int32_t(metrics.gmBlackBoxX)));
  const uint64_t newWidth = metrics.gmBlackBoxX, newRows = metrics.gmBlackBoxY;
  const uint64_t paddedWidth = (newWidth + 3) & ~uint64_t{3};
  if (metricsOnly) {
    out->byteCount = uint32_t(std::min<uint64_t>(paddedWidth * newRows, UINT32_MAX));
    return;
  }
  // A record whose bitmap is smaller than its box, or a glyph the scratch
  // cannot hold, is drawn blank (the box stays, so measuring is unchanged).
  const uint64_t oldWidth = stored.gmBlackBoxX, oldRows = stored.gmBlackBoxY;
  const uint64_t oldPadded = (oldWidth + 3) & ~uint64_t{3};
  uint8_t* scratch = Scratch();
  if (!scratch || oldWidth == 0 || oldRows == 0 || oldPadded > INT32_MAX || oldRows > INT32_MAX ||
      oldPadded * oldRows > count || paddedWidth * newRows > GlyphAreaBytes)
    return;
  std::memset(scratch, 0, paddedWidth * newRows);
  ScaleBilinear8(scratch, int32_t(newWidth), int32_t(newRows), bitmap, int32_t(oldPadded), int32_t(oldRows),
                 static_cast<float>(newWidth) / static_cast<float>(oldWidth),
                 static_cast<float>(newRows) / static_cast<float>(oldRows));
  // Re-lay the rows to the padded width, last row first so that no row is
  // overwritten before it moves.
  if (paddedWidth != newWidth) {
    for (uint64_t row = newRows; row-- > 0;) {
      std::memmove(scratch + row * paddedWidth, scratch + row * newWidth, newWidth);
      std::memset(scratch + row * paddedWidth + newWidth, 0, paddedWidth - newWidth);
    }
  }
  out->byteCount = uint32_t(paddedWidth * newRows);
  out->levels = scratch;
}

// The glyph of a character code in the open font; the type is read for every
// character.
void FetchGlyph(FontState& fonts, uint32_t code, bool metricsOnly, Glyph* out) {
  *out = Glyph{};
  const int32_t type = fonts.settings.type;
  if (type == 4) return FontSetGlyph(fonts.currentSet, code, metricsOnly, out);
  if (type > 3 || !fonts.openFont.face) return;
  const CachedGlyph& glyph = fonts.openFont.face->Glyph(code, Scratch(), GlyphAreaBytes);
  out->metrics = glyph.metrics;
  out->byteCount = glyph.byteCount;
  out->levels = glyph.levels.empty() ? nullptr : glyph.levels.data();
}

// External glyph n scaled to the size: a square of side trunc(cell x size /
// cell), rows not padded. False when there is no strip, n lies beyond it, or
// the cell or the scaled square would not fit the scratch.
bool ExternalGlyph(const ExFont& strip, uint32_t n, int32_t size, GlyphBitmap* out) {
  const int64_t cell = strip.cell;
  if (!strip.block || cell <= 0) return false;
  if ((int64_t(n) + 1) * cell > strip.width) return false;
  const float scale = static_cast<float>(size) / static_cast<float>(cell);
  const float sideF = std::trunc(static_cast<float>(cell) * scale);
  if (!(sideF >= 1.0f) || sideF > 8192.0f) return false;
  const int64_t side = static_cast<int64_t>(sideF);
  uint8_t* scratch = Scratch();
  if (!scratch || uint64_t(cell * cell) > GlyphAreaBytes || uint64_t(side * side) > GlyphAreaBytes) return false;
  uint8_t* cellBytes = scratch + GlyphAreaBytes;
  CopyBlockBytes(cellBytes, size_t(cell), size_t(cell), size_t(cell), strip.block, size_t(n) * size_t(cell),
                 size_t(strip.width));
  // Strip bytes 0 to 255 become levels 0 to 64.
  for (int64_t i = 0; i < cell * cell; ++i) cellBytes[i] = uint8_t((cellBytes[i] + 1) >> 2);
  std::memset(scratch, 0, size_t(side * side));
  ScaleBilinear8(scratch, int32_t(side), int32_t(side), cellBytes, int32_t(cell), int32_t(cell), scale, scale);
  out->levels = scratch;
  out->width = int32_t(side);
  out->rows = int32_t(side);
  out->stride = int32_t(side);
  return true;
}

// Reads one character: a lead byte of the code page takes the byte after it
// (unless that is the terminator).
uint32_t ReadCode(const char*& at) {
  const auto lead = static_cast<uint8_t>(*at++);
  if (IsLeadByte(lead) && *at) return uint32_t(lead) << 8 | static_cast<uint8_t>(*at++);
  return lead;
}

// The glyph number after a "%": its decimal digits (none giving 0), held at
// a value beyond any strip.
uint32_t ReadGlyphNumber(const char*& at) {
  uint32_t n = 0;
  while (*at >= '0' && *at <= '9') {
    n = std::min<uint32_t>(n * 10 + uint32_t(*at - '0'), 0x10000000u);
    ++at;
  }
  return n;
}

bool IsBreakTag(const char* tag) { return std::strcmp(tag, "br") == 0 || std::strcmp(tag, "BR") == 0; }

// The effect pass and the text pass of one glyph placed at (x, y).
void DrawPasses(const GlyphTarget& target, const GlyphBitmap& glyph, int32_t x, int32_t y, const FontSettings& s) {
  switch (s.effect) {
    case 0:
      GlyphBlend(target, glyph, x + 1, y + 1, s.colour);
      break;
    case 1:
      GlyphBlendOutline(target, glyph, x + 1, y + 1, s.effectColour);
      GlyphBlend(target, glyph, x + 1, y + 1, s.colour);
      break;
    case 2:
      GlyphBlendShadow(target, glyph, x + 2, y + 2, s.effectColour);
      GlyphBlend(target, glyph, x + 1, y + 1, s.colour);
      break;
    case 3:
      GlyphBlendOutlineWide(target, glyph, x + 2, y + 2, s.effectColour);
      GlyphBlend(target, glyph, x + 2, y + 2, s.colour);
      break;
    default:
      break;
  }
}

// Records a unit of the last draw (effects 0 to 3 only).
void RecordUnit(uint16_t effect, int32_t penX, int32_t penY, int32_t size, int32_t advance, int32_t width) {
  if (effect > 3) return;
  g_drawTextRect.flag = 1;
  g_drawTextRect.left = penX + TevDrawTextStepX(effect);
  g_drawTextRect.top = penY;
  g_drawTextRect.bottom = penY + size;
  g_drawTextRect.right = g_drawTextRect.left + advance;
  g_drawTextRect.width = width;
}

}  // namespace

int32_t CopyTagText(char* destination, size_t capacity, const char* text, bool* closed) {
  size_t length = 0, kept = 0;
  auto keep = [&](char byte) {
    if (kept + 1 < capacity) destination[kept++] = byte;
  };
  while (text[length] && text[length] != '>') {
    const auto byte = static_cast<uint8_t>(text[length]);
    keep(text[length++]);
    // A two-byte character: its trail byte may be a ">".
    if (byte >= 0x80 && text[length]) keep(text[length++]);
  }
  if (capacity) destination[kept] = '\0';
  if (closed) *closed = text[length] == '>';
  return static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX));
}

const DrawTextRect& LastDrawTextRect() { return g_drawTextRect; }

void FontRenderText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t pitch, int32_t rows) {
  g_drawTextRect.flag = 0;
  FontState* fonts = Fonts();
  if (!fonts || !text) return;
  const FontSettings& settings = fonts->settings;
  const int32_t size = fonts->openFont.metrics.tmHeight;
  const int32_t ascent = fonts->openFont.metrics.tmAscent;
  const GlyphTarget target{pixels, pitch, rows};
  int32_t penX = x, penY = y;
  char tag[TagTextCapacity];
  const char* at = text;
  while (*at) {
    bool escaped = false;
    if (*at == '\\') {
      if (!*++at) break;  // a "\" at the end ends the text
      escaped = true;
    }
    const uint32_t code = ReadCode(at);
    if (!escaped) {
      if (code == '\n' || code == '\r') {
        penX = x;
        penY += size;
        continue;
      }
      if (code == ' ') {
        RecordUnit(settings.effect, penX, penY, size, size >> 1, size >> 1);
        penX += size >> 1;
        continue;
      }
      if (code == 0x8140) {
        RecordUnit(settings.effect, penX, penY, size, size, size);
        penX += size;
        continue;
      }
      if (code == '<') {
        bool closed = false;
        const int32_t spanned = CopyTagText(tag, sizeof(tag), at, &closed);
        if (!closed) break;  // a tag without its ">" ends the text
        at += spanned;
        if (IsBreakTag(tag)) {
          penX = x;
          penY += size;
        }
        continue;
      }
      if (code == '%') {
        const uint32_t n = ReadGlyphNumber(at);
        GlyphBitmap glyph;
        if (ExternalGlyph(fonts->exFont, n, size, &glyph)) DrawPasses(target, glyph, penX, penY, settings);
        RecordUnit(settings.effect, penX, penY, size, size, size);
        penX += size;
        continue;
      }
    }
    Glyph glyph;
    FetchGlyph(*fonts, code, false, &glyph);
    const uint32_t glyphRows = glyph.metrics.gmBlackBoxY;
    if (glyph.byteCount == 0 || glyphRows == 0 || !glyph.levels) continue;  // blank: the pen stays
    const int32_t glyphX = penX + glyph.metrics.gmptGlyphOriginX;
    const int32_t glyphY = penY + ascent - glyph.metrics.gmptGlyphOriginY;
    const uint32_t stride = (glyph.byteCount / glyphRows) & ~3u;
    const GlyphBitmap bitmap{glyph.levels, int32_t(std::min<uint32_t>(stride, INT32_MAX)),
                             int32_t(std::min<uint32_t>(glyphRows, glyph.byteCount)), int32_t(stride)};
    DrawPasses(target, bitmap, glyphX, glyphY, settings);
    const int32_t advance = glyph.metrics.gmCellIncX;
    RecordUnit(settings.effect, penX, penY, size, advance > size / 2 + 1 ? size : advance,
               int32_t(std::min<uint32_t>(glyph.metrics.gmBlackBoxX, INT32_MAX)));
    penX += advance;
  }
}

void FontMeasureText(const char* text, int32_t* width, int32_t* height) {
  FontState* fonts = Fonts();
  const int32_t size = fonts ? fonts->openFont.metrics.tmHeight : 0;
  int64_t widest = 0, tall = size, line = 0;
  char tag[TagTextCapacity];
  const char* at = text ? text : "";
  Glyph glyph;
  auto glyphAdvance = [&](uint32_t code) -> int64_t {
    if (!fonts) return 0;
    FetchGlyph(*fonts, code, true, &glyph);
    return glyph.metrics.gmCellIncX;
  };
  while (*at) {
    if (*at == '\\') {
      // A "\" at the end counts as a glyph itself.
      if (!at[1]) {
        line += glyphAdvance(uint8_t('\\'));
        break;
      }
      ++at;
      line += glyphAdvance(ReadCode(at));
      continue;
    }
    const uint32_t code = ReadCode(at);
    bool lineBreak = code == '\n' || code == '\r';
    if (code == '<') {
      bool closed = false;
      const int32_t spanned = CopyTagText(tag, sizeof(tag), at, &closed);
      if (!closed) break;
      at += spanned;
      lineBreak = IsBreakTag(tag);
      if (!lineBreak) continue;
    }
    if (lineBreak) {
      widest = std::max(widest, line);
      tall += size;
      line = 0;
    } else if (code == ' ') {
      line += size >> 1;
    } else if (code == 0x8140) {
      line += size;
    } else if (code == '%') {
      ReadGlyphNumber(at);
      // Without a strip there is no cell to scale by: the unit is the size.
      const int32_t cell = fonts ? fonts->exFont.cell : 0;
      if (cell > 0) {
        const float scale = static_cast<float>(size) / static_cast<float>(cell);
        line += static_cast<int64_t>(std::trunc(scale * static_cast<float>(cell))) + 2;
      } else {
        line += int64_t(size) + 2;
      }
    } else {
      line += glyphAdvance(code);
    }
  }
  tall += 2;
  widest = std::max(widest, line) + 3;
  if (width) *width = int32_t(std::clamp<int64_t>(widest, INT32_MIN, INT32_MAX));
  if (height) *height = int32_t(std::clamp<int64_t>(tall, INT32_MIN, INT32_MAX));
}

void GlyphScratchRelease() {
  if (g_scratch) munmap(g_scratch, ScratchBytes);
  g_scratch = nullptr;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevFontDrawText(uint32_t* pixels, const char* text, int32_t x, int32_t y, int32_t pitch,
                               int32_t height) {
  FontState* fonts = Fonts();
  if (!fonts || !text) return 0;
  // With no font open, one is opened for this call.
  const bool opened = !fonts->openFont.open;
  if (opened) TevFontBegin();
  FontRenderText(pixels, text, x, y, pitch, height);
  if (opened) TevFontEnd();
  return 1;
}

TEVAPI int32_t TevFontGetSize(const char* text, int32_t* size) {
  FontState* fonts = Fonts();
  if (!fonts || !text || !size) return 0;
  const bool opened = !fonts->openFont.open;
  if (opened) TevFontBegin();
  FontMeasureText(text, &size[0], &size[1]);
  if (opened) TevFontEnd();
  return 1;
}

TEVAPI int32_t TevFontGetDrawTextRect(int32_t* rect) {
  const DrawTextRect& last = LastDrawTextRect();
  if (rect) {
    rect[0] = last.left;
    rect[1] = last.top;
    rect[2] = last.right;
    rect[3] = last.bottom;
    rect[4] = last.width;
  }
  return last.width;
}

TEVAPI int32_t TevFontHasDrawTextRect(void) { return LastDrawTextRect().flag; }

TEVAPI int32_t TevDrawTextStepX(int32_t effect) {
  const auto value = static_cast<uint16_t>(effect);
  if (value <= 2) return 1;
  return value == 3 ? 2 : 0;
}

}  // extern "C"
