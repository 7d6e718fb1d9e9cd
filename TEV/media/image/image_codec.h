// Decoding whole image files held in memory into 32-bit pixels (0xAARRGGBB,
// rows top-down): PNG through libpng, JPEG through libjpeg-turbo, and one
// entry that picks the decoder by the file's first bytes for every format
// the engine reads directly (GE, PNG, JPEG, BMP, TGA).
//
// PNG: every colour type and depth; pixels carry the file's alpha (alpha
// channel or transparency chunk), else 255; 16-bit samples are reduced to 8.
// The common files (8-bit RGB and RGBA in sRGB) go through the engine's own
// direct decoder, every other one through libpng.
// JPEG: grey, YCbCr and RGB, CMYK and YCCK (Adobe's inverted form); alpha 255.
// Both refuse images beyond pixel_buffer.h's limits before allocating, and
// damaged data, with a log line; they never abort the process. A JPEG whose
// scan data ends before the picture is complete is damaged (it is not shown
// half grey); one that lacks only its end marker is read.
#pragma once

#include <cstdint>
#include <span>

#include "media/pixels/pixel_buffer.h"

namespace tev {

bool DecodePng(std::span<const uint8_t> file, PixelBuffer* out);
// DecodePng through libpng alone, which DecodePng passes only the files the
// direct decoder (png_direct.h) does not take; the two give the same pixels.
bool DecodePngWithLibpng(std::span<const uint8_t> file, PixelBuffer* out);
bool DecodeJpeg(std::span<const uint8_t> file, PixelBuffer* out);
// The picture size a JPEG file's header states, without decoding it; false
// (with a log line) when the header cannot be read.
bool JpegImageSize(std::span<const uint8_t> file, int32_t* width, int32_t* height);

// Decodes by the image-kind test: GE (unpacking into scratch, the caller's
// 64 MiB block), PNG, JPEG, BMP or TGA. Delta images are refused here: they
// need their base image (pgd_delta.h). On any refusal out is left empty.
bool DecodeImageFile(std::span<const uint8_t> file, std::span<uint8_t> scratch, PixelBuffer* out);

}  // namespace tev
