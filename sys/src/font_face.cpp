// System font faces through fontconfig (finding a face by name and language)
// and FreeType (sizing and rasterising outlines into a caller's buffer).
//
// Each face keeps its own FreeType library, so faces used on different
// threads never share FreeType state. fontconfig's configuration is loaded
// once for the process; look-ups take a lock because fontconfig's matching
// is not safe to run from two threads at once.
#include "sys/font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace sys {
namespace {

std::mutex& fontconfigMutex() {
  static std::mutex mutex;
  return mutex;
}

// Coverage 0 to 255 becomes the level round(v x 64 / 255).
struct LevelTable {
  uint8_t level[256];
  LevelTable() {
    // Adding 127, about half of 255, makes the integer division round to the nearest level. For
    // example, v = 255 gives 16447 / 255 = 64 and v = 128 gives 8319 / 255 = 32, so every level
    // lies from 0 to 64.
    for (int v = 0; v < 256; ++v) level[v] = static_cast<uint8_t>((v * 64 + 127) / 255);
  }
};
// Built on first call and only read after that, so all faces share one table.
const LevelTable& levels() {
  static const LevelTable table;
  return table;
}

// These defaults stand when the caller names a file directly. A bold request on such a file then
// always gets synthesised bold, because the regular weight is below FC_WEIGHT_BOLD.
struct MatchedFace {
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
};

// Fills out only when it returns true. It returns false when fontconfig cannot start, a pattern
// cannot be made, nothing matches, or the match names no file.
bool matchFace(const FontFaceRequest& request, MatchedFace* out) {
  std::lock_guard<std::mutex> lock(fontconfigMutex());
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
  // If no language set can be made, the match goes ahead without a language.
  FcLangSet* languages = FcLangSetCreate();
  if (languages) {
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(request.language.c_str()));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
  }
  FcPatternAddInteger(pattern, FC_SPACING, request.monospace ? FC_MONO : FC_PROPORTIONAL);
  // The request's OpenType weight (400, 700, ...) is put on fontconfig's own weight scale before
  // matching.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(request.weight));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitution steps must run on the pattern before FcFontMatch, to fill in the configured
  // and default properties.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  // file points into match, so it is copied into out before match is destroyed below.
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &out->weight) != FcResultMatch) out->weight = FC_WEIGHT_REGULAR;
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontFaceMetrics metrics;
  std::string file;
  bool embolden = false;

  // The face is released before the library that owns it.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

// Each early return drops impl, whose destructor frees whatever FreeType state was already made.
std::unique_ptr<FontFace> FontFace::open(const FontFaceRequest& request) {
  if (request.cellHeight < 1) return nullptr;
  MatchedFace matched;
  if (!request.file.empty()) {
    matched.file = request.file;
  } else if (!matchFace(request, &matched)) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
  if (FT_New_Face(impl->library, matched.file.c_str(), matched.index, &impl->face) != 0) return nullptr;
  FT_Face face = impl->face;
  // Sizing needs scalable outlines, and units_per_EM is a divisor when maxWidth is worked out
  // below.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;

  // The cell (ascent + descent in font units) as Windows measures it.
  long ascentUnits = face->ascender;
  // FreeType gives the descender as a negative number, so it is negated to get a distance.
  long descentUnits = -face->descender;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    // The OS/2 Windows metrics are used only when their sum is positive; otherwise the face's own
    // ascender and descender stay.
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      ascentUnits = os2->usWinAscent;
      descentUnits = os2->usWinDescent;
    }
  }
  const long cellUnits = ascentUnits + descentUnits;
  if (cellUnits <= 0) return nullptr;
  // 26.6 pixels per em for a cell of cellHeight pixels; the same in both
  // directions (a square em). At 72 dpi a point is a pixel.
  const double emPixels = double(request.cellHeight) * face->units_per_EM / double(cellUnits);
  // For example, cellHeight 16, 2048 units per em and a cell of 2400 units give 13.65 pixels,
  // which becomes 874 in 26.6.
  const double em26 = std::round(emPixels * 64.0);
  if (em26 < 1.0 || em26 > double(0x7FFFFFFF)) return nullptr;
  if (FT_Set_Char_Size(face, FT_F26Dot6(em26), FT_F26Dot6(em26), 72, 72) != 0) return nullptr;

  FontFaceMetrics& metrics = impl->metrics;
  // With an ascent of 1900 of 2400 units and a height of 16, this gives round(12.67) = 13. The
  // descent takes the rest, 3, so the two always add up to cellHeight.
  metrics.ascent = static_cast<int32_t>(std::lround(double(request.cellHeight) * ascentUnits / double(cellUnits)));
  metrics.descent = request.cellHeight - metrics.ascent;
  metrics.maxWidth = static_cast<int32_t>(std::lround(emPixels * face->max_advance_width / face->units_per_EM));
  // This is half the cell height, not a measured value.
  metrics.averageWidth = request.cellHeight / 2;
  metrics.weight = request.weight;
  impl->embolden = request.weight >= 700 && matched.weight < FC_WEIGHT_BOLD;
  impl->file = matched.file;
  return std::unique_ptr<FontFace>(new FontFace(std::move(impl)));
}

const FontFaceMetrics& FontFace::metrics() const { return impl_->metrics; }
const std::string& FontFace::fileName() const { return impl_->file; }
bool FontFace::synthesisedBold() const { return impl_->embolden; }

bool FontFace::renderGlyph(char32_t codePoint, GlyphImage* out, uint8_t* buffer, size_t capacity) {
  *out = GlyphImage{};
  FT_Face face = impl_->face;
  const FT_UInt index = FT_Get_Char_Index(face, codePoint);
  // Embedded bitmaps are skipped so that an outline is loaded when the face has one, which the
  // format check below requires.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (impl_->embolden) FT_GlyphSlot_Embolden(slot);
  // Rounds 26.6 to the nearest pixel: an advance of 600 gives 632 >> 6 = 9. Emboldening comes
  // before this, so the advance includes the extra width.
  out->advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;

  FT_Outline& outline = slot->outline;
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  // The box is widened out to whole pixels. For example, xMin 70 and xMax 600 become 64 and 640, a
  // width of 9.
  const FT_Pos left = box.xMin & ~63, bottom = box.yMin & ~63;
  const FT_Pos right = (box.xMax + 63) & ~63, top = (box.yMax + 63) & ~63;
  const int64_t width = (right - left) >> 6, rows = (top - bottom) >> 6;
  if (outline.n_points == 0 || width <= 0 || rows <= 0) return true;  // nothing to draw (a space)
  // Rows are padded to a multiple of 4 bytes, so a width of 9 takes 12.
  const int64_t pitch = (width + 3) & ~int64_t{3};
  if (width > 0x7FFF || rows > 0x7FFF || uint64_t(pitch * rows) > capacity) return false;

  // The rasteriser draws over what the buffer already holds, so it starts at zero.
  std::memset(buffer, 0, size_t(pitch * rows));
  // The box's lower-left corner is moved to the bitmap's origin so that the glyph fits the bitmap.
  FT_Outline_Translate(&outline, -left, -bottom);
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(rows);
  bitmap.width = static_cast<unsigned>(width);
  bitmap.pitch = static_cast<int>(pitch);  // positive: the top row first
  bitmap.buffer = buffer;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(impl_->library, &outline, &bitmap) != 0) return false;
  const uint8_t* table = levels().level;
  // Padding bytes are mapped too, and they stay 0.
  for (size_t i = 0, count = size_t(pitch * rows); i < count; ++i) buffer[i] = table[buffer[i]];

  out->width = static_cast<int32_t>(width);
  out->rows = static_cast<int32_t>(rows);
  out->originX = static_cast<int32_t>(left >> 6);
  // This is the top edge in whole pixels above the baseline, because outline y grows upward.
  out->originY = static_cast<int32_t>(top >> 6);
  out->pitch = static_cast<int32_t>(pitch);
  return true;
}

}  // namespace sys
