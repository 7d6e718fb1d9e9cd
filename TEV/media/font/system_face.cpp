// The system faces of font types 0 to 3: the face table, the code page of the
// build, and the engine's cache of opened faces and rendered glyphs.
//
// The build's code page is TEV_CODE_PAGE (932 Shift-JIS by default, 936 for
// the GB2312 build, which also asks fontconfig for Chinese faces). Game
// thread.
#include "media/font/system_face.h"

#include <algorithm>
#include <string>

#include "core/error_report.h"
#include "sys/text_codec.h"

#ifndef TEV_CODE_PAGE
#define TEV_CODE_PAGE 932
#endif

namespace tev {
namespace {

#if TEV_CODE_PAGE == 936
constexpr sys::CodePage BuildCodePage = sys::CodePage::Cp936;
constexpr const char* BuildLanguage = "zh-cn";
#else
constexpr sys::CodePage BuildCodePage = sys::CodePage::Cp932;
constexpr const char* BuildLanguage = "ja";
#endif

// The Windows face of each type, named in UTF-8 as fontconfig is asked.
struct FaceEntry {
  const char* utf8Name;
  int32_t weight;
};
constexpr FaceEntry FaceTable[4] = {
    {"ＭＳ ゴシック", 400},
    {"ＭＳ 明朝", 700},
    {"ＭＳ Ｐゴシック", 400},
    {"ＭＳ Ｐ明朝", 400},
};

// Faces kept open at once; the oldest is closed to make room.
constexpr size_t FaceLimit = 8;
// Glyph bytes one face keeps; past it the face's cache starts again.
constexpr size_t GlyphCacheBytes = 16u << 20;

std::vector<std::unique_ptr<SystemFace>>& Faces() {
  static std::vector<std::unique_ptr<SystemFace>> faces;  // most recently used last
  return faces;
}

// The first code point of UTF-8 text (U+FFFD for none).
char32_t FirstCodePoint(const std::string& utf8) {
  if (utf8.empty()) return 0xFFFD;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  if (s[0] < 0x80) return s[0];
  if ((s[0] & 0xE0) == 0xC0 && n >= 2) return char32_t(s[0] & 0x1F) << 6 | (s[1] & 0x3F);
  if ((s[0] & 0xF0) == 0xE0 && n >= 3) return char32_t(s[0] & 0x0F) << 12 | char32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
  if ((s[0] & 0xF8) == 0xF0 && n >= 4)
    return char32_t(s[0] & 0x07) << 18 | char32_t(s[1] & 0x3F) << 12 | char32_t(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
  return 0xFFFD;
}

}  // namespace

int32_t SystemFaceWeight(int32_t type) { return type >= 0 && type < 4 ? FaceTable[type].weight : 400; }

bool IsLeadByte(uint8_t byte) {
  if (BuildCodePage == sys::CodePage::Cp936) return byte >= 0x81 && byte <= 0xFE;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

char32_t CodePointOf(uint32_t code) {
  char bytes[2];
  size_t length = 0;
  if (code > 0xFF) bytes[length++] = static_cast<char>(code >> 8);
  bytes[length++] = static_cast<char>(code);
  return FirstCodePoint(sys::toUtf8(std::string_view(bytes, length), BuildCodePage));
}

SystemFace::SystemFace(int32_t type, int32_t size, std::unique_ptr<sys::FontFace> face)
    : type_(type), size_(size), face_(std::move(face)) {}

const CachedGlyph& SystemFace::Glyph(uint32_t code, uint8_t* scratch, size_t capacity) {
  auto found = glyphs_.find(code);
  if (found != glyphs_.end()) return found->second;
  if (cachedBytes_ > GlyphCacheBytes) {
    glyphs_.clear();
    cachedBytes_ = 0;
  }
  CachedGlyph glyph;
  sys::GlyphImage image;
  const bool rendered = scratch && face_->renderGlyph(CodePointOf(code), &image, scratch, capacity);
  glyph.metrics.gmCellIncX = static_cast<int16_t>(std::clamp(image.advance, -32768, 32767));
  if (rendered && image.width > 0 && image.rows > 0) {
    glyph.metrics.gmBlackBoxX = uint32_t(image.width);
    glyph.metrics.gmBlackBoxY = uint32_t(image.rows);
    glyph.metrics.gmptGlyphOriginX = image.originX;
    glyph.metrics.gmptGlyphOriginY = image.originY;
    glyph.byteCount = uint32_t(image.pitch) * uint32_t(image.rows);
    glyph.levels.assign(scratch, scratch + glyph.byteCount);
  }
  cachedBytes_ += glyph.levels.size() + sizeof(CachedGlyph);
  return glyphs_.emplace(code, std::move(glyph)).first->second;
}

SystemFace* SystemFaceFor(int32_t type, int32_t size) {
  if (type < 0 || type > 3 || size < 1) return nullptr;
  auto& faces = Faces();
  for (size_t i = 0; i < faces.size(); ++i) {
    if (faces[i]->type() == type && faces[i]->size() == size) {
      std::rotate(faces.begin() + i, faces.begin() + i + 1, faces.end());
      return faces.back().get();
    }
  }
  sys::FontFaceRequest request;
  request.family = FaceTable[type].utf8Name;
  request.language = BuildLanguage;
  request.monospace = type < 2;
  request.weight = FaceTable[type].weight;
  request.cellHeight = size;
  std::unique_ptr<sys::FontFace> face = sys::FontFace::open(request);
  if (!face) {
    LogError("font: no system face for type %d at size %d", type, size);
    return nullptr;
  }
  if (faces.size() >= FaceLimit) faces.erase(faces.begin());
  faces.push_back(std::make_unique<SystemFace>(type, size, std::move(face)));
  return faces.back().get();
}

void SystemFacesRelease() { Faces().clear(); }

}  // namespace tev
