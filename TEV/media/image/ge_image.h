// GE images, the engine's own single-image format (files ending ".pgd").
//
// Layout (little-endian): u16 magic 0x4547, u16 header size (offset of the
// data block), i32 x, i32 y, u32 width, u32 height, u32 display width, u32
// display height, u16 method (1 planar ARGB, 2 YCbCr 4:2:0, 3 row-predicted,
// anything else 0: raw pixels). The data block holds the u32 unpacked size, a
// u32 not read, then the LZ stream (methods 1 to 3) or the raw pixels.
//
// Limits and refusals: the image size limits of pixel_buffer.h; an unpacked
// size above 64 MiB or larger than the caller's scratch block; a header, data
// block or raw pixel block that runs past the end of the file; unpacked data
// too short for the picture (each plane of method 1 needs width x height
// bytes, method 2 needs two chroma planes of (width x height) / 4 bytes and a
// luma plane of width x height, method 3 needs its 8-byte head, one filter
// byte per row and the rows); a row-predicted block larger than the picture.
//
// The reconstruction steps have a plain form (the exact reference) and a SIMD
// form with identical results, chosen by simd_level.h.
#pragma once

#include <cstdint>
#include <span>

#include "media/pixels/pixel_buffer.h"

namespace tev {

inline constexpr uint32_t GeHeaderFieldsSize = 30;  // bytes 0..29 are read
inline constexpr uint32_t GeDataHeadSize = 8;       // unpacked size + a word not read

struct GeHeader {
  uint16_t headerSize = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t displayWidth = 0;
  uint32_t displayHeight = 0;
  uint16_t method = 0;        // 0 to 3 (other stored values read as 0)
  uint32_t unpackedSize = 0;  // methods 1 to 3
};

// Reads and checks the header and the data block's sizes against the file.
// False (with a log line) when the image is refused.
bool GeReadHeader(std::span<const uint8_t> file, GeHeader* header);

// Decodes the picture into destination, which must be at least the header's
// width x height. Methods 1 to 3 unpack into scratch (the renderer's block).
// False (with a log line) when refused; pixels already written may remain.
bool GeDecodePixels(std::span<const uint8_t> file, PixelTarget destination, std::span<uint8_t> scratch);

// GeReadHeader, a zeroed PixelBuffer of the picture's size, GeDecodePixels.
// On refusal the buffer is left empty.
bool GeDecodeImage(std::span<const uint8_t> file, std::span<uint8_t> scratch, PixelBuffer* out);

// The reconstruction steps. Callers have checked the sizes (see above).
// Method 1: planes A, R, G, B of planeSize bytes each; pixel i from byte i.
void GePlanarToArgb(const uint8_t* planes, uint32_t planeSize, int32_t width, int32_t height, uint32_t* destination,
                    int32_t pitch);
// Method 2: chroma planes Cb and Cr of (width x height) / 4 signed bytes, then
// the luma plane. An odd last column or row is not written.
void GeYcbcrToArgb(const uint8_t* planes, int32_t width, int32_t height, uint32_t* destination, int32_t pitch);
// Method 3 and 32-bit deltas: height filter bytes, then the rows packed at 3
// (bitsPerPixel 24) or 4 bytes a pixel, into 32-bit pixels.
void GeRowPredict(const uint8_t* filtersAndRows, int32_t width, int32_t height, int bitsPerPixel, uint32_t* destination,
                  int32_t pitch);
// 24-bit deltas: the same rows reconstructed into packed 3-byte pixels.
void PgdDeltaPredict24(const uint8_t* filtersAndRows, int32_t width, int32_t height, uint8_t* destination);

// The plain and SIMD forms behind the dispatching functions above (tests and
// benchmarks call them directly).
namespace plain {
// One 2x2 block (bx, by) of method 2 with its chroma values: the reference
// every form uses, and the fast forms finish their rows with.
void GeYcbcrBlock(int cb, int cr, const uint8_t* luma, int32_t width, int32_t bx, int32_t by, uint32_t* destination,
                  int32_t pitch);
void GePlanarToArgb(const uint8_t* planes, uint32_t planeSize, int32_t width, int32_t height, uint32_t* destination,
                    int32_t pitch);
void GeYcbcrToArgb(const uint8_t* planes, int32_t width, int32_t height, uint32_t* destination, int32_t pitch);
void GeRowPredict(const uint8_t* filtersAndRows, int32_t width, int32_t height, int bitsPerPixel, uint32_t* destination,
                  int32_t pitch);
}  // namespace plain
namespace sse2 {
void GePlanarToArgb(const uint8_t* planes, uint32_t planeSize, int32_t width, int32_t height, uint32_t* destination,
                    int32_t pitch);
void GeYcbcrToArgb(const uint8_t* planes, int32_t width, int32_t height, uint32_t* destination, int32_t pitch);
void GeRowPredict(const uint8_t* filtersAndRows, int32_t width, int32_t height, int bitsPerPixel, uint32_t* destination,
                  int32_t pitch);
}  // namespace sse2

}  // namespace tev
