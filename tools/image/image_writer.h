// Writing the engine's own image formats, and PNG in and out: the GE image
// (a ".pgd" file: the picture, where a sprite made from it first stands, and
// the cell its sprite shows, which strips, buttons and choice plates step
// through) and the delta image "PGD3" (a rectangle patched over a base image
// the game loads by name). Used by the tevimage tool and by make_demo_images.
//
// Limits: a packed GE picture or a delta rectangle is at most 65535 pixels
// wide and high and 64 MiB unpacked (the engine's unpacking buffer); a larger
// picture can only be stored raw. A delta's base name has at most 33 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace geimage {

// A picture: 32-bit 0xAARRGGBB pixels, rows top-down.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct GeOptions {
  int32_t x = 0;           // where a sprite made from the image first stands
  int32_t y = 0;
  int32_t cellWidth = 0;   // the cell a sprite shows; 0: the whole picture
  int32_t cellHeight = 0;
  bool packed = true;      // row-predicted and LZ-packed (method 3), else raw pixels (method 0)
};

// The GE file of a picture; false with the reason in *error (a cell that does
// not fit the picture, a packed picture beyond the limits).
bool EncodeGe(const Picture& picture, const GeOptions& options, std::vector<uint8_t>* file, std::string* error);

// The delta file that turns base into picture (both the same size): the
// smallest rectangle holding every pixel that differs, stored as the XOR of
// the two, row-predicted and packed; baseName is the file the game loads
// under it ("CHARA.pgd"). False with the reason in *error (different sizes,
// no pixel differs, a name too long, a rectangle beyond the limits).
bool EncodeDelta(const Picture& base, const Picture& picture, const std::string& baseName,
                 std::vector<uint8_t>* file, std::string* error);

// PNG through libpng: any PNG in (palette, grey, 16-bit and interlaced ones
// included), 32-bit RGBA out.
bool ReadPng(const std::string& path, Picture* picture, std::string* error);
bool WritePng(const std::string& path, const Picture& picture, std::string* error);

// Writes bytes to path; false with the reason in *error.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace geimage
