// Renderer conformance: the pixel tests every renderer passes, written
// against the RenderDevice interface alone and run for each render-device
// factory. The software renderer is the reference and gives every pixel
// exactly; another renderer states its tolerances: the largest difference per
// colour channel for unscaled, unrotated draws and cross-fades, and the
// lowest peak signal-to-noise ratio of the colour channels for scaled,
// rotated and waved pictures (alpha is then not compared).
//
// A test program runs the suite for a renderer by compiling
// renderer_conformance.cpp and instantiating it with that renderer's factory:
//   INSTANTIATE_TEST_SUITE_P(Software, RendererConformanceTest,
//                            ::testing::Values(SoftwareRenderer()), FactoryName);
// The engine's other parts are not brought up: no window (so nothing is
// presented), no tasks, no files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/render/render_device.h"
#include "media/render/plain_sprite_draw.h"

namespace renderer_testing {

struct RenderDeviceFactory {
  const char* name;
  tev::RenderDevice* (*create)(const tev::RendererCreateParams& params);
  void (*destroy)(tev::RenderDevice* renderer);
  // The largest difference allowed per colour channel in plain draws; 0 asks
  // for the exact pixel, alpha included.
  int32_t tolerance;
  // The lowest PSNR (dB) allowed for a resampled picture; 0 asks for the
  // exact picture, alpha included.
  double resampledPsnr;
  // The renderer draws by the software renderer's own rules where the two
  // renderers differ on purpose: blend modes 0 and 4 to 10 and translucent
  // multiplies as alpha blending, the resampler's whole-pixel placement,
  // nothing for negative or tiny scales, cross-fades composed into one
  // centred picture (refused for unequal heights), captures into any
  // destination. The GPU renderer draws these as a Direct3D device does.
  bool softwareRules;
  // Why the renderer cannot be made on this machine at all (null when it
  // can); the suite is then skipped with that message.
  const char* (*unavailable)() = nullptr;
};

// One pixel drawn by a sprite onto a cleared surface and the pixel each
// blend formula makes of it.
struct BlendCase {
  int32_t mode;  // render mode
  uint32_t source, colour, destination, expected;
  int only = 0;  // 1: the software renderer's rules only, 2: the GPU's only
};

// The blend cases of the suite, also run by the software renderer's own
// tests at each of its kernel levels (those with only 2 left out there).
const std::vector<BlendCase>& BlendCases();

inline RenderDeviceFactory SoftwareRenderer() {
  return {"Software", tev::DibRendererCreate, tev::DibRendererDestroy, 0, 0.0, true};
}

inline std::string FactoryName(const ::testing::TestParamInfo<RenderDeviceFactory>& info) { return info.param.name; }
inline void PrintTo(const RenderDeviceFactory& factory, std::ostream* out) { *out << factory.name; }

// The engine state and a renderer of a small virtual size made by the
// factory (no window), its image store, and helpers that make images,
// describe sprite draws and read the picture, all through RenderDevice.
class RendererConformanceTest : public ::testing::TestWithParam<RenderDeviceFactory> {
 protected:
  using Pixels = std::vector<uint32_t>;
  static constexpr int32_t Width = 16;
  static constexpr int32_t Height = 12;

  void SetUp() override {
    if (GetParam().unavailable)
      if (const char* why = GetParam().unavailable()) GTEST_SKIP() << why;
    ASSERT_NE(tev::SystemCreate(), nullptr);
    tev::RendererCreateParams params{};
    params.clientWidth = Width;
    params.clientHeight = Height;
    params.virtualWidth = Width;
    params.virtualHeight = Height;
    renderer_ = GetParam().create(params);
    ASSERT_NE(renderer_, nullptr) << GetParam().name;
    (renderer_->IsGpu() ? tev::g_system->direct3dRenderer : tev::g_system->dibRenderer) = renderer_;
    ASSERT_TRUE(renderer_->ImageStoreCreate(64));
    ASSERT_GE(renderer_->FrameBegin(), 0);
  }

  void TearDown() override {
    if (!tev::g_system) return;  // skipped
    if (renderer_) {
      renderer_->FrameEnd();
      for (tev::SpriteImage* image : images_) {
        renderer_->ImageRelease(image->slot);
        TevMemoryFree(image);
      }
      images_.clear();
      renderer_->ImageStoreRelease();
      tev::g_system->direct3dRenderer = nullptr;
      tev::g_system->dibRenderer = nullptr;
      GetParam().destroy(renderer_);
      renderer_ = nullptr;
    }
    EXPECT_EQ(TevGetAllocCount(), 0) << "every counted block is freed";
    tev::SystemDestroy();
  }

  // An image of width x height holding pixels (row by row).
  tev::SpriteImage* MakeImage(int32_t width, int32_t height, const Pixels& pixels) {
    tev::SpriteImage* image = renderer_->ImageCreate(width, height);
    EXPECT_NE(image, nullptr);
    if (!image) return nullptr;
    int32_t pitch = 0;
    uint32_t* out = renderer_->LockPixels(image, &pitch);
    EXPECT_NE(out, nullptr);
    EXPECT_GE(pitch, width);
    if (out) {
      for (size_t i = 0; i < pixels.size() && i < size_t(width) * height; ++i)
        out[(i / size_t(width)) * size_t(pitch) + i % size_t(width)] = pixels[i];
      renderer_->UnlockPixels(image);
    }
    images_.push_back(image);
    return image;
  }
  tev::SpriteImage* MakeFilled(int32_t width, int32_t height, uint32_t pixel) {
    return MakeImage(width, height, Pixels(size_t(width) * height, pixel));
  }

  // A plain draw of the whole image at (x, y).
  static tev::SpriteDrawParams Sprite(tev::SpriteImage* image, float x, float y) {
    return PlainSpriteDraw(image, x, y);
  }

  // The picture drawn so far, read through a capture (the scene is closed
  // for it and opened again).
  Pixels Picture() {
    Pixels pixels(size_t(Width) * Height, 0);
    renderer_->FrameEnd();
    EXPECT_EQ(renderer_->CaptureBackBuffer(pixels.data(), Width, Height), 1);
    EXPECT_GE(renderer_->FrameBegin(), 0);
    return pixels;
  }
  uint32_t At(int32_t x, int32_t y) { return Picture()[size_t(y) * Width + size_t(x)]; }

  // Whether a pixel, or a whole picture, is what was expected within the
  // renderer's tolerance.
  ::testing::AssertionResult Matches(uint32_t actual, uint32_t expected) const {
    if (PixelMatches(actual, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected << Within();
  }
  ::testing::AssertionResult Matches(const Pixels& actual, const Pixels& expected) const {
    if (actual.size() != expected.size())
      return ::testing::AssertionFailure() << actual.size() << " pixels, not " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
      if (!PixelMatches(actual[i], expected[i]))
        return ::testing::AssertionFailure() << "pixel (" << i % Width << ", " << i / Width << ") is 0x" << std::hex
                                             << actual[i] << ", not 0x" << expected[i] << Within();
    }
    return ::testing::AssertionSuccess();
  }

  // Whether a scaled, rotated or waved picture is what was expected within
  // the renderer's PSNR.
  ::testing::AssertionResult MatchesResampled(const Pixels& actual, const Pixels& expected) const {
    const double least = GetParam().resampledPsnr;
    if (least == 0 || actual.size() != expected.size()) return Matches(actual, expected);
    double squares = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
      for (int shift = 0; shift < 24; shift += 8) {
        const double difference = double(actual[i] >> shift & 0xFF) - double(expected[i] >> shift & 0xFF);
        squares += difference * difference;
      }
    }
    if (squares == 0) return ::testing::AssertionSuccess();
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squares / double(actual.size() * 3)));
    if (psnr >= least) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "PSNR " << psnr << " dB, below " << least << " dB";
  }

  bool SoftwareRules() const { return GetParam().softwareRules; }

  tev::RenderDevice* renderer_ = nullptr;
  std::vector<tev::SpriteImage*> images_;  // released before the renderer goes

 private:
  bool PixelMatches(uint32_t actual, uint32_t expected) const {
    const int32_t tolerance = GetParam().tolerance;
    if (tolerance == 0) return actual == expected;
    for (int shift = 0; shift < 24; shift += 8) {
      const int32_t a = int32_t(actual >> shift & 0xFF);
      const int32_t e = int32_t(expected >> shift & 0xFF);
      if (a - e > tolerance || e - a > tolerance) return false;
    }
    return true;
  }
  std::string Within() const {
    const int32_t tolerance = GetParam().tolerance;
    return tolerance ? " (within " + std::to_string(tolerance) + " per colour channel)" : std::string();
  }
};

}  // namespace renderer_testing
