// The direct PNG decoder: the common PNG files decoded without libpng's
// row-by-row machinery, with the pixels libpng gives for them, byte for byte.
//
// Taken: 8-bit RGB and RGBA, not interlaced, whose colours libpng would
// hand over unchanged: no gAMA chunk or one of exactly 1/2.2 (45455, the
// value sRGB files carry; other gammas make libpng correct the colours), no
// tRNS and no PLTE chunk. Every chunk's CRC must hold, the IDAT chunks must
// follow one another, the compressed data must give exactly the picture's
// rows with nothing after them, every row's filter must be 0 to 4 and the
// file must end with an IEND chunk; the image must be within pixel_buffer.h's
// limits. Any other file, damaged or merely unusual, is not taken and goes to
// libpng, which decodes or refuses it as before (and logs why), so that this
// decoder never accepts what libpng refuses nor shows other pixels.
//
// Any thread; no shared state.
#pragma once

#include <cstdint>
#include <span>

#include "media/pixels/pixel_buffer.h"

namespace tev {

// Decodes file into out when it is one of the files above (true); otherwise
// false, out empty and nothing logged.
bool DecodePngDirect(std::span<const uint8_t> file, PixelBuffer* out);

}  // namespace tev
