// The software renderer: the conformance suite on it as the exact reference,
// and what only it has: the SIMD blend rows against the plain ones, its work
// and effect buffers' limits, fx sprites without effect surfaces, JPEG
// saving, the present's stretch mode and creation failures.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "sys/thread.h"

namespace renderer_testing {

INSTANTIATE_TEST_SUITE_P(Software, RendererConformanceTest, ::testing::Values(SoftwareRenderer()), FactoryName);

}  // namespace renderer_testing

namespace {

using renderer_testing::Pixels;
using renderer_testing::RendererTest;

// The kernel levels this processor runs, from the plain form up.
std::vector<tev::SimdLevel> Levels() {
  std::vector<tev::SimdLevel> levels;
  for (tev::SimdLevel level :
       {tev::SimdLevel::Plain, tev::SimdLevel::Sse2, tev::SimdLevel::Avx2, tev::SimdLevel::Avx512})
    if (level <= tev::DetectSimdLevel()) levels.push_back(level);
  return levels;
}

// Distinct opaque pixels, one per position.
Pixels Numbered(int32_t width, int32_t height) {
  Pixels pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels.push_back(0xFF000000u | uint32_t(i + 1) * 0x010305u);
  return pixels;
}

// The conformance suite's blend cases at every kernel level the processor
// runs, the lower ones forced as on a processor without the higher ones.
TEST_F(RendererTest, EveryBlendFollowsItsFormulaAtEveryKernelLevel) {
  for (tev::SimdLevel level : Levels()) {
    tev::LimitPixelKernels(level);
    for (const renderer_testing::BlendCase& c : renderer_testing::BlendCases()) {
      // Wide enough for a whole step of every SIMD form: the case's pixel is
      // the fifth of sixteen.
      Pixels row(16, 0x00000000u);
      row[4] = c.source;
      tev::SpriteImage* image = MakeImage(16, 1, row);
      renderer_->FrameClear(c.destination);
      tev::SpriteDrawParams sprite = Sprite(image, 0, 0);
      sprite.color = c.colour;
      sprite.renderMode = c.mode;
      EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
      EXPECT_EQ(At(4, 0), c.expected) << std::hex << "mode " << c.mode << " source " << c.source << " colour "
                                      << c.colour << " level " << int(level);
      EXPECT_EQ(At(4, 1), c.destination);
    }
  }
  tev::ForcePlainPixelKernels(false);
}

using Row = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t);

// The SIMD forms of the three rows that this processor runs.
struct RowForms {
  const char* name;
  Row alpha;
  Row additive;
  Row multiply;
};

std::vector<RowForms> SimdRowForms() {
  std::vector<RowForms> forms;
#if TEV_HAVE_X86_SIMD
  const tev::SimdLevel detected = tev::DetectSimdLevel();
  if (detected >= tev::SimdLevel::Sse2)
    forms.push_back({"sse2", tev::sse2::BlendRowAlpha, tev::sse2::BlendRowAdditive, tev::sse2::BlendRowMultiply});
  if (detected >= tev::SimdLevel::Avx2)
    forms.push_back({"avx2", tev::avx2::BlendRowAlpha, tev::avx2::BlendRowAdditive, tev::avx2::BlendRowMultiply});
  if (detected >= tev::SimdLevel::Avx512)
    forms.push_back(
        {"avx512", tev::avx512::BlendRowAlpha, tev::avx512::BlendRowAdditive, tev::avx512::BlendRowMultiply});
#endif
  return forms;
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
  for (int32_t count : {1, 3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 31, 33, 64, 67}) {
    for (int round = 0; round < 20; ++round) {
      Pixels source(static_cast<size_t>(count)), destination(static_cast<size_t>(count));
      for (auto& pixel : source) pixel = word();
      for (auto& pixel : destination) pixel = word();
      // Every fourth round draws with colour 0xFFFFFFFF, which has its own steps.
      const uint32_t colour = round % 4 == 0 ? 0xFFFFFFFFu : word();
      for (const RowForms& form : SimdRowForms()) {
        for (auto [plain, simd] : {std::pair<Row, Row>{tev::plain::BlendRowAlpha, form.alpha},
                                   {tev::plain::BlendRowAdditive, form.additive},
                                   {tev::plain::BlendRowMultiply, form.multiply}}) {
          Pixels expected = destination, actual = destination;
          plain(expected.data(), source.data(), count, colour);
          simd(actual.data(), source.data(), count, colour);
          ASSERT_EQ(actual, expected) << form.name << ", " << count << " pixels, colour " << std::hex << colour;
        }
      }
    }
  }
}

// Every (source channel, source alpha, destination channel) triple, 256^3 of
// them, through every SIMD form of every row against the plain row, with
// colour 0xFFFFFFFF (which has its own steps) and with others. Each pixel
// carries three triples, one per colour channel; the destination's alpha runs
// through every value too (the additive and multiply blends weigh it).
TEST(DibBlitTest, SimdRowsEqualThePlainRowsOnEveryChannelTriple) {
  constexpr int32_t Triples = 256 * 256;        // for one source alpha
  constexpr int32_t Count = (Triples + 2) / 3;  // 21846 pixels: a partial step at the end of every form
  const uint32_t colours[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80FF8040u, 0xFE7F0102u, 0x01FFFFFFu, 0x00FFFFFFu};
  const std::vector<RowForms> forms = SimdRowForms();
  Pixels source(Count), destination(Count), expected(Count), actual(Count);
  for (uint32_t alpha = 0; alpha < 256; ++alpha) {
    for (int32_t i = 0; i < Count; ++i) {
      source[size_t(i)] = alpha << 24;
      destination[size_t(i)] = uint32_t(i & 0xFF) << 24;
    }
    for (int32_t triple = 0; triple < Triples; ++triple) {
      const int shift = 8 * (triple % 3);
      source[size_t(triple / 3)] |= uint32_t(triple >> 8) << shift;
      destination[size_t(triple / 3)] |= uint32_t(triple & 0xFF) << shift;
    }
    for (uint32_t colour : colours) {
      for (int kind = 0; kind < 3; ++kind) {
        const Row plain = kind == 0   ? tev::plain::BlendRowAlpha
                          : kind == 1 ? tev::plain::BlendRowAdditive
                                      : tev::plain::BlendRowMultiply;
        expected = destination;
        plain(expected.data(), source.data(), Count, colour);
        for (const RowForms& form : forms) {
          const Row simd = kind == 0 ? form.alpha : kind == 1 ? form.additive : form.multiply;
          actual = destination;
          simd(actual.data(), source.data(), Count, colour);
          if (actual == expected) continue;
          const size_t at = size_t(std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin());
          FAIL() << form.name << (kind == 0 ? " alpha" : kind == 1 ? " additive" : " multiply") << std::hex
                 << ", colour " << colour << ": source " << source[at] << " over " << destination[at] << " gives "
                 << actual[at] << ", the plain row " << expected[at];
        }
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

std::string TempFolder() {
  char pattern[] = "/tmp/tev_jpeg_XXXXXX";
  const char* folder = mkdtemp(pattern);
  return folder ? folder : "/tmp";
}

TEST_F(RendererTest, SavesImagesAsJpegAndLogsAFailedSave) {
  tev::SpriteImage* image = MakeFilled(8, 4, 0xFF3366CCu);
  const std::string folder = TempFolder();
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
  std::remove(folder.c_str());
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
  CreateRenderer(64, 48, nullptr);
  EXPECT_NE(renderer_->effectBuffer.pixels, nullptr);
  EXPECT_NE(renderer_->effectSurfaces[0].pixels, nullptr);
  EXPECT_EQ(renderer_->effectSurfaces[1].width, 64);
  EXPECT_EQ(renderer_->displayModeSet.load(), 0);
  EXPECT_EQ(renderer_->SetDisplayMode(640, 480, true), 0);  // no window, no mode
  EXPECT_EQ(renderer_->OnActivate(), 0);
}

}  // namespace
