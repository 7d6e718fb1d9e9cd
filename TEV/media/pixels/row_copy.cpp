// Row-copy routines. Pure functions of their buffers; any thread.
#include "media/pixels/row_copy.h"

#include <cstring>

namespace tev {

// Copies a block of rows between buffers whose rows sit at different strides; each row copies
// exactly bytesPerRow bytes, so padding beyond that in either buffer is left alone.
void CopyBlockBytes(uint8_t* destination, size_t destinationStride, size_t bytesPerRow, size_t rows,
                    const uint8_t* source, size_t sourceOffset, size_t sourceStride) {
  // The offset applies once, and each row then steps by sourceStride: offset 8 and stride 100 read
  // row 2 from byte 208.
  const uint8_t* from = source + sourceOffset;
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(destination + y * destinationStride, from + y * sourceStride, bytesPerRow);
}

void CopyRowsFlipBytes(uint8_t* destination, const uint8_t* source, size_t bytesPerRow, size_t rows) {
  // Source row y lands at destination row rows-1-y, so with 4 rows row 0 becomes row 3; zero rows
  // copy nothing.
  for (size_t y = 0; y < rows; ++y)
    std::memcpy(destination + (rows - 1 - y) * bytesPerRow, source + y * bytesPerRow, bytesPerRow);
}

void ConvertRgb24FlipRows(uint32_t* destination, const uint8_t* source, size_t width, size_t rows,
                          size_t sourceStride) {
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* in = source + y * sourceStride;
    uint32_t* out = destination + (rows - 1 - y) * width;
    // Each pixel uses 3 bytes; bytes 10, 20, 30 (B, G, R) become 0xFF1E140A.
    for (size_t x = 0; x < width; ++x, in += 3)
      out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
  }
}

void CopyPixelsFlipRows(uint32_t* destination, const uint32_t* source, size_t width, size_t rows) {
  // Each pixel is 4 bytes, hence width*4 bytes per row.
  for (size_t y = 0; y < rows; ++y) std::memcpy(destination + (rows - 1 - y) * width, source + y * width, width * 4);
}

}  // namespace tev
