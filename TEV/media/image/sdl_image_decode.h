// Decoding image files of the kinds a general picture loader reads, through
// SDL2_image: BMP of every depth (1, 4, 8, 16, 24, 32 bits, run-length
// coded), TGA (run-length coded and either row order), GIF (its first
// frame), and whatever else SDL2_image tells by its first bytes. The GPU
// renderer's loaders use it; the software renderer keeps its own reader
// (bmp_tga.h).
//
// SDL2_image is loaded by name the first call, not with the engine: a game
// whose pictures never need it does not pay for loading it.
//
// Limits: the decoded picture must lie within pixel_buffer.h's limits;
// anything SDL2_image refuses, and larger pictures, give false with a log
// line; without SDL2_image every picture is refused. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "media/pixels/pixel_buffer.h"

namespace tev {

// Fills out with the picture (0xAARRGGBB, rows top-down; alpha 255 where the
// file has none). A file SDL2_image cannot tell by its bytes is read as TGA,
// which has no mark of its own. False, with out left empty, on refusal.
bool DecodeWithSdlImage(std::span<const uint8_t> file, PixelBuffer* out);

}  // namespace tev
