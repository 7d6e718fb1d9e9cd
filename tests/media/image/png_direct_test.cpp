// The direct PNG decoder against libpng on the same files: PNG files built
// here row by row (every filter type, RGB and RGBA, many widths, the zlib
// stream cut into chunks anywhere) must decode to libpng's pixels byte for
// byte, and every file the direct decoder does not take (unusual or damaged)
// must come out of DecodePng exactly as libpng gives it, refused or not.
#include "media/image/png_direct.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/image/image_codec.h"
#include "media/pixels/simd_level.h"
#include "support/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;

void PutBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A chunk: length, name, data and the CRC of name and data.
Bytes Chunk(const char* name, const Bytes& data) {
  Bytes chunk;
  PutBigEndian(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), name, name + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  PutBigEndian(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
  return chunk;
}

// The PNG predictor of a (left), b (above), c (above left) for a filter type.
int Predictor(int filter, int a, int b, int c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: {
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

// A picture of random bytes (channels 3 or 4 per pixel) and how it is written.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int channels = 4;
  Bytes samples;  // rows of R, G, B (, A) bytes
};

Picture RandomPicture(int32_t width, int32_t height, int channels, uint32_t seed) {
  Picture picture{width, height, channels, Bytes(size_t(width) * size_t(height) * size_t(channels))};
  std::mt19937 random(seed);
  // Runs of equal bytes as well as noise, so that every predictor has ties.
  for (size_t i = 0; i < picture.samples.size(); ++i)
    picture.samples[i] = (random() % 4 == 0 && i >= size_t(channels)) ? picture.samples[i - size_t(channels)]
                                                                     : static_cast<uint8_t>(random());
  return picture;
}

// The filtered rows, each row's filter type from filterOf(row).
template <typename FilterOf>
Bytes FilteredRows(const Picture& picture, FilterOf filterOf) {
  const size_t rowBytes = size_t(picture.width) * size_t(picture.channels);
  const size_t bpp = size_t(picture.channels);
  Bytes rows;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.samples.data() + size_t(y) * rowBytes;
    const uint8_t* above = y > 0 ? row - rowBytes : nullptr;
    const int filter = filterOf(y);
    rows.push_back(static_cast<uint8_t>(filter));
    for (size_t x = 0; x < rowBytes; ++x) {
      const int a = x >= bpp ? row[x - bpp] : 0, b = above ? above[x] : 0, c = above && x >= bpp ? above[x - bpp] : 0;
      rows.push_back(static_cast<uint8_t>(row[x] - Predictor(filter, a, b, c)));
    }
  }
  return rows;
}

Bytes Compress(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);  // 32 KiB window
  out.resize(size);
  return out;
}

Bytes Header(const Picture& picture, uint8_t depth = 8, uint8_t interlace = 0) {
  Bytes data;
  PutBigEndian(data, static_cast<uint32_t>(picture.width));
  PutBigEndian(data, static_cast<uint32_t>(picture.height));
  data.insert(data.end(), {depth, static_cast<uint8_t>(picture.channels == 4 ? 6 : 2), 0, 0, interlace});
  return Chunk("IHDR", data);
}

// A whole file: signature, IHDR, the chunks before, the stream in IDAT
// chunks of at most idatSize bytes, the chunks after, IEND.
Bytes File(const Picture& picture, const Bytes& stream, size_t idatSize, const Bytes& before = {},
           const Bytes& after = {}) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes header = Header(picture);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), before.begin(), before.end());
  for (size_t at = 0; at < stream.size(); at += idatSize) {
    const Bytes idat = Chunk("IDAT", Bytes(stream.begin() + std::ptrdiff_t(at),
                                           stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + idatSize))));
    file.insert(file.end(), idat.begin(), idat.end());
  }
  file.insert(file.end(), after.begin(), after.end());
  const Bytes end = Chunk("IEND", {});
  file.insert(file.end(), end.begin(), end.end());
  return file;
}

// What a decoder made of a file: nothing when it refused it.
struct Decoded {
  bool ok = false;
  int32_t width = 0, height = 0;
  Pixels pixels;
  bool operator==(const Decoded&) const = default;
};

template <typename Decode>
Decoded DecodeWith(Decode decode, const Bytes& file) {
  tev::ScopedPixelBuffer image;
  Decoded result;
  result.ok = decode(file, image.get());
  if (result.ok) {
    result.width = image->width;
    result.height = image->height;
    result.pixels.assign(image->pixels, image->pixels + size_t(image->width) * size_t(image->height));
  } else {
    EXPECT_EQ(image->pixels, nullptr);
  }
  return result;
}

Decoded Libpng(const Bytes& file) {
  testing_support::DebugOutputCapture quiet;
  return DecodeWith(tev::DecodePngWithLibpng, file);
}

// Every filter type, on RGB and RGBA, at widths around each step of the SIMD
// forms, with the stream in one IDAT chunk or cut into small ones: taken, and
// libpng's pixels, with the plain and the SIMD forms.
TEST(PngDirectTest, GivesLibpngsPixelsForEveryFilterAndWidth) {
  struct Filters {
    const char* name;
    int (*of)(int32_t row);
  };
  const Filters filterSets[] = {
      {"cycling", [](int32_t row) { return row % 5; }},
      {"paeth", [](int32_t) { return 4; }},
      {"average", [](int32_t) { return 3; }},
      {"sub then up", [](int32_t row) { return row % 2 ? 2 : 1; }},
  };
  uint32_t seed = 1;
  for (tev::SimdLevel level : {tev::SimdLevel::Plain, tev::DetectSimdLevel()}) {
    tev::LimitPixelKernels(level);
    for (int channels : {3, 4}) {
      for (int32_t width : {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 33, 100, 333}) {
        for (const Filters& filters : filterSets) {
          // Taller than one band of inflated rows for the wide pictures.
          const int32_t height = width > 100 ? 140 : 9;
          const Picture picture = RandomPicture(width, height, channels, seed++);
          const Bytes stream = Compress(FilteredRows(picture, filters.of));
          for (size_t idatSize : {stream.size(), size_t{7}}) {
            const Bytes file = File(picture, stream, idatSize);
            const std::string what = std::to_string(width) + "x" + std::to_string(height) + "x" +
                                     std::to_string(channels) + " " + filters.name + ", IDAT of " +
                                     std::to_string(idatSize) + ", level " + std::to_string(int(level));
            const Decoded direct = DecodeWith(tev::DecodePngDirect, file);
            ASSERT_TRUE(direct.ok) << what;
            ASSERT_EQ(direct, Libpng(file)) << what;
            // The samples themselves, as pixel words.
            for (size_t i = 0; i < direct.pixels.size(); ++i) {
              const uint8_t* s = picture.samples.data() + i * size_t(channels);
              const uint32_t alpha = channels == 4 ? s[3] : 255;
              ASSERT_EQ(direct.pixels[i], alpha << 24 | uint32_t{s[0]} << 16 | uint32_t{s[1]} << 8 | s[2]) << what;
            }
          }
        }
      }
    }
  }
  tev::ForcePlainPixelKernels(false);
}

// Files the direct decoder takes with chunks beside the pixels, and files it
// leaves to libpng: DecodePng gives what libpng gives either way (the same
// pixels, or the same refusal), and the direct decoder takes only the first.
TEST(PngDirectTest, LeavesEveryOtherFileToLibpng) {
  const Picture picture = RandomPicture(40, 30, 4, 77);
  const Picture rgb = RandomPicture(40, 30, 3, 78);
  const Bytes rows = FilteredRows(picture, [](int32_t row) { return row % 5; });
  const Bytes stream = Compress(rows);
  const Bytes rgbStream = Compress(FilteredRows(rgb, [](int32_t row) { return row % 5; }));
  const Bytes text = Chunk("tEXt", {'K', 0, 'v'});
  Bytes badCrc = text;
  badCrc.back() ^= 1;

  auto withStream = [&](Bytes changed) { return File(picture, changed, 100); };
  auto withRows = [&](Bytes changed) { return File(picture, Compress(changed), 100); };
  Bytes badFilter = rows;
  badFilter[0] = 5;
  Bytes badAdler = stream;
  ASSERT_GT(badAdler.size(), 4u);
  badAdler[badAdler.size() - 1] ^= 1;
  Bytes extra = stream;
  extra.insert(extra.end(), {1, 2, 3});
  Bytes smallWindow = stream;  // a 16 KiB window: libpng holds the stream to it
  smallWindow[0] = 0x68;
  smallWindow[1] = static_cast<uint8_t>(31 - (0x68 << 8) % 31);
  Bytes splitRun = File(picture, stream, 100);  // a chunk between two IDAT chunks
  const Bytes late = File(picture, stream, 100);
  {
    const size_t secondIdat = 8 + 25 + 112;  // signature, IHDR, the first IDAT chunk of 100 bytes
    splitRun.insert(splitRun.begin() + std::ptrdiff_t(secondIdat), text.begin(), text.end());
  }
  Bytes interlaced = File(picture, stream, 100);
  {
    const Bytes header = Header(picture, 8, 1);
    std::copy(header.begin(), header.end(), interlaced.begin() + 8);
  }
  Bytes noEnd = File(picture, stream, 100);
  noEnd.resize(noEnd.size() - 12);
  Bytes afterEnd = File(picture, stream, 100);
  afterEnd.insert(afterEnd.end(), {1, 2, 3, 4, 5});

  struct Case {
    const char* name;
    Bytes file;
    bool taken;
  };
  const Case cases[] = {
      {"plain", File(picture, stream, 100), true},
      {"RGB", File(rgb, rgbStream, 100), true},
      {"sRGB, gAMA of sRGB, text before and after, empty IDAT chunks", [&] {
         Bytes file = File(picture, stream, 100,
                           [&] {
                             Bytes before = Chunk("sRGB", {0});
                             for (const Bytes& c : {Chunk("gAMA", {0, 0, 0xB1, 0x8F}), text, Chunk("IDAT", {})})
                               before.insert(before.end(), c.begin(), c.end());
                             return before;
                           }(),
                           text);
         return file;
       }(), true},
      {"an ICC profile", File(picture, stream, 100, Chunk("iCCP", {'p', 0, 0, 1, 2, 3})), true},
      {"data after IEND", afterEnd, true},
      {"another gamma", File(picture, stream, 100, Chunk("gAMA", {0, 1, 0x86, 0xA0})), false},
      {"a transparent colour", File(rgb, rgbStream, 100, Chunk("tRNS", {0, 1, 0, 2, 0, 3})), false},
      {"a palette", File(rgb, rgbStream, 100, Chunk("PLTE", {1, 2, 3})), false},
      {"an unknown critical chunk", File(picture, stream, 100, Chunk("CRIT", {1})), false},
      {"a damaged ancillary chunk", File(picture, stream, 100, badCrc), false},
      {"interlaced", interlaced, false},
      {"a filter type of 5", withRows(badFilter), false},
      {"rows cut short", withRows(Bytes(rows.begin(), rows.end() - 7)), false},
      {"a row too many", withRows([&] {
         Bytes more = rows;
         more.insert(more.end(), rows.begin(), rows.begin() + 161);
         return more;
       }()), false},
      {"a byte too many", withRows([&] {
         Bytes more = rows;
         more.push_back(0);
         return more;
       }()), false},
      {"a wrong checksum", withStream(badAdler), false},
      {"bytes after the stream", withStream(extra), false},
      {"a stream cut short", withStream(Bytes(stream.begin(), stream.end() - 9)), false},
      {"a 16 KiB window", withStream(smallWindow), false},
      {"a chunk inside the IDAT run", splitRun, false},
      {"no IEND", noEnd, false},
      {"the signature only", Bytes(late.begin(), late.begin() + 8), false},
  };
  for (const Case& c : cases) {
    const Decoded direct = DecodeWith(tev::DecodePngDirect, c.file);
    EXPECT_EQ(direct.ok, c.taken) << c.name;
    const Decoded libpng = Libpng(c.file);
    if (direct.ok) {
      EXPECT_EQ(direct, libpng) << c.name;
    }
    testing_support::DebugOutputCapture quiet;
    EXPECT_EQ(DecodeWith(tev::DecodePng, c.file), libpng) << c.name;
  }
}

}  // namespace
