// The game program's own BMP and TGA reader, for the alpha masks of the
// layer mask operation: the engine's reader built into the program, its
// pixel block taken from the program's heap. Any thread.
#pragma once

#include <cstdint>
#include <span>

#include "TEV.h"

namespace adv {

// Decodes the file image into record (width, height, pixels, byte size;
// rows top-down). 1 when filled; 0 when refused, with no pixel block left
// and record->pixels null. The record is the caller's and is never freed.
int32_t AdvBmpDecode(TevPixelBuffer* record, std::span<const uint8_t> file);
// Frees the pixel block AdvBmpDecode gave record and empties it.
void AdvBmpRelease(TevPixelBuffer* record);

}  // namespace adv
