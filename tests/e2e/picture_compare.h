// Expected pictures for the end-to-end tests: the software renderer's blend
// of images over black, the demo game's first picture, and a comparison
// that says where two pictures first differ.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "demo_pictures.h"

namespace pictures {

using Pixels = std::vector<uint32_t>;

// The software renderer's blend of a source pixel over an opaque one with
// the colour multiplier k, in its 8-bit steps.
inline uint32_t Over(uint32_t destination, uint32_t source, uint32_t k = 0xFFFFFFFFu) {
  const uint32_t m = (source >> 24) * (k >> 24) / 256;
  uint32_t result = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t d = (destination >> shift) & 0xFF, s = (source >> shift) & 0xFF, c = (k >> shift) & 0xFF;
    result |= ((d * (256 - m) + (s * c / 256) * m) / 256) << shift;
  }
  return result;
}

// An image placed on the screen, for the expected pictures, drawn with the
// colour multiplier k.
struct Placed {
  const Pixels* pixels;
  int32_t width, height;
  int32_t x, y;
  uint32_t k = 0xFFFFFFFFu;
};

// The picture the renderer draws of the images, back to front, over black.
inline Pixels Compose(int32_t width, int32_t height, const std::vector<Placed>& images) {
  Pixels screen(size_t(width) * height, 0xFF000000u);
  for (const Placed& image : images)
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) {
        const int32_t sx = image.x + x, sy = image.y + y;
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
        uint32_t& pixel = screen[size_t(sy) * width + sx];
        pixel = Over(pixel, (*image.pixels)[size_t(y) * image.width + x], image.k);
      }
  return screen;
}

inline Pixels Draw(int32_t width, int32_t height, uint32_t (*pixel)(int32_t, int32_t)) {
  Pixels pixels(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = pixel(x, y);
  return pixels;
}

// "" when the pictures are equal, else where they first differ.
inline std::string Difference(const Pixels& actual, const Pixels& expected, int32_t width) {
  if (actual.size() != expected.size()) return "sizes differ";
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    char text[96];
    std::snprintf(text, sizeof(text), "(%d, %d): 0x%08X, expected 0x%08X", int(i % width), int(i / width), actual[i],
                  expected[i]);
    return text;
  }
  return "";
}

// "" when every colour channel of the pictures lies within tolerance of the
// other (alpha not compared), else where they first part.
inline std::string DifferenceBeyond(const Pixels& actual, const Pixels& expected, int32_t width, int tolerance) {
  if (actual.size() != expected.size()) return "sizes differ";
  for (size_t i = 0; i < actual.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      const int difference = int((actual[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF);
      if (difference <= tolerance && difference >= -tolerance) continue;
      char text[112];
      std::snprintf(text, sizeof(text), "(%d, %d): 0x%08X, expected 0x%08X within %d", int(i % width),
                    int(i / width), actual[i], expected[i], tolerance);
      return text;
    }
  return "";
}

// The demo game's first picture: its background with the character standing
// on the bottom edge at the middle slot of the 21-position grid.
inline Pixels DemoFirstPicture() {
  const Pixels background = Draw(demo::BackgroundWidth, demo::BackgroundHeight, demo::BackgroundPixel);
  const Pixels character = Draw(demo::CharacterWidth, demo::CharacterHeight, demo::CharacterPixel);
  const int32_t x = 10 * (demo::BackgroundWidth / 20) - demo::CharacterWidth / 2;
  const int32_t y = demo::BackgroundHeight - demo::CharacterHeight;
  return Compose(demo::BackgroundWidth, demo::BackgroundHeight,
                 {{&background, demo::BackgroundWidth, demo::BackgroundHeight, 0, 0},
                  {&character, demo::CharacterWidth, demo::CharacterHeight, x, y}});
}

// The demo game's last picture: the dusk, and the character in its second
// pose standing at slot 10 (it stepped aside to slot 14 and glided back),
// half transparent.
inline Pixels DemoLastPicture() {
  const Pixels background = Draw(demo::BackgroundWidth, demo::BackgroundHeight, demo::DuskPixel);
  const Pixels character = Draw(demo::CharacterWidth, demo::CharacterHeight, demo::CharacterWavingPixel);
  // Back in the middle slot after its glide; the bobbing ended with the sets cleared.
  const int32_t x = 10 * (demo::BackgroundWidth / 20) - demo::CharacterWidth / 2;
  const int32_t y = demo::BackgroundHeight - demo::CharacterHeight;
  return Compose(demo::BackgroundWidth, demo::BackgroundHeight,
                 {{&background, demo::BackgroundWidth, demo::BackgroundHeight, 0, 0},
                  {&character, demo::CharacterWidth, demo::CharacterHeight, x, y, 0x80FFFFFFu}});
}

}  // namespace pictures
