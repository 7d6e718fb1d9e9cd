// Synthetic, image-like pictures shared by the benchmarks: ARGB words, rows
// top-down with no padding. Deterministic, so every run measures the same
// bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

// Deterministic pseudo-random numbers (xorshift).
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return uint32_t(state_ >> 16);
  }

 private:
  uint64_t state_;
};

// A picture as a game's background or event picture: gradients, a flat disc,
// a dark and slightly noisy block, and a strip of varying alpha along the top
// and left edges. noise (0 to 255) adds that much random amplitude to every
// colour channel, as a scanned or photographed picture has.
inline std::vector<uint32_t> MakePicture(int32_t width, int32_t height, uint32_t noise = 0) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  Noise random(11);
  auto grain = [&](uint32_t value) {
    if (noise == 0) return value;
    return std::min<uint32_t>(255, value + random.Next() % (noise + 1));
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t r = uint32_t(x * 255 / width), g = uint32_t(y * 255 / height), b = 128;
      const int dx = x - width * 400 / 1024, dy = y - height * 300 / 768;
      if (dx * dx + dy * dy < 150 * 150) r = 230, g = 180, b = 160;                     // a flat disc
      if (x > width * 700 / 1024 && y > height * 500 / 768) r = g = b = 40 + (random.Next() & 7);  // a dark block
      r = grain(r), g = grain(g), b = grain(b);
      const uint32_t alpha = (x < 60 || y < 40) ? uint32_t(x + y) & 0xFF : 255;
      pixels[size_t(y) * width + x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
  return pixels;
}

// A layer as a character or a window picture: a gradient whose alpha is 0 in
// a 16-pixel margin, rises across a 32-pixel soft band and is opaqueAlpha
// inside (about 87% of a full-screen layer).
inline std::vector<uint32_t> MakeLayer(int32_t width, int32_t height, uint32_t seed, uint32_t opaqueAlpha = 255) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t r = uint32_t(x * 255 / width), g = uint32_t(y * 255 / height), b = seed & 0xFF;
      const int32_t edge = std::min({x, y, width - 1 - x, height - 1 - y});
      const uint32_t alpha = edge < 16 ? 0u : edge < 48 ? uint32_t((edge - 16) * 8) : opaqueAlpha;
      pixels[size_t(y) * width + x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
  return pixels;
}

// A translucent photo-like layer (a faded photograph, a fog or light
// overlay): every pixel partly transparent, alpha 24 to 254 in a slow
// gradient with grain, colours gradients with grain.
inline std::vector<uint32_t> MakePhotoLayer(int32_t width, int32_t height, uint32_t seed) {
  std::vector<uint32_t> pixels(size_t(width) * height);
  Noise random(seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t grain = random.Next();
      const uint32_t alpha = std::min<uint32_t>(254, 24 + uint32_t(x * 200 / width + y * 24 / height) + (grain & 7));
      const uint32_t r = std::min<uint32_t>(255, uint32_t(x * 255 / width) + (grain >> 8 & 15));
      const uint32_t g = std::min<uint32_t>(255, uint32_t(y * 255 / height) + (grain >> 12 & 15));
      const uint32_t b = std::min<uint32_t>(255, (seed & 0xFF) + (grain >> 16 & 15));
      pixels[size_t(y) * width + x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
  return pixels;
}

}  // namespace bench
