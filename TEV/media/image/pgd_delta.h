// Delta images ("PGD2" and "PGD3", read alike): a packed patch that is XORed
// into a rectangle of a base image named inside the file.
//
// Layout (little-endian): 4-byte magic, u16 x, u16 y, u16 width, u16 height
// of the patched rectangle, u16 bits per pixel (24, anything else 32), the
// base image's file name in 34 bytes, zero-terminated, u32 unpacked size, a
// u32 not read, then the LZ stream. Unpacked, the delta is one filter byte
// per row and the rows (3 or 4 bytes a pixel) of the row predictor.
//
// Limits and refusals: a file shorter than its 56-byte head; a base name
// without terminator; an unpacked size above 64 MiB, or too small for the
// rectangle's filter bytes and rows; a rectangle that does not lie inside the
// base image; a work area too small for the reconstructed rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "TEV.h"
#include "media/pixels/pixel_buffer.h"

struct SpriteRecord;

namespace tev {

// The stored head of a delta file, byte for byte.
struct PgdDeltaFileHead {
  char magic[4];
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
  uint16_t bitsPerPixel;
  char baseName[34];
  uint32_t unpackedSize;
  uint32_t notRead;
};
static_assert(sizeof(PgdDeltaFileHead) == 56);
static_assert(offsetof(PgdDeltaFileHead, baseName) == 14);
static_assert(offsetof(PgdDeltaFileHead, unpackedSize) == 48);

inline constexpr size_t PgdStreamOffset = 56;

// The head as the decoder uses it.
struct PgdDeltaHead {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int bitsPerPixel = 32;  // 24 or 32
  char baseName[34] = {};
  uint32_t unpackedSize = 0;
};

// Reads and checks the head. False (with a log line) when refused.
bool PgdReadHead(std::span<const uint8_t> file, PgdDeltaHead* head);
// Unpacks the delta's stream into the first head.unpackedSize bytes of out.
bool PgdUnpackDelta(std::span<const uint8_t> file, const PgdDeltaHead& head, std::span<uint8_t> out);
// Reconstructs the unpacked delta into work (at least width x height x 3 or
// x 4 bytes) and XORs it into the rectangle of base: at 24 bits into the low
// 24 bits of each pixel (alpha unchanged), at 32 bits into the whole word.
bool PgdApplyDelta(const PgdDeltaHead& head, std::span<const uint8_t> unpacked, PixelTarget base,
                   std::span<uint8_t> work);
// The three steps above over a whole delta file and an already decoded base.
bool PgdDecodeOntoBase(std::span<const uint8_t> file, PixelTarget base, std::span<uint8_t> unpackBuffer,
                       std::span<uint8_t> work);

// Loads the delta image held in the shared load buffer as a new sprite on the
// render list at the priority: the delta is unpacked into the second half of
// the load buffer, the base image is read through the file layer into its
// first half and made into a sprite, and the delta is applied to the sprite's
// locked pixels. Null when the base cannot be opened or decoded. fileSize is
// the size of the delta file in the buffer; the caller holds the buffer's lock.
// A delta that cannot be applied to the base (its rectangle outside it) is
// refused too: the half-made sprite is released.
SpriteRecord* SpriteLoadDelta(TevRender* renderList, int32_t priority, uint32_t fileSize);

}  // namespace tev
