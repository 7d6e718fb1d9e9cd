// Sprite filters: box, 16-tap and motion blur and the tinted alpha copy, each
// from one sprite's display rectangle into another's of the same size.
//
// The source is copied out and unlocked first; on the work thread RenderLock
// is left while the blur computes and entered again before the destination
// is locked and written.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "TEV.h"
#include "core/error_report.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"
#include "media/sprite/sprite_pixels.h"

namespace tev {

// The box blur's table of quotients is refused above this many entries.
inline constexpr int64_t BoxBlurTableLimit = int64_t{1} << 24;
// A motion blur of more samples than this in all is refused.
inline constexpr int64_t MotionBlurSampleLimit = int64_t{1} << 32;

// Blurs each of rows lines of width pixels with a box of 2*radius+1 taps, reading edge pixels
// again past either end. Pixel (x, y) is written to row x, column y of a destination that is rows
// wide, so a second call on the result blurs the other axis and restores the layout. quotient
// turns a channel's window sum into its average.
void BoxBlurLineTransposed(const uint32_t* source, int32_t width, int32_t rows, uint32_t* destination,
                           int32_t radius, const uint32_t* quotient) {
  const int32_t last = width - 1;
  for (int32_t y = 0; y < rows; ++y) {
    const uint32_t* line = source + size_t(y) * width;
    // Positions before 0 read pixel 0 and positions past the end read the last pixel, so every
    // window holds exactly 2*radius+1 samples.
    const auto at = [&](int64_t x) { return line[x < 0 ? 0 : (x > last ? last : x)]; };
    uint32_t sum[4] = {};
    // Fills the window for x = 0, which covers -radius through radius, one sum for each of the
    // four bytes.
    for (int64_t k = -int64_t{radius}; k <= radius; ++k) {
      const uint32_t p = at(k);
      for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int32_t x = 0; x < width; ++x) {
      // Each byte of the output is the table entry for that channel's sum. With radius 1 (3 taps)
      // a sum of 300 gives 100.
      destination[size_t(x) * rows + y] =
          quotient[sum[0]] | quotient[sum[1]] << 8 | quotient[sum[2]] << 16 | quotient[sum[3]] << 24;
      // Slides the window one pixel to the right by adding the pixel at x+radius+1 and removing
      // the one at x-radius. Each sum stays the exact total of its window, so it never exceeds
      // 255*taps, the table's last index.
      const uint32_t in = at(int64_t{x} + radius + 1);
      const uint32_t out = at(int64_t{x} - radius);
      for (int c = 0; c < 4; ++c) sum[c] += ((in >> (8 * c)) & 0xFF) - ((out >> (8 * c)) & 0xFF);
    }
  }
}

// Blurs pixels in place, passes times, with work as a transposed buffer of the same size. It is
// false on a negative radius or pass count, an empty image or a table that cannot be built. With
// zero passes it is true and the pixels are unchanged.
bool BoxBlurPixels(uint32_t* pixels, uint32_t* work, int32_t width, int32_t height, int32_t radiusX,
                   int32_t radiusY, int32_t passes) {
  if (radiusX < 0 || radiusY < 0 || passes < 0 || width <= 0 || height <= 0) return false;
  const auto table = [](int32_t radius, std::vector<uint32_t>* out) {
    const int64_t taps = 2 * int64_t{radius} + 1;
    // A channel sum runs from 0 to 255*taps, so the table needs one more entry than that. A radius
    // of 1 gives 766 entries.
    const int64_t entries = 255 * taps + 1;
    if (entries > BoxBlurTableLimit) return false;
    try {
      out->resize(size_t(entries));
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (int64_t s = 0; s < entries; ++s) (*out)[size_t(s)] = uint32_t(s / taps);
    return true;
  };
  std::vector<uint32_t> across;
  std::vector<uint32_t> down;
  for (int32_t pass = 0; pass < passes; ++pass) {
    // Both tables are built on the first pass and reused by the later passes.
    if ((across.empty() && !table(radiusX, &across)) || (down.empty() && !table(radiusY, &down))) return false;
    BoxBlurLineTransposed(pixels, width, height, work, radiusX, across.data());
    // The across pass leaves a height-wide transposed image in work. This call blurs its lines,
    // which are the original columns, and writes them back into pixels in the original layout.
    BoxBlurLineTransposed(work, height, width, pixels, radiusY, down.data());
  }
  return true;
}

void MotionBlurPixels(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height, int32_t length,
                      double angle, int32_t samples) {
  // Samples are taken 1/samples of a pixel apart, from length pixels behind each pixel to length
  // pixels ahead of it along the angle. For example, length 2 and samples 4 give 16 samples 0.25
  // pixel apart.
  const int64_t n = int64_t{length} * samples * 2;
  // A zero or negative sample count leaves the whole destination transparent black.
  if (n <= 0 || samples == 0) {
    std::fill(destination, destination + size_t(width) * height, 0u);
    return;
  }
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const int64_t stepX = int64_t(c / samples * 65536.0);
  const int64_t stepY = int64_t(s / samples * 65536.0);
  // The offset of the first sample, in 16.16 like every position.
  const int64_t backX = int64_t(length * c * 65536.0);
  const int64_t backY = int64_t(length * s * 65536.0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      int64_t px = int64_t{x} * 65536 - backX;
      int64_t py = int64_t{y} * 65536 - backY;
      uint64_t sum[3] = {};
      uint64_t alphaSum = 0;
      for (int64_t k = 0; k < n; ++k, px += stepX, py += stepY) {
        // Integer division truncates toward zero, so any position between -1 and 0 still reads
        // column or row 0.
        const int64_t sx = px / 65536;
        const int64_t sy = py / 65536;
        // Samples outside the image add nothing but still count in n.
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
        const uint32_t p = source[size_t(sy) * width + size_t(sx)];
        const uint32_t a = p >> 24;
        alphaSum += a;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += uint64_t((p >> (8 * ch)) & 0xFF) * a;
      }
      uint32_t out = 0;
      if (alphaSum != 0) {
        // Alpha is the mean over all n samples, so edges fade where samples fell outside the
        // image.
        out = uint32_t(alphaSum / uint64_t(n)) << 24;
        // Colour is weighted by each sample's alpha, so transparent samples do not darken the
        // result.
        for (int ch = 0; ch < 3; ++ch) out |= uint32_t(sum[ch] / alphaSum) << (8 * ch);
      }
      destination[size_t(y) * width + x] = out;
    }
}

}  // namespace tev

using namespace tev;

namespace {

// The display rectangle both filter sprites share: equal, positive display
// sizes within both images.
bool FilterSize(SpriteRecord* destination, SpriteRecord* source, int32_t* width, int32_t* height) {
  // The sizes must be equal and positive and both images must exist. The size used is the smallest
  // of the display size and both image sizes.
  if (source->width != destination->width || source->height != destination->height || source->width <= 0 ||
      source->height <= 0 || !source->image || !destination->image)
    return false;
  *width = std::min({source->width, source->image->width, destination->image->width});
  *height = std::min({source->height, source->image->height, destination->image->height});
  return *width > 0 && *height > 0;
}

// The source's display rectangle as a packed block; false when it cannot be locked.
bool ReadSource(SpriteRecord* source, int32_t width, int32_t height, std::vector<uint32_t>* block) {
  // image.pitch counts pixels, so each row of the packed block starts width pixels after the last.
  // The source is unlocked on every path after a successful lock.
  LockedPixels image;
  if (!LockSpritePixels(source, &image)) return false;
  try {
    block->resize(size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    SpriteUnlockPixels(source);
    return false;
  }
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(block->data() + size_t(y) * width, image.pixels + size_t(y) * image.pitch, size_t(width) * 4);
  SpriteUnlockPixels(source);
  return true;
}

// Copies the packed block into the destination's rectangle. It is false only when the destination
// cannot be locked.
bool WriteDestination(SpriteRecord* destination, int32_t width, int32_t height, const uint32_t* block) {
  LockedPixels image;
  if (!LockSpritePixels(destination, &image)) return false;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(image.pixels + size_t(y) * image.pitch, block + size_t(y) * width, size_t(width) * 4);
  SpriteUnlockPixels(destination);
  return true;
}

}  // namespace

extern "C" {

TEVAPI int32_t TevBoxBlurFilter(SpriteRecord* destination, SpriteRecord* source, int32_t radiusX, int32_t radiusY,
                                int32_t passes) {
  if (!destination || !source) return SpriteInvalidHandle();
  int32_t w = 0, h = 0;
  // Bad arguments or sizes return 0, and a missing sprite returns SpriteInvalidHandle's value.
  if (radiusX < 0 || radiusY < 0 || passes < 0 || !FilterSize(destination, source, &w, &h)) return 0;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> work;
  if (!ReadSource(source, w, h, &pixels)) return 0;
  try {
    work.resize(pixels.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  bool blurred = false;
  {
    // Until this guard's scope ends, RenderLock is left while the blur runs. It is entered again
    // before the destination is locked.
    WorkThreadRenderRelease released;
    blurred = BoxBlurPixels(pixels.data(), work.data(), w, h, radiusX, radiusY, passes);
  }
  if (!blurred) return 0;
  // Once the blur has succeeded the result is 1, whatever the lock of the destination returns.
  WriteDestination(destination, w, h, pixels.data());
  return 1;
}

TEVAPI int32_t TevGaussianBlurFilter(SpriteRecord* destination, SpriteRecord* source, int32_t level) {
  if (!destination || !source) return SpriteInvalidHandle();
  int32_t w = 0, h = 0;
  if (!FilterSize(destination, source, &w, &h)) return 0;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> blurred;
  std::vector<uint32_t> scratch;
  if (!ReadSource(source, w, h, &pixels)) return 0;
  try {
    // Every buffer is allocated while RenderLock is still held, so the released section only
    // computes.
    blurred = pixels;
    scratch.resize(pixels.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  {
    WorkThreadRenderRelease released;
    // The pitch is w because the source block is packed.
    SeparableBlur16(blurred.data(), pixels.data(), w, h, w, level, scratch);
  }
  WriteDestination(destination, w, h, blurred.data());
  return 1;
}

TEVAPI int32_t TevMotionBlurFilter(SpriteRecord* destination, SpriteRecord* source, int32_t length, double angle,
                                   int32_t samples) {
  if (!destination || !source) return SpriteInvalidHandle();
  int32_t w = 0, h = 0;
  if (!FilterSize(destination, source, &w, &h)) return 0;
  const int64_t n = int64_t{length} * samples * 2;
  // Refuses a blur whose total samples over the rectangle exceed 2^32. For example, n = 2000 over
  // 1000x1000 pixels passes, and over 2000x2000 it is refused.
  if (n > 0 && n * w * h > MotionBlurSampleLimit) {
    LogError("TevMotionBlurFilter: %lld samples a pixel over %dx%d pixels refused (too long to compute)",
             static_cast<long long>(n), w, h);
    return 0;
  }
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> blurred;
  if (!ReadSource(source, w, h, &pixels)) return 0;
  try {
    blurred.resize(pixels.size());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  {
    WorkThreadRenderRelease released;
    MotionBlurPixels(blurred.data(), pixels.data(), w, h, length, angle, samples);
  }
  WriteDestination(destination, w, h, blurred.data());
  return 1;
}

TEVAPI int32_t TevAlphaCopyFilter(SpriteRecord* destination, SpriteRecord* source, int32_t level) {
  if (!destination || !source) return SpriteInvalidHandle();
  int32_t w = 0, h = 0;
  if (!FilterSize(destination, source, &w, &h)) return 0;
  const uint32_t c = source->color;
  const int64_t l = level;
  // Each tint factor is level times the source sprite's colour channel over 255. The alpha factor
  // ka only decides whether anything is drawn; alpha itself is kept from each pixel.
  const int64_t kb = l * (c & 0xFF) / 255;
  const int64_t kg = l * ((c >> 8) & 0xFF) / 255;
  const int64_t kr = l * ((c >> 16) & 0xFF) / 255;
  const int64_t ka = l * (c >> 24) / 255;
  std::vector<uint32_t> pixels;
  // A zero alpha tint or zero level writes a fully transparent rectangle without reading the
  // source.
  if (ka == 0 || l == 0) {
    try {
      pixels.assign(size_t(w) * size_t(h), 0u);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  } else {
    if (!ReadSource(source, w, h, &pixels)) {
      TevDebugPrintf(0, "", "sp_alpha_copy lock error");
      // A source that cannot be locked is only reported, and the result is still 1.
      return 1;
    }
    const int64_t factor[3] = {kb, kg, kr};
    for (uint32_t& p : pixels) {
      const uint32_t a = p >> 24;
      if (a == 0) {
        p = 0;
        continue;
      }
      uint32_t out = a << 24;
      for (int ch = 0; ch < 3; ++ch) {
        // Scales a channel by its factor over 256, rounded up. For example, 200 with factor 255
        // gives (51000+255)>>8 = 200.
        int64_t v = (int64_t((p >> (8 * ch)) & 0xFF) * factor[ch] + 255) >> 8;
        // A pixel that is not opaque is scaled by its alpha too. For example, 200 at alpha 128
        // becomes (25600+255)>>8 = 100.
        if (a != 255) v = (a * v + 255) >> 8;
        // A factor above 255, as from a level above 255, can push past 255, so each channel is
        // clamped.
        out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << (8 * ch);
      }
      p = out;
    }
  }
  if (!WriteDestination(destination, w, h, pixels.data())) TevDebugPrintf(0, "", "sp_alpha_copy lock error");
  return 1;
}

}  // extern "C"
