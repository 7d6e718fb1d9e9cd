// The same scenes drawn by both renderers, compared colour channel by colour
// channel (alpha is not compared): the software renderer is the reference.
// Unscaled, unrotated draws and cross-fades must agree within 4 per channel;
// scaled, rotated and waved pictures within a PSNR of 30 dB, leaving out a
// one-pixel band along each sprite's edges, where the two renderers cover
// pixels by different rules (whole-pixel squares against exact quads).
//
// The pictures are image-like: smooth gradients, figures with soft alpha
// edges, channels up to 200 and a background up to 120. The software blends
// truncate at every step (an opaque draw over black loses up to 3, an
// additive one 2 more), so brighter scenes would part by more than 4 where
// the GPU blends exactly.
//
// Where the two renderers combine pixels by different rules on purpose, the
// comparison says so: a multiply ignores the source alpha on the GPU (as a
// Direct3D blend does), so it is compared on an opaque figure; a cross-fade
// of soft-edged figures mixes their colours by the disappearing alpha on the
// GPU and by the transition's weight in software, so it is compared by PSNR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "gl/gpu_factory.h"

namespace {

using Pixels = std::vector<uint32_t>;
constexpr int32_t Width = 160;
constexpr int32_t Height = 120;

// A gradient picture of width x height with a soft-edged alpha margin (or
// opaque), channels up to top.
Pixels Gradient(int32_t width, int32_t height, uint32_t seed, bool softEdge, uint32_t top = 200) {
  Pixels pixels(size_t(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t r = uint32_t(x) * top / uint32_t(width), g = uint32_t(y) * top / uint32_t(height);
      const uint32_t b = (seed * 37 % 100 + uint32_t(x + y) * 100 / uint32_t(width + height)) * top / 200;
      const int32_t edge = std::min({x, y, width - 1 - x, height - 1 - y});
      const uint32_t alpha = !softEdge || edge >= 4 ? 255u : uint32_t(edge * 60);
      pixels[size_t(y) * width + x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  return pixels;
}

// One renderer with its images.
struct Side {
  tev::RenderDevice* renderer = nullptr;
  std::vector<tev::SpriteImage*> images;
  renderer_testing::RenderDeviceFactory factory;

  tev::SpriteImage* Image(int32_t width, int32_t height, const Pixels& pixels) {
    tev::SpriteImage* image = renderer->ImageCreate(width, height);
    int32_t pitch = 0;
    uint32_t* out = renderer->LockPixels(image, &pitch);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) out[size_t(y) * pitch + x] = pixels[size_t(y) * width + x];
    renderer->UnlockPixels(image);
    images.push_back(image);
    return image;
  }
  Pixels Picture() {
    renderer->FrameEnd();
    Pixels pixels(size_t(Width) * Height);
    EXPECT_EQ(renderer->CaptureBackBuffer(pixels.data(), Width, Height), 1);
    EXPECT_GE(renderer->FrameBegin(), 0);
    return pixels;
  }
};

// What a scene draws, given the side's images (background, then the sprites).
struct Draw {
  int image;  // index into the scene's pictures
  tev::SpriteDrawParams params;
};

class RendererComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
    ASSERT_NE(tev::SystemCreate(), nullptr);
    tev::RendererCreateParams params{};
    params.clientWidth = params.virtualWidth = Width;
    params.clientHeight = params.virtualHeight = Height;
    params.rendererBits = tev::RendererBitShaderEffects;
    params.spriteFilter = 1;  // point sampling, as the software renderer samples
    software_.factory = renderer_testing::SoftwareRenderer();
    gpu_.factory = gl_testing::GpuRenderer();
    for (Side* side : {&software_, &gpu_}) {
      side->renderer = side->factory.create(params);
      ASSERT_NE(side->renderer, nullptr) << side->factory.name;
      ASSERT_TRUE(side->renderer->ImageStoreCreate(32));
      ASSERT_GE(side->renderer->FrameBegin(), 0);
    }
    pictures_ = {
        {Width, Height, Gradient(Width, Height, 1, false, 120)},  // 0 background
        {40, 60, Gradient(40, 60, 2, true)},                      // 1 a figure
        {60, 80, Gradient(60, 80, 3, true)},                      // 2 a figure of an even diagonal (100)
        {64, 16, Gradient(64, 16, 4, false)},                     // 3 a strip of four 16 x 16 cells
        {40, 60, Gradient(40, 60, 5, true)},                      // 4 a second figure of the first's size
        {40, 60, Gradient(40, 60, 6, false)},                     // 5 an opaque figure
        {40, 60, Gradient(40, 60, 7, false)},                     // 6 a second opaque figure
    };
    for (Side* side : {&software_, &gpu_})
      for (const Picture& picture : pictures_) side->Image(picture.width, picture.height, picture.pixels);
  }

  void TearDown() override {
    if (!tev::g_system) return;  // skipped
    for (Side* side : {&software_, &gpu_}) {
      if (!side->renderer) continue;
      side->renderer->FrameEnd();
      for (tev::SpriteImage* image : side->images) {
        side->renderer->ImageRelease(image->slot);
        TevMemoryFree(image);
      }
      side->renderer->ImageStoreRelease();
      side->factory.destroy(side->renderer);
    }
    EXPECT_EQ(TevGetAllocCount(), 0);
    tev::SystemDestroy();
  }

  static tev::SpriteDrawParams Placed(const tev::SpriteImage* image, float x, float y) {
    tev::SpriteDrawParams params{};
    params.x = x;
    params.y = y;
    params.scaleX = params.scaleY = 1.0f;
    params.srcRight = image->width;
    params.srcBottom = image->height;
    params.color = 0xFFFFFFFFu;
    params.renderMode = 1;
    return params;
  }

  // The background, then the draws, on one side; its picture.
  Pixels Scene(Side& side, const std::vector<Draw>& draws, const std::function<void(Side&)>& more = {}) {
    side.renderer->FrameClear(0xFF000000u);
    tev::SpriteDrawParams background = Placed(side.images[0], 0, 0);
    background.image = side.images[0];
    side.renderer->DrawSprite(background);
    for (const Draw& draw : draws) {
      tev::SpriteDrawParams params = draw.params;
      params.image = side.images[size_t(draw.image)];
      side.renderer->DrawSprite(params);
    }
    if (more) more(side);
    return side.Picture();
  }

  // The pixels where either renderer covers a sprite's edge: drawn once
  // more as opaque white on black, a pixel whose 3 x 3 neighbourhood is
  // partly covered in either picture.
  std::vector<bool> EdgeBand(const std::vector<Draw>& draws) {
    std::vector<bool> band(size_t(Width) * Height, false);
    for (Side* side : {&software_, &gpu_}) {
      side->renderer->FrameClear(0xFF000000u);
      for (const Draw& draw : draws) {
        const Picture& picture = pictures_[size_t(draw.image)];
        tev::SpriteImage* white =
            side->Image(picture.width, picture.height, Pixels(size_t(picture.width) * picture.height, 0xFFFFFFFFu));
        tev::SpriteDrawParams params = draw.params;
        params.image = white;
        params.color = 0xFFFFFFFFu;
        params.renderMode = 1;
        side->renderer->DrawSprite(params);
      }
      const Pixels mask = side->Picture();
      for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
          bool covered = false;
          bool open = false;
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) {
              const int32_t nx = std::clamp(x + dx, 0, Width - 1), ny = std::clamp(y + dy, 0, Height - 1);
              ((mask[size_t(ny) * Width + nx] & 0xFF) > 0x80 ? covered : open) = true;
            }
          if (covered && open) band[size_t(y) * Width + x] = true;
        }
    }
    return band;
  }

  static std::string Hex(uint32_t pixel) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", pixel);
    return text;
  }

  static ::testing::AssertionResult WithinFour(const Pixels& gpu, const Pixels& software) {
    for (size_t i = 0; i < gpu.size(); ++i)
      for (int shift = 0; shift < 24; shift += 8) {
        const int difference = int(gpu[i] >> shift & 0xFF) - int(software[i] >> shift & 0xFF);
        if (difference > 4 || difference < -4)
          return ::testing::AssertionFailure() << "pixel (" << i % Width << ", " << i / Width << ") is " << Hex(gpu[i])
                                               << " on the GPU, " << Hex(software[i]) << " in software";
      }
    return ::testing::AssertionSuccess();
  }

  static ::testing::AssertionResult PsnrAtLeast30(const Pixels& gpu, const Pixels& software,
                                                  const std::vector<bool>& leftOut) {
    double squares = 0;
    size_t count = 0;
    for (size_t i = 0; i < gpu.size(); ++i) {
      if (!leftOut.empty() && leftOut[i]) continue;
      for (int shift = 0; shift < 24; shift += 8) {
        const double difference = double(gpu[i] >> shift & 0xFF) - double(software[i] >> shift & 0xFF);
        squares += difference * difference;
      }
      count += 3;
    }
    if (squares == 0) return ::testing::AssertionSuccess();
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squares / double(count)));
    if (psnr >= 30.0) return ::testing::AssertionSuccess() << psnr << " dB";
    return ::testing::AssertionFailure() << "PSNR " << psnr << " dB, below 30 dB";
  }

  void ComparePlain(const std::vector<Draw>& draws, const char* what) {
    EXPECT_TRUE(WithinFour(Scene(gpu_, draws), Scene(software_, draws))) << what;
  }
  void CompareResampled(const std::vector<Draw>& draws, const char* what) {
    const Pixels gpu = Scene(gpu_, draws);
    const Pixels software = Scene(software_, draws);
    EXPECT_TRUE(PsnrAtLeast30(gpu, software, EdgeBand(draws))) << what;
  }

  struct Picture {
    int32_t width;
    int32_t height;
    Pixels pixels;
  };
  std::vector<Picture> pictures_;
  Side software_;
  Side gpu_;
};

TEST_F(RendererComparisonTest, BlendModesOneToThree) {
  for (int32_t mode : {1, 2, 3})
    for (int figure : {1, 5}) {
      if (mode == 3 && figure == 1) continue;  // the GPU's multiply ignores alpha
      tev::SpriteDrawParams params = Placed(gpu_.images[size_t(figure)], 30, 20);
      params.renderMode = mode;
      ComparePlain({{figure, params}}, ("mode " + std::to_string(mode) + " figure " + std::to_string(figure)).c_str());
    }
}

TEST_F(RendererComparisonTest, TranslucentAndColouredSprites) {
  for (uint32_t colour : {0x80FFFFFFu, 0xFF80C0FFu, 0xC0FF8040u, 0x20FFFFFFu}) {
    tev::SpriteDrawParams params = Placed(gpu_.images[1], 50, 30);
    params.color = colour;
    ComparePlain({{1, params}}, ("colour " + std::to_string(colour)).c_str());
  }
}

TEST_F(RendererComparisonTest, CellsOfAStripAndSpritesHalfOffScreen) {
  for (int cell = 0; cell < 4; ++cell) {
    tev::SpriteDrawParams params = Placed(gpu_.images[3], 20 + 20 * cell, 50);
    params.srcLeft = 16 * cell;
    params.srcRight = 16 * cell + 16;
    ComparePlain({{3, params}}, "cell");
  }
  ComparePlain({{1, Placed(gpu_.images[1], -20, -30)},
                {1, Placed(gpu_.images[1], Width - 20, 10)},
                {2, Placed(gpu_.images[2], 30, Height - 40)}},
               "half off screen");
}

TEST_F(RendererComparisonTest, RotationsAboutZ) {
  for (float turn : {32.0f, 128.0f, 200.0f, 384.0f}) {
    tev::SpriteDrawParams params = Placed(gpu_.images[2], 50, 20);
    params.rotateZ = turn;
    CompareResampled({{2, params}}, ("rotation " + std::to_string(turn)).c_str());
  }
}

TEST_F(RendererComparisonTest, Scales) {
  for (auto [scaleX, scaleY] : {std::pair{0.5f, 0.5f}, {1.5f, 1.5f}, {2.0f, 1.0f}, {1.0f, 0.75f}}) {
    tev::SpriteDrawParams params = Placed(gpu_.images[2], 50, 20);
    params.scaleX = scaleX;
    params.scaleY = scaleY;
    CompareResampled({{2, params}}, ("scale " + std::to_string(scaleX) + " x " + std::to_string(scaleY)).c_str());
  }
}

// A source rectangle wider and taller than the figure: both renderers scale
// and turn the whole rectangle about its centre. The figure's border is
// transparent, so the GPU's repeated edge texels draw nothing either.
TEST_F(RendererComparisonTest, ScaledAndTurnedRectanglesLargerThanTheirImage) {
  struct Case {
    float scale;
    float rotation;
  };
  for (const Case& c : {Case{1.5f, 0.0f}, Case{1.0f, 200.0f}, Case{0.75f, 64.0f}}) {
    tev::SpriteDrawParams params = Placed(gpu_.images[2], 30, 10);
    params.srcRight = 100;
    params.srcBottom = 90;
    params.scaleX = params.scaleY = c.scale;
    params.rotateZ = c.rotation;
    CompareResampled({{2, params}},
                     ("scale " + std::to_string(c.scale) + " rotation " + std::to_string(c.rotation)).c_str());
  }
}

TEST_F(RendererComparisonTest, CrossFadesAtSeveralWeights) {
  for (auto [first, second] : {std::pair{5, 6}, std::pair{1, 4}})
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
      // The appearing sprite takes trunc(255 t) of the alpha and the
      // disappearing one the rest, both at one place.
      const uint32_t appearingAlpha = uint32_t(255.0f * t);
      auto fade = [&](Side& side) {
        tev::SpriteDrawParams appearing = Placed(side.images[size_t(first)], 60, 30);
        appearing.image = side.images[size_t(first)];
        appearing.color = appearingAlpha << 24 | 0xFFFFFFu;
        tev::SpriteDrawParams disappearing = Placed(side.images[size_t(second)], 60, 30);
        disappearing.image = side.images[size_t(second)];
        disappearing.color = (255 - appearingAlpha) << 24 | 0xFFFFFFu;
        EXPECT_EQ(side.renderer->DrawTransition({appearing, disappearing, t}), 1);
      };
      const Pixels gpu = Scene(gpu_, {}, fade);
      const Pixels software = Scene(software_, {}, fade);
      if (first == 5) {
        EXPECT_TRUE(WithinFour(gpu, software)) << "opaque figures, weight " << t;
      } else {
        EXPECT_TRUE(PsnrAtLeast30(gpu, software, {})) << "soft-edged figures, weight " << t;
      }
    }
}

TEST_F(RendererComparisonTest, TheWholeScreenWave) {
  for (const tev::RasterValues& wave : {tev::RasterValues{0.1f, 0.2f, 0.0f}, tev::RasterValues{0.6f, 0.0f, 0.3f},
                                        tev::RasterValues{0.35f, 0.15f, 0.1f}}) {
    auto waved = [&](Side& side) { side.renderer->DrawScreenFx(tev::FxEffectIdRaster, &wave); };
    const std::vector<Draw> figure{{1, Placed(gpu_.images[1], 60, 30)}};
    EXPECT_TRUE(PsnrAtLeast30(Scene(gpu_, figure, waved), Scene(software_, figure, waved), {}))
        << "wave " << wave.phase;
  }
}

TEST_F(RendererComparisonTest, AWavedSprite) {
  const tev::RasterValues wave{0.4f, 0.2f, 0.2f};
  const tev::FxEvaluation fx{tev::FxEffectIdRaster, &wave};
  tev::SpriteDrawParams params = Placed(gpu_.images[1], 60, 30);
  params.fx = &fx;
  params.color = 0xE0FFFFFFu;
  const std::vector<Draw> draws{{1, params}};
  EXPECT_TRUE(PsnrAtLeast30(Scene(gpu_, draws), Scene(software_, draws), {}));
}

}  // namespace
