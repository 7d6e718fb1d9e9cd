// Writers for small image files used by the media tests, the benchmarks and
// the fuzz seed generator: the LZ stream (hand-made items and a greedy
// packer, shared with the image tools), GE and delta files, BMP, TGA, and PNG
// and JPEG through libpng and libjpeg. Header-only so that every user
// compiles it in.
#pragma once

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lz_pack.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline void PutU16(Bytes& out, size_t at, uint32_t v) {
  if (out.size() < at + 2) out.resize(at + 2);
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
inline void PutU32(Bytes& out, size_t at, uint32_t v) {
  if (out.size() < at + 4) out.resize(at + 4);
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
// Grown first and copied into: GCC 12 at -O2 and above warns falsely
// (-Warray-bounds, inside libstdc++) about vector::insert behind a header of
// a size it knows.
inline void Append(Bytes& out, const Bytes& more) {
  const size_t at = out.size();
  out.resize(at + more.size());
  if (!more.empty()) std::memcpy(out.data() + at, more.data(), more.size());
}

// The LZ stream writer and the greedy packer of the image tools.
using geimage::LzPack;
using geimage::LzWriter;

// A GE file: header of headerSize bytes, then the data block. For method 0
// (and any method other than 1 to 3) payload is the raw pixels; otherwise it is the unpacked data, packed here
// (or taken as the stream itself when stream is given).
inline Bytes MakeGe(uint32_t width, uint32_t height, uint16_t method, const Bytes& payload,
                    const Bytes* stream = nullptr, uint16_t headerSize = 32) {
  Bytes file(headerSize, 0);
  PutU16(file, 0, 0x4547);
  PutU16(file, 2, headerSize);
  PutU32(file, 4, 10);
  PutU32(file, 8, 20);
  PutU32(file, 12, width);
  PutU32(file, 16, height);
  PutU32(file, 20, width);
  PutU32(file, 24, height);
  PutU16(file, 28, method);
  const bool packed = method >= 1 && method <= 3;
  Bytes data(8, 0);
  PutU32(data, 0, packed ? uint32_t(payload.size()) : 0);
  Append(data, !packed ? payload : stream ? *stream : LzPack(payload));
  Append(file, data);
  return file;
}

// The unpacked block of method 3: 8-byte head, filter bytes, rows.
inline Bytes RowPredictedBlock(uint16_t width, uint16_t height, int bitsPerPixel, const Bytes& filters,
                               const Bytes& rows) {
  Bytes block(8, 0);
  PutU16(block, 2, uint16_t(bitsPerPixel));
  PutU16(block, 4, width);
  PutU16(block, 6, height);
  Append(block, filters);
  Append(block, rows);
  return block;
}

// A delta file over the unpacked delta (filter bytes and rows).
inline Bytes MakeDelta(const char* magic, uint16_t x, uint16_t y, uint16_t width, uint16_t height, int bitsPerPixel,
                       const std::string& baseName, const Bytes& unpacked) {
  Bytes file(56, 0);
  std::memcpy(file.data(), magic, 4);
  PutU16(file, 4, x);
  PutU16(file, 6, y);
  PutU16(file, 8, width);
  PutU16(file, 10, height);
  PutU16(file, 12, uint16_t(bitsPerPixel));
  std::memcpy(file.data() + 14, baseName.data(), std::min<size_t>(baseName.size(), 34));
  PutU32(file, 48, uint32_t(unpacked.size()));
  Append(file, LzPack(unpacked));
  return file;
}

// A BMP with a 40-byte information header. rows: the stored rows in file
// order (each already padded as the test wants); palette: B, G, R, 0 entries.
inline Bytes MakeBmp(int32_t width, int32_t height, int bitsPerPixel, const Bytes& rows, const Bytes& palette = {},
                     uint32_t compression = 0, uint32_t coloursUsed = 0) {
  Bytes file(54, 0);
  file[0] = 'B';
  file[1] = 'M';
  const uint32_t offset = uint32_t(54 + palette.size());
  PutU32(file, 2, uint32_t(offset + rows.size()));
  PutU32(file, 10, offset);
  PutU32(file, 14, 40);
  PutU32(file, 18, uint32_t(width));
  PutU32(file, 22, uint32_t(height));
  PutU16(file, 26, 1);
  PutU16(file, 28, uint16_t(bitsPerPixel));
  PutU32(file, 30, compression);
  PutU32(file, 46, coloursUsed);
  Append(file, palette);
  Append(file, rows);
  return file;
}

// A TGA: 18-byte header (image type 2, or 3 at 8 bits), the image ID field,
// rows in file order; the image descriptor as given (bit 5: the first row is
// the top one).
inline Bytes MakeTga(uint16_t width, uint16_t height, int bitsPerPixel, const Bytes& rows, const Bytes& id = {},
                     uint8_t descriptor = 0) {
  Bytes file(18, 0);
  file[0] = uint8_t(id.size());
  file[2] = bitsPerPixel == 8 ? 3 : 2;
  PutU16(file, 12, width);
  PutU16(file, 14, height);
  file[16] = uint8_t(bitsPerPixel);
  file[17] = descriptor;
  Append(file, id);
  Append(file, rows);
  return file;
}

// PNG of 32-bit pixels (0xAARRGGBB, top-down) as RGBA, or RGB when alpha is false.
inline Bytes EncodePng(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, bool alpha = true) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  Bytes rows;
  for (uint32_t p : pixels) {
    rows.push_back(uint8_t(p));
    rows.push_back(uint8_t(p >> 8));
    rows.push_back(uint8_t(p >> 16));
    if (alpha) rows.push_back(uint8_t(p >> 24));
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), 0, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Baseline JPEG (JFIF, so it starts FF D8 FF E0) of the pixels' colours.
inline Bytes EncodeJpeg(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height, int quality = 90,
                        bool grey = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = grey ? 1 : 4;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  Bytes row(size_t(width) * 4);
  while (info.next_scanline < height) {
    const uint32_t* in = pixels.data() + size_t(info.next_scanline) * width;
    for (uint32_t x = 0; x < width; ++x) {
      if (grey)
        row[x] = uint8_t(in[x]);
      else
        std::memcpy(&row[4 * x], &in[x], 4);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// A grey baseline JPEG made by hand, as small as one can be: no Huffman
// tables (the decoder takes the standard ones), one quantisation table of 1s,
// one component, and scanBytes bytes of scan data that code flat mid-grey
// blocks (DC difference 0, then end of block: 6 bits a block, 4 blocks in 3
// bytes). Each 8 x 8 block of the picture needs its 6 bits; fewer bytes cut
// the scan short. A 8000 x 8000 picture with 30 bytes of scan data is 142
// bytes long.
inline Bytes HandMadeGreyJpeg(uint16_t width, uint16_t height, size_t scanBytes, bool endMarker) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  Append(file, {0xFF, 0xDB, 0, 67, 0});  // table 0, 8-bit entries
  file.insert(file.end(), 64, 1);
  Append(file, {0xFF, 0xC0, 0, 11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1,
                0x11, 0});
  Append(file, {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
  const uint8_t blocks[3] = {0x28, 0xA2, 0x8A};  // 001010 001010 001010 001010
  for (size_t i = 0; i < scanBytes; ++i) file.push_back(blocks[i % 3]);
  if (endMarker) Append(file, {0xFF, 0xD9});
  return file;
}

// Deterministic pseudo-random bytes and pixels for SIMD-against-plain tests.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return uint32_t(state_ >> 16);
  }
  Bytes BytesOf(size_t count) {
    Bytes out(count);
    for (auto& b : out) b = uint8_t(Next());
    return out;
  }
  // Pixels with alpha 0 and 255 mixed in, so transparent and opaque paths run.
  std::vector<uint32_t> Pixels(size_t count) {
    std::vector<uint32_t> out(count);
    for (auto& p : out) {
      p = Next();
      const uint32_t pick = Next() % 4;
      if (pick == 0) p &= 0x00FFFFFF;
      if (pick == 1) p |= 0xFF000000;
    }
    return out;
  }

 private:
  uint64_t state_;
};

}  // namespace fixtures
