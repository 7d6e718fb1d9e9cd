// The kind of an image file, told by its first bytes. Every loader tests in
// the same order: GE, delta (PGD2/PGD3), PNG, JPEG (start of image followed by
// a JFIF APP0 segment only), BMP, and anything else is read as TGA.
#pragma once

#include <cstdint>
#include <span>

namespace tev {

enum class ImageKind { Ge, Delta, Png, Jpeg, Bmp, Tga };

// Files too short for a test fall through to the next one (and at last to TGA,
// whose reader refuses them).
ImageKind DetectImageKind(std::span<const uint8_t> file);

}  // namespace tev
