// Encoding 32-bit pixels (0xAARRGGBB, rows top-down) as image files: JPEG
// through libjpeg-turbo, PNG through libpng. Any thread; nothing shared.
#pragma once

#include <cstdint>
#include <vector>

#include "media/pixels/pixel_buffer.h"

namespace tev {

// The JPEG file of the picture (alpha dropped) at a quality of 1 to 100; false
// (with a log line) when the picture is empty or the encoder fails.
bool EncodeJpeg(const PixelBuffer& picture, int quality, std::vector<uint8_t>* out);

// The PNG file of the picture: 8-bit RGBA with the pixels' alpha, or (alpha
// false) 8-bit RGB without it. False (with a log line) when the picture is
// empty or the encoder fails.
bool EncodePng(const PixelBuffer& picture, bool alpha, std::vector<uint8_t>* out);

}  // namespace tev
