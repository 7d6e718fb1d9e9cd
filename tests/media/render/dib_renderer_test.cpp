// The software renderer: the conformance suite on it as the exact reference,
// and what only it has: the SIMD blend rows against the plain ones, its work
// and effect buffers' limits, fx sprites without effect surfaces, JPEG
// saving, the present's stretch mode and creation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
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
      if (c.only == 2) continue;  // the GPU renderer's rules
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
      // The destination row starts 0 to 15 pixels past a 64-byte boundary
      // (the forms blend the pixels before one in a step of their own).
      Pixels source(static_cast<size_t>(count)), destination(static_cast<size_t>(count) + 32);
      for (auto& pixel : source) pixel = word();
      for (auto& pixel : destination) pixel = word();
      const size_t at = (64 - reinterpret_cast<uintptr_t>(destination.data()) % 64) % 64 / 4 + size_t(round % 16);
      // Every fourth round draws with colour 0xFFFFFFFF, which has its own steps.
      const uint32_t colour = round % 4 == 0 ? 0xFFFFFFFFu : word();
      for (const RowForms& form : SimdRowForms()) {
        for (auto [plain, simd] : {std::pair<Row, Row>{tev::plain::BlendRowAlpha, form.alpha},
                                   {tev::plain::BlendRowAdditive, form.additive},
                                   {tev::plain::BlendRowMultiply, form.multiply}}) {
          Pixels expected = destination, actual = destination;
          plain(expected.data() + at, source.data(), count, colour);
          simd(actual.data() + at, source.data(), count, colour);
          ASSERT_EQ(actual, expected) << form.name << ", " << count << " pixels at " << at << ", colour " << std::hex
                                      << colour;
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

// A run of opaque pixels (which the SIMD forms blend in steps of their own
// when a whole group is opaque) amid transparent or translucent ones,
// starting and ending at every offset within the groups of every form, drawn
// at every offset from a 64-byte boundary (the forms take the pixels before
// one in a step of their own) over a varied destination: every SIMD alpha row
// against the plain one.
TEST(DibBlitTest, OpaqueRunsAtEveryLaneOffsetEqualThePlainRow) {
  constexpr int32_t Count = 80;  // five groups of sixteen; the runs end up to 72
  std::mt19937 random(43);
  Pixels destination(Count + 32);
  for (auto& pixel : destination) pixel = random();
  // The first pixel of the destination on a 64-byte boundary.
  const size_t aligned = (64 - reinterpret_cast<uintptr_t>(destination.data()) % 64) % 64 / 4;
  const std::vector<RowForms> forms = SimdRowForms();
  Pixels source(Count), expected, actual;
  // White, another colour of alpha 255, and one of alpha 254 (blended only).
  for (uint32_t colour : {0xFFFFFFFFu, 0xFF80FF40u, 0xFEFFFFFFu}) {
    // The pixels around the run: transparent (with colour) or translucent.
    for (uint32_t aroundAlpha : {0x00u, 0x80u, 0xFEu}) {
      for (size_t shift = 0; shift < 16; ++shift) {
        for (int32_t start = 0; start < 32; ++start) {
          for (int32_t end = start + 1; end <= start + 40; ++end) {
            for (int32_t i = 0; i < Count; ++i) {
              const uint32_t alpha = i >= start && i < end ? 0xFFu : aroundAlpha;
              source[size_t(i)] = alpha << 24 | (random() & 0xFFFFFFu);
            }
            expected = destination;
            tev::plain::BlendRowAlpha(expected.data() + aligned + shift, source.data(), Count, colour);
            for (const RowForms& form : forms) {
              actual = destination;
              form.alpha(actual.data() + aligned + shift, source.data(), Count, colour);
              ASSERT_EQ(actual, expected) << form.name << std::hex << ", colour " << colour << ", around alpha "
                                          << aroundAlpha << std::dec << ", " << shift
                                          << " pixels past a 64-byte boundary, opaque from " << start << " to "
                                          << end;
            }
          }
        }
      }
    }
  }
}

using OverClearRow = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t, uint32_t);

// The forms of the alpha row over a clear that this processor runs, the
// plain one first.
std::vector<std::pair<const char*, OverClearRow>> OverClearForms() {
  std::vector<std::pair<const char*, OverClearRow>> forms{{"plain", tev::plain::BlendRowAlphaOverClear}};
#if TEV_HAVE_X86_SIMD
  const tev::SimdLevel detected = tev::DetectSimdLevel();
  if (detected >= tev::SimdLevel::Sse2) forms.emplace_back("sse2", tev::sse2::BlendRowAlphaOverClear);
  if (detected >= tev::SimdLevel::Avx2) forms.emplace_back("avx2", tev::avx2::BlendRowAlphaOverClear);
  if (detected >= tev::SimdLevel::Avx512) forms.emplace_back("avx512", tev::avx512::BlendRowAlphaOverClear);
#endif
  return forms;
}

// Every (source channel, source alpha) pair in each colour channel, drawn
// over a clear by every form of the row that writes without reading, against
// the plain alpha row over a row filled with the clear; whole rows and short
// ones (every partial step).
TEST(DibBlitTest, AlphaRowsOverAClearGiveTheAlphaRowOverAFilledRow) {
  constexpr int32_t Pairs = 256 * 256;
  Pixels source(Pairs + 13);
  for (int32_t p = 0; p < Pairs; ++p) {
    const uint32_t channel = uint32_t(p) & 0xFF;
    source[size_t(p)] = uint32_t(p >> 8) << 24 | channel << 16 | (channel * 7 & 0xFF) << 8 | (255 - channel);
  }
  for (int32_t p = Pairs; p < int32_t(source.size()); ++p) source[size_t(p)] = 0x80402010u + uint32_t(p);
  const uint32_t colours[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80FF8040u, 0xFE7F0102u, 0x01FFFFFFu, 0x00FFFFFFu};
  const auto forms = OverClearForms();
  for (uint32_t clear : {0xFF000000u, 0x00000000u, 0x7F000000u}) {
    for (uint32_t colour : colours) {
      // The whole row, then short rows starting on transparent and opaque pixels.
      std::vector<std::pair<int32_t, int32_t>> rows{{0, int32_t(source.size())}};
      for (int32_t count = 1; count <= 35; ++count) rows.emplace_back(Pairs - 300 - count, count);
      for (auto [from, count] : rows) {
        Pixels expected(size_t(count), clear);
        tev::plain::BlendRowAlpha(expected.data(), source.data() + from, count, colour);
        for (const auto& [name, row] : forms) {
          // The rows start 0 to 15 pixels past a 64-byte boundary; nothing
          // beside them is written.
          Pixels written(size_t(count) + 32, 0x12345678u);
          const auto offset = std::ptrdiff_t((64 - reinterpret_cast<uintptr_t>(written.data()) % 64) % 64 / 4) +
                              std::ptrdiff_t(count % 16);
          row(written.data() + offset, source.data() + from, count, colour, clear);
          const Pixels actual(written.begin() + offset, written.begin() + offset + count);
          ASSERT_EQ(std::count(written.begin(), written.end(), 0x12345678u), std::ptrdiff_t(written.size()) - count)
              << name << ", " << count << " pixels";
          if (actual == expected) continue;
          const size_t at = size_t(std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin());
          FAIL() << name << std::hex << ", colour " << colour << ", clear " << clear << ": source "
                 << source[size_t(from) + at] << " gives " << actual[at] << ", the alpha row " << expected[at];
        }
      }
    }
  }
}

// A scene: a clear, then draws of the scene's images (index into the images
// made for it) with a source rectangle, a place, a mode, a colour, and for
// some a scale or a rotation (drawn at once, between the queued ones).
struct SceneDraw {
  size_t image;
  TevRect source;
  float x, y;
  int32_t mode;
  uint32_t colour;
  float scale = 1.0f;
  float rotation = 0.0f;
};

struct Scene {
  const char* name;
  uint32_t clear;
  std::vector<SceneDraw> draws;
};

// Random draws over and past every edge of a width x height picture.
std::vector<SceneDraw> RandomDraws(std::mt19937& random, const std::vector<std::pair<int32_t, int32_t>>& sizes,
                                   int32_t width, int32_t height, int count) {
  const int32_t modes[] = {1, 1, 1, 0, 2, 3, 5};
  const uint32_t colours[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xB0FFFFFFu, 0x80FF8040u, 0xFF7F0102u, 0x40FFFFFFu};
  std::vector<SceneDraw> draws;
  for (int i = 0; i < count; ++i) {
    const size_t image = 1 + random() % (sizes.size() - 1);
    const auto [w, h] = sizes[image];
    const int32_t left = int32_t(random() % uint32_t(w)), top = int32_t(random() % uint32_t(h));
    const TevRect source{left, top, left + 1 + int32_t(random() % uint32_t(w - left + 20)),
                         top + 1 + int32_t(random() % uint32_t(h - top + 20))};  // may pass the image's edge
    SceneDraw draw{image,
                   source,
                   float(int32_t(random() % uint32_t(width + 200)) - 150),
                   float(int32_t(random() % uint32_t(height + 200)) - 150),
                   modes[random() % std::size(modes)],
                   colours[random() % std::size(colours)]};
    if (random() % 10 == 0) draw.scale = 1.5f;
    if (random() % 10 == 1) draw.rotation = 40.0f;
    draws.push_back(draw);
  }
  return draws;
}

// Queued draws composed in bands give the picture of every draw made as it
// comes with the plain kernels, bit for bit, at every kernel level: clears
// with and without colour, a first draw over the whole picture (written
// without reading when it can be), scaled and turned draws between queued
// ones, and more draws than the queue holds.
TEST_F(RendererTest, QueuedCompositionGivesThePlainPicture) {
  constexpr int32_t SceneWidth = 1000, SceneHeight = 300;  // several bands of rows, the last one short
  DestroyRenderer();
  CreateRenderer(SceneWidth, SceneHeight);
  std::mt19937 random(16);
  const std::vector<std::pair<int32_t, int32_t>> sizes = {
      {SceneWidth, SceneHeight}, {333, 290}, {47, 301}, {1003, 17}, {5, 5}, {64, 64}};
  std::vector<tev::SpriteImage*> images;
  for (auto [w, h] : sizes) {
    Pixels pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Runs of transparent, opaque and translucent pixels, as in real images.
      const uint32_t kind = uint32_t(i / 23 + i / size_t(w) / 7) % 5;
      const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 254 : random() & 0xFF;
      pixels[i] = alpha << 24 | (random() & 0xFFFFFF);
    }
    images.push_back(MakeImage(w, h, pixels));
  }
  const TevRect whole{0, 0, SceneWidth, SceneHeight};
  const std::vector<Scene> scenes = {
      {"over black", 0xFF000000u, {{0, whole, 0, 0, 1, 0xFFFFFFFFu}}},
      {"tinted over transparent black", 0x00000000u, {{0, whole, 0, 0, 0, 0x80FF8040u}}},
      {"over a colour", 0xFF405060u, {{0, whole, 0, 0, 1, 0xFFFFFFFFu}}},
      {"first draw one pixel off", 0xFF000000u, {{0, whole, 1, 0, 1, 0xFFFFFFFFu}}},
      {"first draw additive", 0xFF000000u, {{0, whole, 0, 0, 2, 0xFFFFFFFFu}}},
      {"first draw scaled", 0xFF000000u, {{0, whole, 0, 0, 1, 0xFFFFFFFFu, 1.0001f}}},
      {"no first draw", 0x80000000u, {}},
  };
  for (const Scene& scene : scenes) {
    Scene full = scene;
    const std::vector<SceneDraw> more = RandomDraws(random, sizes, SceneWidth, SceneHeight, 40);
    full.draws.insert(full.draws.end(), more.begin(), more.end());
    if (std::string(scene.name) == "no first draw") {
      const std::vector<SceneDraw> many = RandomDraws(random, sizes, SceneWidth, SceneHeight, 300);
      full.draws.insert(full.draws.end(), many.begin(), many.end());
    }
    auto draw = [&] {
      renderer_->FrameClear(full.clear);
      for (const SceneDraw& d : full.draws) {
        tev::SpriteDrawParams sprite = Sprite(images[d.image], d.x, d.y);
        sprite.srcLeft = d.source.left;
        sprite.srcTop = d.source.top;
        sprite.srcRight = d.source.right;
        sprite.srcBottom = d.source.bottom;
        sprite.renderMode = d.mode;
        sprite.color = d.colour;
        sprite.scaleX = sprite.scaleY = d.scale;
        sprite.rotateZ = d.rotation;
        EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
      }
      renderer_->FrameEnd();
      return BackBuffer();
    };
    renderer_->SetQueuedComposition(false);
    tev::LimitPixelKernels(tev::SimdLevel::Plain);
    const Pixels expected = draw();
    renderer_->SetQueuedComposition(true);
    for (tev::SimdLevel level : Levels()) {
      tev::LimitPixelKernels(level);
      const Pixels actual = draw();
      if (actual == expected) continue;
      const size_t at = size_t(std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin());
      ADD_FAILURE() << scene.name << ", level " << int(level) << ": pixel (" << at % SceneWidth << ", "
                    << at / SceneWidth << ") is " << std::hex << actual[at] << ", not " << expected[at];
    }
  }
  tev::ForcePlainPixelKernels(false);
}

// A queued draw is composed before its image is changed (locked, colour
// mapped) or released, on any thread, so the picture shows the pixels the
// image had when it was drawn.
TEST_F(RendererTest, QueuedDrawsAreComposedBeforeTheirImageChangesOrGoes) {
  const uint32_t red = 0xFFFF0000u;
  const uint32_t drawn = 0xFFFC0000u;  // red drawn with colour 0xFFFFFFFF onto black
  const std::vector<uint8_t> table(1024, 0);  // maps every pixel to black
  struct Change {
    const char* name;
    std::function<void(tev::SpriteImage*)> change;
  };
  const Change changes[] = {
      {"locked and written",
       [&](tev::SpriteImage* image) {
         uint32_t* pixels = renderer_->LockPixels(image, nullptr);
         std::fill_n(pixels, 4 * 3, 0xFF0000FFu);
       }},
      {"colour mapped", [&](tev::SpriteImage* image) { renderer_->ColorMap(image, table.data()); }},
      {"released on another thread",
       [&](tev::SpriteImage* image) {
         sys::Thread other;
         ASSERT_TRUE(other.start([&] { renderer_->ImageRelease(image->slot); }));
         ASSERT_TRUE(other.wait(10000));
         images_.erase(std::find(images_.begin(), images_.end(), image));
         TevMemoryFree(image);
       }},
  };
  for (const Change& c : changes) {
    tev::SpriteImage* image = MakeFilled(4, 3, red);
    renderer_->FrameClear(0xFF000000u);
    EXPECT_EQ(renderer_->DrawSprite(Sprite(image, 2, 1)), 1);
    c.change(image);
    renderer_->FrameEnd();
    EXPECT_EQ(At(2, 1), drawn) << c.name;
    EXPECT_EQ(At(5, 3), drawn) << c.name;
    EXPECT_EQ(At(6, 3), 0xFF000000u) << c.name;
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

// A scaled or turned source rectangle wider than its image is resampled
// whole, about its own centre (as the GPU renderer's quad turns); past the
// image it is transparent.
TEST_F(RendererTest, AResampledRectangleWiderThanItsImageTurnsAboutItsOwnCentre) {
  tev::SpriteImage* pair = MakeImage(2, 2, {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu});
  struct Case {
    float scale;
    float rotation;
    int32_t y;
    const char* row;  // x 0 to 15: r red, b blue, . black
  };
  const Case cases[] = {
      // 6 x 2 by 2: diagonal 6, a 12 x 12 square from x 4 - 3.
      {2.0f, 0.0f, 4, ".rrbb..........."},
      // Half a turn: a 6 x 6 square from x 4 whose column i reads column
      // 6 - i, so blue lands at x 9.
      {1.0f, 256.0f, 5, ".........b......"},
  };
  for (const Case& c : cases) {
    renderer_->FrameClear(0xFF000000u);
    tev::SpriteDrawParams sprite = Sprite(pair, 4, 4);
    sprite.srcRight = 6;
    sprite.scaleX = sprite.scaleY = c.scale;
    sprite.rotateZ = c.rotation;
    EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    std::string row;
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t pixel = At(x, c.y);
      row += (pixel >> 16 & 0xFF) > 0x80 ? 'r' : (pixel & 0xFF) > 0x80 ? 'b' : (pixel & 0xFFFFFF) == 0 ? '.' : '?';
    }
    EXPECT_EQ(row, c.row) << "scale " << c.scale << " rotation " << c.rotation;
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
