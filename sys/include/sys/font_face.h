// System font faces: a face found by name through fontconfig and rasterised
// by FreeType, standing in for a GDI font and its grey-level glyph outlines.
//
// The face is sized by its cell: the pixel size is chosen so that the face's
// ascent plus descent (the OS/2 Windows metrics, else the horizontal header)
// equal the cell height, with a square em. A bold weight that the matched
// face does not have is synthesised by emboldening the outlines.
//
// Glyph bitmaps come out as coverage levels 0 to 64, rows top first, each row
// padded to a multiple of 4 bytes, into a buffer the caller gives: rendering
// allocates nothing of its own. One face is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sys {

struct FontFaceRequest {
  std::string family;          // face name, UTF-8
  std::string language = "ja";  // fontconfig language ("ja", "zh-cn")
  bool monospace = false;       // ask a fixed-pitch face, else a proportional one
  int32_t weight = 400;         // Windows weight; 700 and above is bold
  int32_t cellHeight = 0;       // pixels from the top of the ascent to the bottom of the descent
  std::string file;             // a font file to open (its first face) instead of asking fontconfig
};

struct FontFaceMetrics {
  int32_t ascent = 0;   // pixels above the baseline
  int32_t descent = 0;  // cellHeight - ascent
  int32_t averageWidth = 0;
  int32_t maxWidth = 0;
  int32_t weight = 400;  // the weight asked for
};

// One glyph's box: black-box size, left bearing, top bearing (above the
// baseline), the advance rounded to whole pixels, and the padded row width.
struct GlyphImage {
  int32_t width = 0;
  int32_t rows = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int32_t advance = 0;
  int32_t pitch = 0;
};

class FontFace {
 public:
  // The face fontconfig matches best for the request (or the request's file),
  // sized to its cell; null when none can be opened or sized (cellHeight
  // must be 1 or more).
  static std::unique_ptr<FontFace> open(const FontFaceRequest& request);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const FontFaceMetrics& metrics() const;
  // The file the face came from (for logs and tests).
  const std::string& fileName() const;
  // True when the face is emboldened because the match has no bold face.
  bool synthesisedBold() const;

  // Renders a code point into buffer (capacity bytes) as levels 0 to 64.
  // out receives the box; an empty glyph (a space) has width and rows 0.
  // False, with out's box emptied but its advance kept, when the glyph cannot
  // be loaded or its bitmap would not fit capacity.
  bool renderGlyph(char32_t codePoint, GlyphImage* out, uint8_t* buffer, size_t capacity);

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sys
