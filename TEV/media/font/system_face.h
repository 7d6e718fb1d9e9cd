// The system faces of font types 0 to 3 and their glyphs.
//
// A type names a Windows face (its name in the system's bytes); the face is
// asked of fontconfig in UTF-8 with the build's language, fixed-pitch for
// types 0 and 1, proportional for 2 and 3. A character code (lead byte x 256
// + trail byte) becomes a code point through the build's code page.
//
// Faces are opened once per type and size and kept (a few at a time), each
// with a cache of the glyphs it rendered, so that drawing a known glyph
// allocates nothing and rasterises nothing. Game thread.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "media/font/font.h"
#include "sys/font_face.h"

namespace tev {

// A rendered glyph: its box as a font-set file would store it, the byte count
// (padded width x rows) and the levels, rows padded to 4.
struct CachedGlyph {
  GlyphMetrics metrics{};
  uint32_t byteCount = 0;
  std::vector<uint8_t> levels;
};

class SystemFace {
 public:
  SystemFace(int32_t type, int32_t size, std::unique_ptr<sys::FontFace> face);

  int32_t type() const { return type_; }
  int32_t size() const { return size_; }
  const sys::FontFaceMetrics& metrics() const { return face_->metrics(); }
  sys::FontFace& face() { return *face_; }

  // The glyph of a character code, rendered on first use through scratch
  // (capacity bytes); the pointer stays valid until the next call.
  const CachedGlyph& Glyph(uint32_t code, uint8_t* scratch, size_t capacity);

 private:
  int32_t type_;
  int32_t size_;
  std::unique_ptr<sys::FontFace> face_;
  std::unordered_map<uint32_t, CachedGlyph> glyphs_;
  size_t cachedBytes_ = 0;
};

// The weight of a type's face (0 to 3): 700 for type 1, else 400.
int32_t SystemFaceWeight(int32_t type);

// The code point of a character code in the build's code page (U+FFFD when
// it has none).
char32_t CodePointOf(uint32_t code);
// True for a lead byte of a two-byte character in the build's code page.
bool IsLeadByte(uint8_t byte);

}  // namespace tev
