// The software renderer: the conformance suite on it as the exact reference,
// and what only it has: the SIMD blend rows against the plain ones, its work
// and effect buffers' limits, fx sprites without effect surfaces, JPEG
// saving, the present's stretch mode and creation failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "media/image/image_codec.h"
#include "media/pixels/simd_level.h"
#include "media/render/dib_blit.h"
#include "media/render/renderer_conformance.h"
#include "media/render/renderer_fixture.h"
#include "support/capture.h"
#include "support/files.h"
#include "sys/thread.h"

namespace renderer_testing {

INSTANTIATE_TEST_SUITE_P(Software, RendererConformanceTest, ::testing::Values(SoftwareRenderer()), FactoryName);

}  // namespace renderer_testing

namespace {

using renderer_testing::Pixels;
using renderer_testing::RendererTest;

// Distinct opaque pixels, one per position.
Pixels Numbered(int32_t width, int32_t height) {
  Pixels pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels.push_back(0xFF000000u | uint32_t(i + 1) * 0x010305u);
  return pixels;
}

TEST(DibBlitTest, SimdRowsEqualThePlainRows) {
  std::mt19937 random(7);
  auto word = [&] {
    // Alphas of 0 and 255 turn up often, as in real images.
    uint32_t value = random();
    switch (value & 7) {
      case 0: return value & 0x00FFFFFFu;
      case 1: return value | 0xFF000000u;
      default: return value;
    }
  };
  for (int32_t count : {1, 3, 4, 5, 7, 8, 9, 13, 16, 64, 67}) {
    for (int round = 0; round < 20; ++round) {
      Pixels source(static_cast<size_t>(count)), destination(static_cast<size_t>(count));
      for (auto& pixel : source) pixel = word();
      for (auto& pixel : destination) pixel = word();
      const uint32_t colour = word();
      using Row = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t);
      std::vector<std::pair<Row, Row>> forms;
#if TEV_HAVE_X86_SIMD
      forms.insert(forms.end(), {{tev::plain::BlendRowAlpha, tev::sse2::BlendRowAlpha},
                                 {tev::plain::BlendRowAdditive, tev::sse2::BlendRowAdditive},
                                 {tev::plain::BlendRowMultiply, tev::sse2::BlendRowMultiply}});
      if (tev::DetectSimdLevel() >= tev::SimdLevel::Avx2)
        forms.insert(forms.end(), {{tev::plain::BlendRowAlpha, tev::avx2::BlendRowAlpha},
                                   {tev::plain::BlendRowAdditive, tev::avx2::BlendRowAdditive},
                                   {tev::plain::BlendRowMultiply, tev::avx2::BlendRowMultiply}});
#endif
      for (const auto& [plain, simd] : forms) {
        Pixels expected = destination, actual = destination;
        plain(expected.data(), source.data(), count, colour);
        simd(actual.data(), source.data(), count, colour);
        ASSERT_EQ(actual, expected) << count << " pixels, colour " << std::hex << colour;
      }
    }
  }
}

TEST_F(RendererTest, ImagesLargerThanTheWorkBufferAreCutNotOverrun) {
  // Wider and taller than a 4096 x 4096 half of the work buffer, turned and
  // scaled: the resampler reads only the top-left 4096 x 4096 pixels.
  for (auto [width, height] : {std::pair{4200, 3}, {3, 4200}}) {
    tev::SpriteImage* image = MakeFilled(width, height, 0xFFFFFFFFu);
    for (float scale : {1.0f, 3.0f, 0.001f}) {
      renderer_->FrameClear(0xFF000000u);
      tev::SpriteDrawParams sprite = Sprite(image, -2000, -2000);
      sprite.rotateZ = 64;
      sprite.scaleX = scale;
      sprite.scaleY = scale;
      EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    }
  }
}

TEST_F(RendererTest, WithoutEffectSurfacesAnFxSpriteIsDrawnPlainly) {
  tev::SpriteImage* image = MakeImage(4, 3, Numbered(4, 3));
  renderer_->FrameClear(0xFF405060u);
  renderer_->DrawSprite(Sprite(image, 1, 1));
  const Pixels plain = BackBuffer();

  tev::PixelBufferRelease(&renderer_->effectSurfaces[1]);
  const tev::RasterValues wave{0.5f, 1.0f, 1.0f};
  const tev::FxEvaluation fx{tev::FxEffectIdRaster, &wave};
  tev::SpriteDrawParams sprite = Sprite(image, 1, 1);
  sprite.fx = &fx;
  renderer_->FrameClear(0xFF405060u);
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  EXPECT_EQ(BackBuffer(), plain);  // not a cleared back buffer
}

tev::TransitionDrawParams CrossFade(const tev::SpriteDrawParams& appearing, const tev::SpriteDrawParams& disappearing,
                                    float progress) {
  return {appearing, disappearing, progress};
}

TEST_F(RendererTest, CrossFadeCompositesWiderThanTheEffectBufferAreCut) {
  tev::SpriteImage* a = MakeFilled(4100, 2, 0xFFFF0000u);
  tev::SpriteImage* b = MakeFilled(4200, 2, 0xFF0000FFu);
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(Sprite(a, -100, 0), Sprite(b, 0, 0), 0.5f)), 1);
  EXPECT_NE(At(0, 0), 0xFF000000u);
  // Without the effect buffer a cross-fade of two images draws nothing.
  tev::PixelBufferRelease(&renderer_->effectBuffer);
  renderer_->FrameClear(0xFF000000u);
  EXPECT_EQ(renderer_->DrawTransition(CrossFade(Sprite(a, 0, 0), Sprite(b, 0, 0), 0.5f)), 1);
  EXPECT_EQ(At(0, 0), 0xFF000000u);
}

TEST_F(RendererTest, SavesImagesAsJpegAndLogsAFailedSave) {
  tev::SpriteImage* image = MakeFilled(8, 4, 0xFF3366CCu);
  const testing_support::TempFolder temporary("tev_jpeg");
  const std::string folder = temporary.string();
  const std::string path = folder + "/shot.jpg";
  EXPECT_EQ(renderer_->SaveJpeg(image, path.c_str()), 1);
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tev::PixelBuffer decoded;
  ASSERT_TRUE(tev::DecodeJpeg(file, &decoded));
  EXPECT_EQ(decoded.width, 8);
  EXPECT_EQ(decoded.height, 4);
  const uint32_t pixel = decoded.pixels[0];
  EXPECT_NEAR(double((pixel >> 16) & 0xFF), 0x33, 4);
  EXPECT_NEAR(double((pixel >> 8) & 0xFF), 0x66, 4);
  EXPECT_NEAR(double(pixel & 0xFF), 0xCC, 4);
  tev::PixelBufferRelease(&decoded);
  std::remove(path.c_str());

  // A folder that does not exist: still 1, but the log says so and no file appears.
  testing_support::DebugOutputCapture capture;
  const std::string missing = folder + "/no/such/folder/shot.jpg";
  EXPECT_EQ(renderer_->SaveJpeg(image, missing.c_str()), 1);
  EXPECT_NE(capture.text().find("SaveJpeg: " + missing + " not written"), std::string::npos) << capture.text();
  EXPECT_FALSE(std::ifstream(missing).good());
  EXPECT_EQ(renderer_->SaveJpeg(nullptr, path.c_str()), 1);
}

TEST_F(RendererTest, PresentChoosesTheStretchModeBySize) {
  struct Case {
    TevRect destination;
    int32_t stretchUp, stretchDown, before, expected;
  };
  const Case cases[] = {
      {{0, 0, Width, Height}, 1, 1, 2, 2},         // the same size keeps the mode
      {{5, 5, 5 + Width, 5 + Height}, 2, 2, 1, 1},
      {{0, 0, Width * 2, Height * 2}, 2, 1, 1, 2},  // larger: halftone with stretchUp 2
      {{0, 0, Width * 2, Height * 2}, 1, 2, 2, 1},
      {{0, 0, Width / 2, Height / 2}, 1, 2, 1, 2},  // smaller: stretchDown decides
      {{0, 0, Width / 2, Height / 2}, 2, 1, 2, 1},
      {{0, 0, Width + 1, Height - 1}, 2, 2, 1, 1},  // width plus height equal
  };
  for (const Case& c : cases) {
    renderer_->surface.stretchUp = c.stretchUp;
    renderer_->surface.stretchDown = c.stretchDown;
    renderer_->surface.stretchMode = c.before;
    // Without a window the present itself fails.
    EXPECT_EQ(renderer_->Present(&c.destination), tev::PresentResult::Failed);
    EXPECT_EQ(renderer_->surface.stretchMode, c.expected) << c.destination.right << "x" << c.destination.bottom;
  }
}

TEST_F(RendererTest, CreationRefusesAZeroVirtualSizeAndUndoesAFailedSurface) {
  testing_support::DebugOutputCapture capture;
  tev::RendererCreateParams params{};
  params.clientWidth = 64;
  params.clientHeight = 48;
  params.virtualWidth = 0;
  params.virtualHeight = 48;
  EXPECT_EQ(tev::DibRenderer::Create(params), nullptr);
  EXPECT_NE(capture.text().find("virtual size 0x48 refused"), std::string::npos);
  // The watchdog thread cannot start: everything made before it goes again.
  DestroyRenderer();
  const int32_t blocks = TevGetAllocCount();
  params.virtualWidth = 64;
  sys::Thread::failNextStarts(1);
  EXPECT_EQ(tev::DibRenderer::Create(params), nullptr);
  EXPECT_EQ(TevGetAllocCount(), blocks);
  // Without failures the surfaces all exist, and the watchdog is idle.
  CreateRenderer(64, 48);
  EXPECT_NE(renderer_->effectBuffer.pixels, nullptr);
  EXPECT_NE(renderer_->effectSurfaces[0].pixels, nullptr);
  EXPECT_EQ(renderer_->effectSurfaces[1].width, 64);
  EXPECT_EQ(renderer_->displayModeSet.load(), 0);
  EXPECT_EQ(renderer_->SetDisplayMode(640, 480, true), 0);  // no window, no mode
  EXPECT_EQ(renderer_->OnActivate(), 0);
}

}  // namespace
