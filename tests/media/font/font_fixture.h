// A fixture for the font tests: an engine state with the font defaults, a
// search folder for the font files the tests write, and builders of
// pre-rendered font-set files and external-glyph strips.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/font/font.h"

namespace font_testing {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// One glyph of a font set: its box and its levels (width x rows, unpadded;
// the builder pads the rows to 4).
struct SetGlyph {
  uint32_t width = 0;
  uint32_t rows = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int16_t cellIncX = 0;
  int16_t cellIncY = 0;
  std::vector<uint8_t> levels;
};

// A solid box of one level.
inline SetGlyph Box(uint32_t width, uint32_t rows, uint8_t level, int32_t originY, int16_t cellIncX) {
  SetGlyph glyph;
  glyph.width = width;
  glyph.rows = rows;
  glyph.originY = originY;
  glyph.cellIncX = cellIncX;
  glyph.levels.assign(size_t(width) * rows, level);
  return glyph;
}

// The table index of a character code.
inline size_t TableIndex(uint32_t code) {
  const uint32_t high = (code >> 8) & 0xFF;
  const uint32_t block = high == 0 ? 0 : (high - 0x80) & 0xFF;
  return 255 * size_t(block) + (code & 0xFF);
}

// A font-set file: the offset table (every code without a glyph points at an
// empty record), the records, and the 56-byte metrics tail.
inline Bytes MakeFontSet(int32_t pixelSize, int32_t ascent, const std::map<uint32_t, SetGlyph>& glyphs) {
  size_t entries = 256;
  for (const auto& [code, glyph] : glyphs) entries = std::max(entries, TableIndex(code) + 1);
  Bytes file(entries * 4, 0);
  const size_t emptyRecord = file.size();
  file.resize(file.size() + 24, 0);
  for (size_t i = 0; i < entries; ++i) PutU32(file, i * 4, uint32_t(emptyRecord));
  for (const auto& [code, glyph] : glyphs) {
    const size_t at = file.size();
    PutU32(file, TableIndex(code) * 4, uint32_t(at));
    const uint32_t padded = (glyph.width + 3) & ~3u;
    const uint32_t count = padded * glyph.rows;
    file.resize(at + 24 + count, 0);
    PutU32(file, at, glyph.width);
    PutU32(file, at + 4, glyph.rows);
    PutU32(file, at + 8, uint32_t(glyph.originX));
    PutU32(file, at + 12, uint32_t(glyph.originY));
    PutU32(file, at + 16, uint32_t(uint16_t(glyph.cellIncX)) | uint32_t(uint16_t(glyph.cellIncY)) << 16);
    PutU32(file, at + 20, count);
    for (uint32_t j = 0; j < glyph.rows; ++j)
      for (uint32_t i = 0; i < glyph.width; ++i)
        file[at + 24 + size_t(j) * padded + i] = glyph.levels[size_t(j) * glyph.width + i];
  }
  tev::TextMetrics metrics{};
  metrics.tmHeight = pixelSize;
  metrics.tmAscent = ascent;
  metrics.tmDescent = pixelSize - ascent;
  const size_t tail = file.size();
  file.resize(tail + sizeof(metrics));
  std::memcpy(file.data() + tail, &metrics, sizeof(metrics));
  return file;
}

// An external-glyph strip of count cells of side cell: pixel bytes given top
// row first (the file stores the bottom row first), 26 unused bytes at the end.
inline Bytes MakeStrip(int32_t cell, int32_t count, const std::vector<uint8_t>& topDown) {
  const int32_t width = cell * count;
  Bytes file(18, 0);
  file[2] = 3;  // grey
  file[12] = uint8_t(width), file[13] = uint8_t(width >> 8);
  file[14] = uint8_t(cell), file[15] = uint8_t(cell >> 8);
  file[16] = 8;
  for (int32_t row = cell - 1; row >= 0; --row)
    file.insert(file.end(), topDown.begin() + size_t(row) * width, topDown.begin() + size_t(row + 1) * width);
  file.resize(file.size() + 26, 0);
  return file;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(tev::SystemCreate(), nullptr);
    tev::FontSettingsSetDefaults();
    folder_ = std::filesystem::temp_directory_path() / ("tev_font_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(TevSystemPathInit(), 1);
    ASSERT_EQ(TevSystemPathSet(folder_.string().c_str()), 1);
  }
  void TearDown() override {
    tev::FontReleaseAll();
    TevSystemPathUninit();
    std::filesystem::remove_all(folder_);
    EXPECT_EQ(TevGetAllocCount(), 0) << "every counted block is freed";
    tev::SystemDestroy();
  }

  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Writes and loads a font set; selects type 4 at its size.
  void UseFontSet(const std::string& name, const Bytes& file, int32_t size) {
    Write(name, file);
    ASSERT_EQ(TevFontOrgSetLoad(name.c_str()), 1);
    ASSERT_EQ(TevFontSetType(4), 1);
    TevFontSetFontSize(size);
  }

  std::filesystem::path folder_;
};

// A pixel buffer with its size.
struct Canvas {
  Canvas(int32_t w, int32_t h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  uint32_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * width + x]; }
  int32_t Draw(const char* text, int32_t x, int32_t y) {
    return TevFontDrawText(pixels.data(), text, x, y, width, height);
  }
  // The positions of pixels that differ from value.
  std::vector<std::pair<int32_t, int32_t>> Changed(uint32_t value = 0) const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (pixels[size_t(y) * width + x] != value) out.emplace_back(x, y);
    return out;
  }
  int32_t width, height;
  std::vector<uint32_t> pixels;
};

}  // namespace font_testing
