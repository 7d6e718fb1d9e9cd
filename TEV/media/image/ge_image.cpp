// GE image decoding: header checks, the LZ unpack into the renderer's scratch
// block, and the plain forms of the three reconstruction steps. Runs on the
// thread that loads the image (often the work thread); the scratch block is
// the caller's, so two loaders never share one here.
#include "media/image/ge_image.h"

#include <cstring>

#include "core/error_report.h"
#include "media/image/lz_decoder.h"
#include "media/pixels/simd_level.h"
#include "sys/byte_stream.h"

namespace tev {
namespace {

// Bytes needed after the 8-byte head of a row-predicted block.
uint64_t PredictedBlockBytes(uint64_t width, uint64_t height, int bitsPerPixel) {
  // One filter byte per row, then the packed rows. For example, a 10x4 block at 24 bits needs 4 +
  // 10*4*3 = 124 bytes.
  return height + width * height * (bitsPerPixel == 24 ? 3 : 4);
}

// Reconstructs rows stored at InBytes per pixel into OutBytes per pixel
// (OutBytes 4 with InBytes 3 gives alpha 255). Each channel byte is the
// prediction minus the stored byte, modulo 256; rows above the first read 0.
template <int InBytes, int OutBytes>
void PredictRows(const uint8_t* filtersAndRows, int32_t width, int32_t height, uint8_t* destination,
                 size_t destinationStride) {
  // The layout is height filter bytes first, and the stored rows begin right after them.
  const uint8_t* filters = filtersAndRows;
  const uint8_t* stored = filtersAndRows + height;
  for (int32_t y = 0; y < height; ++y, stored += size_t(width) * InBytes) {
    uint8_t* out = destination + size_t(y) * destinationStride;
    // Prediction reads the row already reconstructed in destination, not the stored bytes. So the
    // upper neighbour is indexed with OutBytes, and the row above must be written before this one.
    const uint8_t* above = y > 0 ? out - destinationStride : nullptr;
    const uint8_t filter = filters[y];
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < InBytes; ++c) {
        const uint8_t s = stored[x * InBytes + c];
        const uint8_t up = above ? above[x * OutBytes + c] : 0;
        const uint8_t left = x > 0 ? out[(x - 1) * OutBytes + c] : 0;
        uint8_t value;
        // Bit 0 takes priority over bit 1, and bit 1 over bit 2, so filter 3 predicts from the
        // left. The left and average filters keep the first pixel of a row raw. For average, up
        // and left are promoted to int before adding: up 200 and left 101 give 301 >> 1 = 150, and
        // stored 20 yields 130.
        if (filter & 1)
          value = x > 0 ? uint8_t(left - s) : s;
        else if (filter & 2)
          value = uint8_t(up - s);
        else if (filter & 4)
          value = x > 0 ? uint8_t(((up + left) >> 1) - s) : s;
        else
          value = s;  // 0, and values with none of bits 0 to 2, are raw rows
        out[x * OutBytes + c] = value;
      }
      // Pixels expanded from 3 bytes get their fourth byte set to 255 after their channels.
      if constexpr (OutBytes == 4 && InBytes == 3) out[x * 4 + 3] = 255;
    }
  }
}

}  // namespace

namespace plain {

// The four planes lie back to back at planeSize bytes apart. Source rows advance by width and
// destination rows by pitch, both in pixels.
void GePlanarToArgb(const uint8_t* planes, uint32_t planeSize, int32_t width, int32_t height, uint32_t* destination,
                    int32_t pitch) {
  const uint8_t* a = planes;
  const uint8_t* r = planes + planeSize;
  const uint8_t* g = planes + 2 * size_t(planeSize);
  const uint8_t* b = planes + 3 * size_t(planeSize);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* out = destination + size_t(y) * pitch;
    const size_t first = size_t(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = first + x;
      // Byte i of each plane supplies one channel, with alpha in the top byte of the word.
      out[x] = uint32_t(a[i]) << 24 | uint32_t(r[i]) << 16 | uint32_t(g[i]) << 8 | b[i];
    }
  }
}

void GeYcbcrBlock(int cb, int cr, const uint8_t* luma, int32_t width, int32_t bx, int32_t by, uint32_t* destination,
                  int32_t pitch) {
  auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  // Floor divisions by 128 (arithmetic shifts).
  const int rOffset = (179 * cr) >> 7;
  // With cb 10 and cr -10, -(430 - 890) = 460, and 460 >> 7 = 3. For rOffset, cr -10 gives -1790
  // >> 7 = -14, which rounds toward minus infinity.
  const int gOffset = (-(43 * cb + 89 * cr)) >> 7;
  const int bOffset = (226 * cb) >> 7;
  // A block covers rows 2by and 2by+1 and columns 2bx and 2bx+1, and all four pixels share one Cb
  // and Cr pair.
  for (int dy = 0; dy < 2; ++dy) {
    const size_t row = size_t(2 * by + dy);
    uint32_t* out = destination + row * pitch + 2 * bx;
    const uint8_t* yRow = luma + row * width + 2 * bx;
    for (int dx = 0; dx < 2; ++dx) {
      const int yv = yRow[dx];
      out[dx] = 0xFF000000u | clamp(yv + rOffset) << 16 | clamp(yv + gOffset) << 8 | clamp(yv + bOffset);
    }
  }
}

void GeYcbcrToArgb(const uint8_t* planes, int32_t width, int32_t height, uint32_t* destination, int32_t pitch) {
  // The integer division floors the chroma size. For a 5x3 picture the planes are 15/4 = 3 bytes
  // each, but only 2 blocks (one row of two) are read, so the luma plane starts at byte 6.
  const size_t chromaSize = size_t(width) * height / 4;
  // Chroma bytes are read as signed, so 0x80 means -128.
  const auto* cbPlane = reinterpret_cast<const int8_t*>(planes);
  const auto* crPlane = reinterpret_cast<const int8_t*>(planes + chromaSize);
  const uint8_t* luma = planes + 2 * chromaSize;
  const int32_t blocksAcross = width / 2;
  const int32_t blockRows = height / 2;
  for (int32_t by = 0; by < blockRows; ++by) {
    for (int32_t bx = 0; bx < blocksAcross; ++bx) {
      const size_t k = size_t(by) * blocksAcross + bx;
      GeYcbcrBlock(cbPlane[k], crPlane[k], luma, width, bx, by, destination, pitch);
    }
  }
}

void GeRowPredict(const uint8_t* filtersAndRows, int32_t width, int32_t height, int bitsPerPixel, uint32_t* destination,
                  int32_t pitch) {
  auto* out = reinterpret_cast<uint8_t*>(destination);
  // Pitch counts 32-bit pixels, and the byte rows need four times that.
  const size_t stride = size_t(pitch) * 4;
  if (bitsPerPixel == 24)
    PredictRows<3, 4>(filtersAndRows, width, height, out, stride);
  else
    PredictRows<4, 4>(filtersAndRows, width, height, out, stride);
}

}  // namespace plain

// The destination stride is width*3, which packs the rows with no padding and no alpha byte.
void PgdDeltaPredict24(const uint8_t* filtersAndRows, int32_t width, int32_t height, uint8_t* destination) {
  PredictRows<3, 3>(filtersAndRows, width, height, destination, size_t(width) * 3);
}

// The SSE2 form is used only in builds with x86 SIMD and when UseSse2 allows it at run time;
// otherwise the plain form runs. Both write the same bytes.
void GePlanarToArgb(const uint8_t* planes, uint32_t planeSize, int32_t width, int32_t height, uint32_t* destination,
                    int32_t pitch) {
#if TEV_HAVE_X86_SIMD
  if (UseSse2()) return sse2::GePlanarToArgb(planes, planeSize, width, height, destination, pitch);
#endif
  plain::GePlanarToArgb(planes, planeSize, width, height, destination, pitch);
}

void GeYcbcrToArgb(const uint8_t* planes, int32_t width, int32_t height, uint32_t* destination, int32_t pitch) {
#if TEV_HAVE_X86_SIMD
  if (UseSse2()) return sse2::GeYcbcrToArgb(planes, width, height, destination, pitch);
#endif
  plain::GeYcbcrToArgb(planes, width, height, destination, pitch);
}

void GeRowPredict(const uint8_t* filtersAndRows, int32_t width, int32_t height, int bitsPerPixel, uint32_t* destination,
                  int32_t pitch) {
#if TEV_HAVE_X86_SIMD
  if (UseSse2()) return sse2::GeRowPredict(filtersAndRows, width, height, bitsPerPixel, destination, pitch);
#endif
  plain::GeRowPredict(filtersAndRows, width, height, bitsPerPixel, destination, pitch);
}

bool GeReadHeader(std::span<const uint8_t> file, GeHeader* header) {
  *header = {};
  sys::ByteReader bytes(file);
  if (file.size() < GeHeaderFieldsSize || bytes.u16(0) != 0x4547) {
    LogError("GE image refused: the file is too short for its header (%zu bytes)", file.size());
    return false;
  }
  GeHeader h;
  h.headerSize = bytes.u16(2);
  h.x = bytes.i32(4);
  h.y = bytes.i32(8);
  h.width = bytes.u32(12);
  h.height = bytes.u32(16);
  h.displayWidth = bytes.u32(20);
  h.displayHeight = bytes.u32(24);
  const uint16_t method = bytes.u16(28);
  // Stored methods other than 1 to 3 fall back to 0, raw pixels.
  h.method = method >= 1 && method <= 3 ? method : 0;

  if (!ImageSizeAcceptable(h.width, h.height, "GE image")) return false;
  // The sums are taken in 64 bits so that a large header size or pixel count cannot wrap past the
  // file size test.
  if (uint64_t{h.headerSize} + GeDataHeadSize > file.size()) {
    LogError("GE image refused: data block at %u lies past the end of the file (%zu bytes)", h.headerSize, file.size());
    return false;
  }
  const uint64_t pixelCount = uint64_t{h.width} * h.height;
  if (h.method == 0) {
    // For example, a 100x50 raw picture needs headerSize + 8 + 20000 bytes.
    if (uint64_t{h.headerSize} + GeDataHeadSize + pixelCount * 4 > file.size()) {
      LogError("GE image refused: %ux%u raw pixels run past the end of the file (%zu bytes)", h.width, h.height,
               file.size());
      return false;
    }
    *header = h;
    return true;
  }

  // The unpacked size is the first word of the data block.
  h.unpackedSize = bytes.u32(h.headerSize);
  if (h.unpackedSize > MaxUnpackedSize) {
    LogError("GE image refused: unpacked size %u above %u bytes", h.unpackedSize, MaxUnpackedSize);
    return false;
  }
  uint64_t needed = 0;
  if (h.method == 1) needed = pixelCount * 4;
  // Two chroma planes of pixelCount/4 bytes and a luma plane. For example, 4x4 gives 4*2 + 16 =
  // 24. The floor matches the chroma size GeYcbcrToArgb computes.
  if (h.method == 2) needed = pixelCount / 4 * 2 + pixelCount;
  if (h.method == 3) needed = 8;  // the block's own head is checked after unpacking
  if (h.unpackedSize < needed) {
    LogError("GE image refused: unpacked size %u too small for %ux%u pixels of method %u", h.unpackedSize, h.width,
             h.height, h.method);
    return false;
  }
  *header = h;
  return true;
}

bool GeDecodePixels(std::span<const uint8_t> file, PixelTarget destination, std::span<uint8_t> scratch) {
  GeHeader h;
  if (!GeReadHeader(file, &h)) return false;
  // The destination may be larger than the picture, and its pitch (in pixels) must cover at least
  // its own width.
  if (!destination.pixels || destination.width < int64_t{h.width} || destination.height < int64_t{h.height} ||
      destination.pitch < destination.width) {
    LogError("GE image refused: %ux%u pixels do not fit the destination (%dx%d, pitch %d)", h.width, h.height,
             destination.width, destination.height, destination.pitch);
    return false;
  }
  const int32_t width = int32_t(h.width);
  const int32_t height = int32_t(h.height);
  // The raw pixels or the LZ stream start after the header and the 8-byte data head.
  const uint8_t* data = file.data() + h.headerSize + GeDataHeadSize;

  if (h.method == 0) {
    // The file holds raw rows at width*4 bytes with no padding, so only the destination stride
    // differs.
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(destination.pixels + size_t(y) * destination.pitch, data + size_t(y) * width * 4, size_t(width) * 4);
    return true;
  }

  // Checked here rather than in GeReadHeader, because only the decoder gets the scratch block.
  if (scratch.size() < h.unpackedSize) {
    LogError("GE image refused: unpacked size %u larger than the scratch block (%zu bytes)", h.unpackedSize,
             scratch.size());
    return false;
  }
  std::span<uint8_t> unpacked = scratch.first(h.unpackedSize);
  // The output span is exactly unpackedSize bytes, and a failed unpack refuses the image.
  if (!GeLzDecompress(unpacked, file.subspan(h.headerSize + GeDataHeadSize))) return false;

  switch (h.method) {
    case 1:
      // A plane size of unpackedSize/4 makes the four planes fill the unpacked block. Because
      // unpackedSize is at least 4*pixelCount, each plane holds at least width*height bytes.
      GePlanarToArgb(unpacked.data(), h.unpackedSize / 4, width, height, destination.pixels, destination.pitch);
      return true;
    case 2:
      GeYcbcrToArgb(unpacked.data(), width, height, destination.pixels, destination.pitch);
      return true;
    default: {
      sys::ByteReader block(unpacked);
      // The block head holds bits per pixel at byte 2, width at 4 and height at 6. Any value other
      // than 24 is decoded as 32 bits.
      const int bitsPerPixel = block.u16(2) == 24 ? 24 : 32;
      const int32_t blockWidth = block.u16(4);
      const int32_t blockHeight = block.u16(6);
      // The block may be smaller than the picture. Destination pixels outside it keep whatever
      // they held.
      if (blockWidth > width || blockHeight > height) {
        LogError("GE image refused: row-predicted block %dx%d larger than the picture %dx%d", blockWidth, blockHeight,
                 width, height);
        return false;
      }
      // For example, a 10x4 block at 24 bits needs 8 + 124 = 132 unpacked bytes.
      if (8 + PredictedBlockBytes(blockWidth, blockHeight, bitsPerPixel) > h.unpackedSize) {
        LogError("GE image refused: unpacked size %u too small for %dx%d rows of %d bits", h.unpackedSize, blockWidth,
                 blockHeight, bitsPerPixel);
        return false;
      }
      // The filter bytes and rows begin after the block's 8-byte head.
      GeRowPredict(unpacked.data() + 8, blockWidth, blockHeight, bitsPerPixel, destination.pixels, destination.pitch);
      return true;
    }
  }
}

bool GeDecodeImage(std::span<const uint8_t> file, std::span<uint8_t> scratch, PixelBuffer* out) {
  *out = {};
  GeHeader h;
  if (!GeReadHeader(file, &h)) return false;
  // The buffer takes the header's size, so GeDecodePixels' destination check passes for it.
  if (!PixelBufferCreate(out, int32_t(h.width), int32_t(h.height))) return false;
  if (GeDecodePixels(file, TargetOf(*out), scratch)) return true;
  // Released on refusal so that out is left empty rather than half-filled.
  PixelBufferRelease(out);
  return false;
}

}  // namespace tev
