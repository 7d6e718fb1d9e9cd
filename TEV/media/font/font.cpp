// Fonts: the settings the game reads and writes, opening and closing the
// font, the list of loaded font sets and the external-glyph strip. Drawing
// and measuring live in font_text.cpp.
//
// Limits of the files read here:
// - a font set is read whole (at most the load buffer's size) and must hold
//   its 56-byte metrics tail with a positive tmHeight; its offset table and
//   glyph records are checked when a glyph is fetched;
// - an external-glyph strip must hold 44 + width x height bytes with a
//   width and a height of at least 1.
// A refused file is logged and the load returns 0.
//
// Game thread. The font-set list is kept outside the engine state, as the
// engine has always kept it; its data blocks are counted blocks.
#include "media/font/font.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/memory.h"
#include "media/font/system_face.h"
#include "media/pixels/row_copy.h"
#include "sys/byte_stream.h"
#include "sys/file.h"
#include "sys/text_codec.h"

#ifndef TEV_CODE_PAGE
#define TEV_CODE_PAGE 932
#endif

namespace tev {
namespace {

// The character set a font of this build reports.
constexpr uint8_t BuildCharSet = TEV_CODE_PAGE == 936 ? 134 : 128;

struct LoadedSet {
  FontSetEntry entry;
  std::unique_ptr<char[]> name;  // entry.name points here
};

std::vector<LoadedSet>& FontSetList() {
  static std::vector<LoadedSet> list;  // in load order; game thread
  return list;
}

TevFileHandle OpenFontFile(const char* name, TevFileInfo* info) {
  return TevFileCreateEx(name, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, sys::FileFlagSequentialScan,
                         info);
}

// Reads the whole file open at handle into a counted block; null (logged)
// when it cannot be read.
uint8_t* ReadWholeFile(const sys::File& file, uint32_t size, const char* caller, const char* name) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(size), 0));
  if (!block) return nullptr;
  if (!sys::fileReadExact(file.handle(), block, size)) {
    LogError("%s: %s could not be read whole (%u bytes)", caller, name, size);
    TevMemoryFree(block);
    return nullptr;
  }
  return block;
}

// The set that serves a size: the first of that pixel size; else, below the
// smallest size under 256, the (first) smallest; else the (first) largest.
const FontSetEntry* ChooseFontSet(int32_t size) {
  const auto& list = FontSetList();
  if (list.empty()) return nullptr;
  for (const LoadedSet& set : list)
    if (set.entry.pixelSize == size) return &set.entry;
  const FontSetEntry* smallest = nullptr;
  const FontSetEntry* largest = nullptr;
  for (const LoadedSet& set : list) {
    const FontSetEntry& entry = set.entry;
    if (entry.pixelSize < 256 && (!smallest || entry.pixelSize < smallest->pixelSize)) smallest = &entry;
    if (!largest || entry.pixelSize > largest->pixelSize) largest = &entry;
  }
  if (smallest && size < smallest->pixelSize) return smallest;
  return largest;
}

// Metrics for a font that has no glyph source: a line of the size, the
// baseline at its bottom.
TextMetrics PlainMetrics(int32_t size) {
  TextMetrics metrics{};
  metrics.tmHeight = size;
  metrics.tmAscent = size;
  metrics.tmCharSet = BuildCharSet;
  return metrics;
}

void OpenSystemFace(FontState& fonts, int32_t type, int32_t size) {
  FontOpenState& open = fonts.openFont;
  open.metrics = PlainMetrics(size);
  open.face = SystemFaceFor(type, size);
  if (!open.face) return;
  const sys::FontFaceMetrics& face = open.face->metrics();
  open.metrics.tmAscent = face.ascent;
  open.metrics.tmDescent = face.descent;
  open.metrics.tmAveCharWidth = face.averageWidth;
  open.metrics.tmMaxCharWidth = face.maxWidth;
  open.metrics.tmWeight = face.weight;
  open.metrics.tmDigitizedAspectX = 96;
  open.metrics.tmDigitizedAspectY = 96;
  open.metrics.tmFirstChar = 0x20;
  open.metrics.tmLastChar = 0xFF;
  open.metrics.tmDefaultChar = 0x1F;
  open.metrics.tmBreakChar = 0x20;
  // Types 0 and 1 are fixed-pitch faces; the low bit set means variable pitch.
  open.metrics.tmPitchAndFamily = type < 2 ? 0x30 : 0x31;
}

void OpenFontSet(FontState& fonts, int32_t size) {
  FontOpenState& open = fonts.openFont;
  const FontSetEntry* chosen = ChooseFontSet(size);
  if (!chosen) {
    TevDebugPrintf(0, sys::cp932("フォント選択エラー"), "font size=%d / mOrgFontListCount == 0", size);
    open.metrics = PlainMetrics(size);
    return;
  }
  fonts.currentSet = *chosen;
  sys::ByteReader(chosen->data, chosen->dataSize).copy(chosen->dataSize - sizeof(TextMetrics), &open.metrics,
                                                        sizeof(TextMetrics));
  fonts.currentSet.scale = 1.0f;
  if (open.metrics.tmHeight != size) {
    const float scale = static_cast<float>(size) / static_cast<float>(open.metrics.tmHeight);
    open.metrics.tmHeight = static_cast<int32_t>(std::trunc(static_cast<float>(open.metrics.tmHeight) * scale));
    // A damaged ascent cannot overflow the conversion.
    const float ascent = std::trunc(static_cast<float>(open.metrics.tmAscent) * scale);
    open.metrics.tmAscent = std::fabs(ascent) < 1e9f ? static_cast<int32_t>(ascent) : 0;
    fonts.currentSet.scale = scale;
  }
}

}  // namespace

FontState* Fonts() { return g_system ? &g_system->fonts : nullptr; }

void FontSettingsSetDefaults() {
  FontState* fonts = Fonts();
  if (!fonts) return;
  fonts->settings.colour = 0x00FFFFFFu;
  fonts->settings.effectColour = 0;
  fonts->settings.effect = 0;
  fonts->settings.size = 24;
  fonts->settings.type = 0;
}

void FontReleaseAll() {
  TevFontUnload();
  TevExFontUnload();
  if (FontState* fonts = Fonts()) fonts->openFont = FontOpenState{};
  SystemFacesRelease();
  GlyphScratchRelease();
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevFontBegin(void) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  const int32_t size = fonts->settings.size;
  const int32_t type = fonts->settings.type;
  fonts->openFont = FontOpenState{};
  if (type <= 3) {
    OpenSystemFace(*fonts, type, size);
  } else if (type == 4) {
    OpenFontSet(*fonts, size);
  } else {
    // No face exists for these types: their glyphs are blank.
    fonts->openFont.metrics = PlainMetrics(size);
  }
  fonts->openFont.open = 1;
  return 1;
}

TEVAPI int32_t TevFontEnd(void) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  if (fonts->openFont.open) fonts->openFont = FontOpenState{};
  return 1;
}

TEVAPI int32_t TevFontGetColor(uint32_t* colour, uint32_t* effectColour) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  if (colour) *colour = fonts->settings.colour;
  if (effectColour) *effectColour = fonts->settings.effectColour;
  return 1;
}

TEVAPI int32_t TevFontSetColor(uint32_t colour, uint32_t effectColour) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  fonts->settings.colour = colour;
  fonts->settings.effectColour = effectColour;
  return 1;
}

TEVAPI int32_t TevFontGetEffect(void) {
  FontState* fonts = Fonts();
  return fonts ? fonts->settings.effect : 0;
}

TEVAPI int32_t TevFontSetEffect(int32_t effect) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  fonts->settings.effect = static_cast<uint16_t>(effect);
  return 1;
}

TEVAPI int32_t TevFontGetFontSize(void) {
  FontState* fonts = Fonts();
  return fonts ? fonts->settings.size : 0;
}

TEVAPI int32_t TevFontSetFontSize(int32_t size) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  fonts->settings.size = static_cast<uint16_t>(size);
  return 1;
}

TEVAPI int32_t TevFontGetType(void) {
  FontState* fonts = Fonts();
  return fonts ? fonts->settings.type : 0;
}

TEVAPI int32_t TevFontSetType(int32_t type) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  if (type == 4 && !fonts->currentSet.data) return 0;
  fonts->settings.type = static_cast<uint16_t>(type);
  return 1;
}

TEVAPI int32_t TevFontOrgSetLoad(const char* name) {
  if (!name) return 0;
  auto& list = FontSetList();
  const size_t nameLength = std::strlen(name);
  for (const LoadedSet& set : list)
    if (std::strlen(set.entry.name) == nameLength && std::memcmp(set.entry.name, name, nameLength) == 0) return 1;

  TevFileInfo info{};
  const sys::File file(OpenFontFile(name, &info));
  if (!file) return 0;
  if (info.size < sizeof(TextMetrics)) {
    LogError("TevFontOrgSetLoad: %s refused: %u bytes cannot hold the 56-byte metrics tail", name, info.size);
    return 0;
  }
  if (!LoadBufferFits(info.size, name)) return 0;
  uint8_t* data = ReadWholeFile(file, info.size, "TevFontOrgSetLoad", name);
  if (!data) return 0;
  const int32_t pixelSize = sys::ByteReader(data, info.size).i32(info.size - sizeof(TextMetrics));
  if (pixelSize <= 0) {
    LogError("TevFontOrgSetLoad: %s refused: its metrics give the pixel size %d", name, pixelSize);
    TevMemoryFree(data);
    return 0;
  }

  LoadedSet set;
  set.name = std::make_unique<char[]>(nameLength + 1);
  std::memcpy(set.name.get(), name, nameLength + 1);
  set.entry.data = data;
  set.entry.dataSize = info.size;
  set.entry.scale = 1.0f;
  set.entry.pixelSize = pixelSize;
  set.entry.name = set.name.get();
  list.push_back(std::move(set));
  if (FontState* fonts = Fonts()) fonts->currentSet = list.back().entry;
  return 1;
}

TEVAPI int32_t TevFontLoad(const char* name) { return TevFontOrgSetLoad(name); }

TEVAPI int32_t TevFontUnload(void) {
  auto& list = FontSetList();
  for (LoadedSet& set : list) TevMemoryFree(set.entry.data);
  list.clear();
  if (FontState* fonts = Fonts()) fonts->currentSet = FontSetEntry{};
  return 1;
}

TEVAPI int32_t TevExFontLoad(const char* name) {
  FontState* fonts = Fonts();
  if (!fonts || !name) return 0;
  TevFileInfo info{};
  const sys::File file(OpenFontFile(name, &info));
  if (!file) return 0;
  if (!LoadBufferFits(info.size, name)) return 0;
  std::vector<uint8_t> bytes(info.size);
  if (!sys::fileReadExact(file.handle(), bytes.data(), bytes.size())) {
    LogError("TevExFontLoad: %s could not be read whole (%u bytes)", name, info.size);
    return 0;
  }
  const sys::ByteReader reader(bytes);
  const uint32_t width = reader.u16(12);
  const uint32_t height = reader.u16(14);
  const uint64_t pixels = uint64_t(width) * height;
  if (info.size < ExFontOverheadBytes || width == 0 || height == 0 || info.size - ExFontOverheadBytes < pixels) {
    LogError("TevExFontLoad: %s refused: %u bytes cannot hold a %ux%u strip and its 44 other bytes", name, info.size,
             width, height);
    return 0;
  }
  const uint32_t blockSize = info.size - ExFontOverheadBytes;
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(blockSize), 0));
  if (!block) return 0;
  // The file stores the bottom row first; the block keeps the top row first.
  CopyRowsFlipBytes(block, bytes.data() + 18, width, height);
  // A strip loaded over another replaces it rather than losing its block.
  if (fonts->exFont.block) TevMemoryFree(fonts->exFont.block);
  fonts->exFont.block = block;
  fonts->exFont.blockSize = blockSize;
  fonts->exFont.width = static_cast<int32_t>(width);
  fonts->exFont.height = static_cast<int32_t>(height);
  fonts->exFont.cell = static_cast<int32_t>(height);
  return 1;
}

TEVAPI int32_t TevExFontUnload(void) {
  FontState* fonts = Fonts();
  if (!fonts) return 0;
  if (fonts->exFont.block) TevMemoryFree(fonts->exFont.block);
  fonts->exFont = ExFont{};
  return 1;
}

}  // extern "C"
