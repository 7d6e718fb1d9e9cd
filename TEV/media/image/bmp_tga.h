// The engine's BMP and TGA reader (the software renderer's loader for every
// image that is not GE, PNG or JPEG).
//
// Reads: BMP (first bytes "BM") with a 40-byte or larger information header,
// uncompressed, 8 bits through the colour table, 24 bits, 32 bits (also with
// bit-field masks, read as stored), rows bottom-up or, with a negative height,
// top-down; TGA (anything else) without colour map, 8 bits as grey, 24 or 32
// bits, the pixels after the image ID field, rows bottom-up or, with bit 5 of
// the image descriptor, top-down. 8 and 24 bits get alpha 255, 32 bits keep
// the stored alpha. BMP rows are padded to 4 bytes.
//
// Refuses, with the debugger text "err : match / tga index color" for a TGA
// with a colour map and "err : load memory / bloken?" for everything else,
// each followed by a line saying why: other depths, compressed BMP,
// colour-mapped, run-length or Huffman-coded TGA image types, image sizes
// beyond pixel_buffer.h's limits, and pixel data that runs past the end of
// the file.
// A BMP palette index past the colour table gives opaque black.
#pragma once

#include <cstdint>
#include <span>

#include "media/pixels/pixel_buffer.h"

namespace tev {

// Fills out with a new zero-initialised pixel block holding the image. True
// when filled; false when refused or out of memory, with out left empty (no
// pixel block). The record itself stays the caller's.
bool ReadBmpTga(PixelBuffer* out, std::span<const uint8_t> file);

}  // namespace tev
