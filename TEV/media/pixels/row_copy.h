// Small row-copy routines shared by image code (text drawing, the extended
// font file, sprite pixel operations, cursor images). They trust their
// arguments: callers pass blocks that hold the rows they name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tev {

// Copies rows of bytesPerRow bytes from source + sourceOffset (rows
// sourceStride apart) to destination (rows destinationStride apart).
void CopyBlockBytes(uint8_t* destination, size_t destinationStride, size_t bytesPerRow, size_t rows,
                    const uint8_t* source, size_t sourceOffset, size_t sourceStride);
// Copies rows of bytesPerRow bytes so that the first source row becomes the
// last destination row.
void CopyRowsFlipBytes(uint8_t* destination, const uint8_t* source, size_t bytesPerRow, size_t rows);
// Turns rows of packed 3-byte pixels (B, G, R; rows sourceStride bytes apart)
// into 32-bit pixels with alpha 255, rows width pixels apart, first source
// row last.
void ConvertRgb24FlipRows(uint32_t* destination, const uint8_t* source, size_t width, size_t rows, size_t sourceStride);
// The same for 32-bit pixels (rows width pixels apart on both sides).
void CopyPixelsFlipRows(uint32_t* destination, const uint32_t* source, size_t width, size_t rows);

}  // namespace tev
