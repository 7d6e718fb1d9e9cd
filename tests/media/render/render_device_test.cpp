// The render device's shared parts: creation words, the output rectangle of
// every aspect mode, the render-mode table, and the image store with its
// slots (through the software renderer's image creation and loading).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/image/image_fixtures.h"
#include "media/render/image_store.h"
#include "media/render/render_device.h"
#include "media/render/render_mode.h"
#include "media/render/renderer_fixture.h"
#include "support/capture.h"

namespace {

using renderer_testing::Pixels;
using renderer_testing::RendererTest;

// Each case sets only the engine flags and frame sync and checks the three words derived from
// them; the size, aspect and adapter fields are the same in every case and must come through
// unchanged. The first two cases differ only in frame sync, so frame sync 1 is what turns renderer
// bits 0x5 into 0x7.
TEST(RenderDeviceTest, CreationWordsFollowTheEngineFlags) {
  struct Case {
    uint32_t engineFlags;
    int32_t frameSync;
    uint32_t rendererBits;
    int32_t presentFilter;
    int32_t spriteFilter;
  };
  const Case cases[] = {
      {0x441B, 2, 0x5, 2, 2},  // the default flags
      {0x441B, 1, 0x7, 2, 2},  // frame sync 1 waits for the retrace
      {0x0, 2, 0x0, 0, 0},
      {0x2, 2, 0x1, 2, 2},     // smooth scaling alone picks linear filters
      {0x0E00, 2, 0x0, 3, 0},  // bicubic wins over linear and point
      {0x0200, 2, 0x0, 1, 0},
      {0x6000, 2, 0x0, 0, 2},  // linear sprites win over point
      {0x2012, 2, 0x5, 2, 1},
  };
  for (const Case& c : cases) {
    TevSystemParameters params{};
    params.engineFlags = c.engineFlags;
    params.frameSync = c.frameSync;
    params.clientWidth = 800;
    params.clientHeight = 600;
    params.virtualWidth = 1280;
    params.virtualHeight = 720;
    params.aspectMode = 3;
    params.adapter = 1;
    const tev::RendererCreateParams create = tev::RendererCreateParamsFrom(params, nullptr);
    // Streaming the flags in hex makes a failure name its case by the same value written in the
    // table.
    EXPECT_EQ(create.rendererBits, c.rendererBits) << std::hex << c.engineFlags;
    EXPECT_EQ(create.presentFilter, c.presentFilter) << std::hex << c.engineFlags;
    EXPECT_EQ(create.spriteFilter, c.spriteFilter) << std::hex << c.engineFlags;
    EXPECT_EQ(create.clientWidth, 800);
    EXPECT_EQ(create.virtualHeight, 720);
    EXPECT_EQ(create.aspectValue, 3);
    EXPECT_EQ(create.adapter, 1);
  }
}

// Only "/DX" itself, wherever it stands, takes a software rasteriser as the
// GPU renderer's device; the engine flags alone do not.
TEST(RenderDeviceTest, DxOnTheCommandLineAcceptsASoftwareRasteriser) {
  struct Case {
    const char* commandLine;
    int32_t accepted;
  };
  // "/DX" is matched as a case-sensitive substring: "//DX" and "/VS/DXY" both contain it and are
  // accepted, while "/dx", "DX" and "/D X" do not contain it. A null command line and an empty one
  // are both refused without a crash.
  for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"/DX", 1}, Case{"-a /DIB /DX", 1}, Case{"/DX /DIB", 1},
                        Case{"//DX", 1}, Case{"/dx", 0}, Case{"DX", 0}, Case{"/D X", 0}, Case{"/VS/DXY", 1}}) {
    TevSystemParameters params{};
    // The default engine flags are held fixed so that only the command line decides the result.
    params.engineFlags = 0x441B;
    params.commandLine = c.commandLine;
    EXPECT_EQ(tev::RendererCreateParamsFrom(params, nullptr).acceptSoftwareRasteriser, c.accepted)
        << (c.commandLine ? c.commandLine : "null");
  }
}

// Builds a full-screen geometry whose expected rectangles depend only on the monitor's size and
// the virtual size. The client size is set but does not appear in any full-screen expectation, and
// the monitor starts at x = 1920, yet every result is relative to (0, 0).
tev::RendererGeometry FullScreen(int32_t monitorWidth, int32_t monitorHeight, int32_t virtualWidth,
                                 int32_t virtualHeight, int32_t aspect) {
  tev::RendererGeometry geometry;
  geometry.windowed = 0;
  geometry.clientWidth = 640;
  geometry.clientHeight = 480;
  geometry.virtualWidth = virtualWidth;
  geometry.virtualHeight = virtualHeight;
  geometry.aspectValue = aspect;
  geometry.monitorRect = {1920, 0, 1920 + monitorWidth, monitorHeight};  // a second monitor: only its size counts
  return geometry;
}

TEST(RenderDeviceTest, OutputRectangleOfEveryAspectMode) {
  struct Case {
    int32_t monitorWidth, monitorHeight, virtualWidth, virtualHeight, aspect;
    TevRect expected;
  };
  // Worked examples for 1920 x 1200 with a 1280 x 720 virtual size. Fit scales by the smaller
  // ratio, min(1.5, 1.667) = 1.5, giving 1920 x 1080 and (1200 - 1080) / 2 = 60 above. Centred
  // places it at ((1920 - 1280) / 2, (1200 - 720) / 2) = (320, 240). Fill scales by the larger
  // ratio, 1.667, giving a width of about 2133 and a left edge of about -106.7, which becomes
  // -107.
  const Case cases[] = {
      {1920, 1200, 1280, 720, 0, {0, 0, 1920, 1200}},      // stretch
      {1920, 1200, 1280, 720, 1, {0, 60, 1920, 1140}},     // fit: bars above and below
      {1920, 1200, 1280, 720, 2, {320, 240, 1600, 960}},   // centred unscaled
      {1920, 1200, 1280, 720, 3, {-107, 0, 2026, 1200}},   // fill: the sides are cut
      {1920, 1080, 800, 600, 1, {240, 0, 1680, 1080}},     // fit: bars left and right
      {1920, 1080, 800, 600, 3, {0, -180, 1920, 1260}},    // fill: top and bottom cut
      {1280, 720, 1280, 720, 1, {0, 0, 1280, 720}},        // the same aspect fills exactly
      {1280, 720, 1920, 1080, 2, {-320, -180, 1600, 900}}, // centred: larger than the monitor
  };
  for (const Case& c : cases) {
    // Pre-filling with -1 makes any field the call leaves unwritten fail the comparison.
    TevRect out{-1, -1, -1, -1};
    ASSERT_TRUE(tev::ComputeAspectRect(FullScreen(c.monitorWidth, c.monitorHeight, c.virtualWidth, c.virtualHeight,
                                                  c.aspect),
                                       &out));
    // The whole rectangle is compared at once; the message prints all four fields so a mismatch
    // shows which one moved.
    EXPECT_EQ(std::memcmp(&out, &c.expected, sizeof(out)), 0)
        << c.monitorWidth << "x" << c.monitorHeight << " aspect " << c.aspect << ": " << out.left << ", " << out.top
        << ", " << out.right << ", " << out.bottom;
  }
}

TEST(RenderDeviceTest, WindowModeShowsTheClientArea) {
  tev::RendererGeometry geometry = FullScreen(1920, 1200, 1280, 720, 1);
  geometry.windowed = 1;
  // Window mode ignores the aspect value entirely, so even the invalid 9 still yields the client
  // area at the origin.
  geometry.aspectValue = 9;  // not looked at in window mode
  TevRect out{};
  ASSERT_TRUE(tev::ComputeAspectRect(geometry, &out));
  EXPECT_EQ(out.right, 640);
  EXPECT_EQ(out.bottom, 480);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 0);
}

TEST(RenderDeviceTest, SourceRectanglesAreClippedToTheImageAndMoveTheirPlace) {
  struct Case {
    TevRect source;
    int64_t x, y;
    bool drawn;
    TevRect rect;
    int64_t clippedX, clippedY;
  };
  // The image is 8 x 6. Clipping the left or top edge by n pixels moves the place by n, so {-3,
  // -2, ...} at (10, 10) lands at (13, 12). The place is 64-bit, so INT32_MAX + 5 and a shift of
  // 2^31 (from INT32_MIN) are exact. An empty or inverted rectangle, or one wholly outside the
  // image, is refused.
  const Case cases[] = {
      {{0, 0, 8, 6}, 3, 4, true, {0, 0, 8, 6}, 3, 4},            // the whole image
      {{2, 1, 5, 4}, 3, 4, true, {2, 1, 5, 4}, 3, 4},            // inside: unchanged
      {{2, 1, 20, 30}, 3, 4, true, {2, 1, 8, 6}, 3, 4},          // right and bottom stop at the image
      {{-3, -2, 4, 4}, 10, 10, true, {0, 0, 4, 4}, 13, 12},      // left and top move the place
      {{-5, 0, 2, 6}, INT32_MAX, 0, true, {0, 0, 2, 6}, int64_t{INT32_MAX} + 5, 0},  // beyond 32 bits
      {{INT32_MIN, INT32_MIN, 1, 1}, 0, 0, true, {0, 0, 1, 1}, -int64_t{INT32_MIN}, -int64_t{INT32_MIN}},
      {{8, 0, 12, 6}, 0, 0, false, {}, 0, 0},                    // beside the image
      {{0, 6, 8, 9}, 0, 0, false, {}, 0, 0},                     // below it
      {{5, 0, 5, 6}, 0, 0, false, {}, 0, 0},                     // empty
      {{5, 0, 2, 6}, 0, 0, false, {}, 0, 0},                     // right of left
      {{-4, 0, -1, 6}, 0, 0, false, {}, 0, 0},                   // wholly left of it
  };
  for (const Case& c : cases) {
    // The 7s are a marker only; after a refusal the output is never read.
    tev::ClippedSource out{{7, 7, 7, 7}, 7, 7};
    const bool drawn = tev::ClipSourceRect(c.source, 8, 6, c.x, c.y, &out);
    EXPECT_EQ(drawn, c.drawn) << c.source.left << ", " << c.source.top << ", " << c.source.right << ", "
                              << c.source.bottom;
    // When either side says not drawn, the EXPECT above has already reported any disagreement, so
    // the fields are only compared for draws both sides agree on.
    if (!drawn || !c.drawn) continue;
    EXPECT_EQ(out.rect.left, c.rect.left);
    EXPECT_EQ(out.rect.top, c.rect.top);
    EXPECT_EQ(out.rect.right, c.rect.right);
    EXPECT_EQ(out.rect.bottom, c.rect.bottom);
    EXPECT_EQ(out.x, c.clippedX);
    EXPECT_EQ(out.y, c.clippedY);
  }
}

TEST_F(RendererTest, InvalidAspectValueAndZeroVirtualSizeLeaveTheRectangle) {
  testing_support::DebugOutputCapture capture;
  renderer_->geometry = FullScreen(1920, 1200, 1280, 720, 1);
  renderer_->geometry.outputRect = {1, 2, 3, 4};
  // Valid aspect values are 0 to 3, so 4 is refused. The log text must match exactly, and
  // outputRect must keep its previous {1, 2, 3, 4}.
  renderer_->geometry.aspectValue = 4;
  renderer_->SetAspectRect();
  EXPECT_EQ(capture.text(), "SetAspectRect : Invalid Prameter");
  EXPECT_EQ(renderer_->geometry.outputRect.right, 3);

  // A virtual size of 0 is refused before anything divides by it.
  capture.clear();
  // All four aspect modes must refuse a 0 x 0 virtual size and leave the rectangle as it was.
  for (int32_t aspect : {0, 1, 2, 3}) {
    renderer_->geometry = FullScreen(1920, 1200, 0, 0, aspect);
    renderer_->geometry.outputRect = {1, 2, 3, 4};
    renderer_->SetAspectRect();
    EXPECT_EQ(renderer_->geometry.outputRect.bottom, 4) << aspect;
  }
  // Four refusals each log, so the text is searched rather than compared whole.
  EXPECT_NE(capture.text().find("virtual size 0x0 refused"), std::string::npos) << capture.text();
}

// Every render mode maps to a GPU blend state and a software blend. The software side has only
// alpha, additive and multiply, so modes 4 to 10 fall back to alpha there. Out-of-range modes,
// such as 11 and -1, take the alpha state on both sides, like modes 0 and 1.
TEST(RenderDeviceTest, RenderModeTable) {
  using tev::BlendFactor;
  using tev::BlendOp;
  struct Case {
    int32_t mode;
    tev::BlendState gpu;
    int32_t software;
  };
  const tev::BlendState alpha{BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha};
  const Case cases[] = {
      {0, alpha, tev::DibBlendAlpha},
      {1, alpha, tev::DibBlendAlpha},
      {2, {BlendOp::Add, BlendFactor::SourceAlpha, BlendFactor::One}, tev::DibBlendAdditive},
      {3, {BlendOp::Add, BlendFactor::Zero, BlendFactor::SourceColor}, tev::DibBlendMultiply},
      {4, {BlendOp::Add, BlendFactor::Zero, BlendFactor::DestinationColor}, tev::DibBlendAlpha},
      {5, {BlendOp::Add, BlendFactor::Zero, BlendFactor::SourceColor}, tev::DibBlendAlpha},
      {6, {BlendOp::Add, BlendFactor::InverseDestinationColor, BlendFactor::One}, tev::DibBlendAlpha},
      {7, {BlendOp::Minimum, BlendFactor::One, BlendFactor::One}, tev::DibBlendAlpha},
      {8, {BlendOp::Maximum, BlendFactor::One, BlendFactor::One}, tev::DibBlendAlpha},
      {9, {BlendOp::Add, BlendFactor::One, BlendFactor::One}, tev::DibBlendAlpha},
      {10, {BlendOp::ReverseSubtract, BlendFactor::One, BlendFactor::One}, tev::DibBlendAlpha},
      {11, alpha, tev::DibBlendAlpha},
      {-1, alpha, tev::DibBlendAlpha},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(tev::GpuBlendStateOf(c.mode) == c.gpu) << c.mode;
    EXPECT_EQ(tev::SoftwareBlendOf(c.mode), c.software) << c.mode;
  }
}

// The store's slots, seen through the software renderer.
class ImageStoreTest : public RendererTest {
 protected:
  // Exposes the renderer's slot for an image so tests can read its stored name and pixel block.
  tev::ImageSlot* SlotOf(tev::SpriteImage* image) { return renderer_->SlotOf(image); }
  // Releases the slot first, which must report 1 for a slot that was held, and only then frees the
  // image's own memory.
  void Free(tev::SpriteImage* image) {
    EXPECT_EQ(renderer_->ImageRelease(image->slot), 1);
    TevMemoryFree(image);
  }
};

// A store of zero slots refuses both creation and loading. The log after both calls holds only the
// load's message, so a refused ImageCreate writes nothing to it.
TEST_F(ImageStoreTest, NoSlotsMeansNoImagesAndNoCrash) {
  ASSERT_TRUE(renderer_->ImageStoreCreate(0));
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(renderer_->ImageCreate(4, 4), nullptr);
  const fixtures::Bytes png = fixtures::EncodePng({0xFF000000u}, 1, 1);
  EXPECT_EQ(renderer_->LoadMemory("a.png", png.data(), uint32_t(png.size())), nullptr);
  EXPECT_EQ(capture.text(), "error LoadMemory \n");
  // Drawing nothing and releasing nothing are harmless.
  EXPECT_EQ(renderer_->DrawSprite(Sprite(nullptr, 0, 0)), 0);
  // A pointer that is no slot of the store releases nothing and returns 0, as does null.
  int32_t dummy = 0;
  EXPECT_EQ(renderer_->ImageRelease(&dummy), 0);
  EXPECT_EQ(renderer_->ImageRelease(nullptr), 0);
}

TEST_F(ImageStoreTest, AFullStoreTakesExactlyOneImageAfterARelease) {
  // Worked example with three slots: three creations fill the store and a fourth returns null.
  // After one release, exactly one creation succeeds, and it reuses that slot with its own new
  // size.
  ASSERT_TRUE(renderer_->ImageStoreCreate(3));
  tev::SpriteImage* images[3];
  for (auto& image : images) ASSERT_NE(image = renderer_->ImageCreate(2, 2), nullptr);
  EXPECT_EQ(renderer_->ImageCreate(2, 2), nullptr);
  // The slot pointer is saved before Free, because the image holding it is freed there.
  void* freed = images[1]->slot;
  Free(images[1]);
  tev::SpriteImage* again = renderer_->ImageCreate(5, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, freed);  // the freed slot, not a new one
  EXPECT_EQ(again->width, 5);
  EXPECT_EQ(again->height, 3);
  EXPECT_EQ(renderer_->ImageCreate(2, 2), nullptr);
  Free(again);
  Free(images[0]);
  // Releasing a free slot again changes nothing: the store still holds
  // exactly two images beside the one left.
  EXPECT_EQ(renderer_->ImageRelease(freed), 0);
  tev::SpriteImage* more[2];
  for (auto& image : more) ASSERT_NE(image = renderer_->ImageCreate(1, 1), nullptr);
  EXPECT_EQ(renderer_->ImageCreate(1, 1), nullptr);
  for (auto* image : more) Free(image);
  Free(images[2]);
}

// Loading identical bytes under the same name does not share a slot. Freeing the first must leave
// the second's pixels intact, which shows each slot owns its own pixels.
TEST_F(ImageStoreTest, TheSameFileTwiceTakesTwoSlotsThatLiveApart) {
  const Pixels pixels = {0xFF102030u, 0x80405060u, 0x00000000u, 0xFFFFFFFFu};
  const fixtures::Bytes png = fixtures::EncodePng(pixels, 2, 2);
  tev::SpriteImage* first = renderer_->LoadMemory("image\\same.png", png.data(), uint32_t(png.size()));
  tev::SpriteImage* second = renderer_->LoadMemory("image\\same.png", png.data(), uint32_t(png.size()));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->slot, second->slot);
  EXPECT_STREQ(SlotOf(first)->name, "image\\same.png");
  Free(first);
  int32_t pitch = 0;
  const uint32_t* kept = renderer_->LockPixels(second, &pitch);
  ASSERT_NE(kept, nullptr);
  // The pixels come back as the same ARGB words, including the half and zero alphas; they are not
  // premultiplied.
  EXPECT_EQ(Pixels(kept, kept + 4), pixels);
  Free(second);
}

// The slot keeps only the first 32 bytes of a longer name, here a name of more than 40 characters.
// An image made by ImageCreate has a name of 32 zero bytes.
TEST_F(ImageStoreTest, NamesKeepTheirFirst32Bytes) {
  const fixtures::Bytes png = fixtures::EncodePng({0xFF000000u}, 1, 1);
  const std::string longName = "0123456789abcdef0123456789ABCDEF-and-more.png";
  tev::SpriteImage* image = renderer_->LoadMemory(longName.c_str(), png.data(), uint32_t(png.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(std::string(SlotOf(image)->name, 32), longName.substr(0, 32));
  tev::SpriteImage* empty = renderer_->ImageCreate(1, 1);
  EXPECT_EQ(std::string(SlotOf(empty)->name, 32), std::string(32, '\0'));
  Free(image);
  Free(empty);
}

// None of the names given has a file extension, so only the content decides which reader decodes
// each file.
TEST_F(ImageStoreTest, LoadsEveryFormatByItsFirstBytes) {
  const Pixels argb = {0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu, 0xFF000000u, 0xFFFFFFFFu};
  fixtures::Bytes raw;
  // Each ARGB word is written lowest byte first, so every pixel is stored as B, G, R, A.
  for (uint32_t pixel : argb)
    for (int shift = 0; shift < 32; shift += 8) raw.push_back(uint8_t(pixel >> shift));
  fixtures::Bytes bgr24;
  // BMP rows bottom-up, 3 bytes a pixel, padded to 4 bytes.
  for (int row = 1; row >= 0; --row) {
    for (int column = 0; column < 3; ++column) {
      const uint32_t pixel = argb[size_t(row) * 3 + size_t(column)];
      bgr24.insert(bgr24.end(), {uint8_t(pixel), uint8_t(pixel >> 8), uint8_t(pixel >> 16)});
    }
    bgr24.insert(bgr24.end(), 3, 0);
  }
  fixtures::Bytes tga32;
  // The 32-bit TGA data is also written bottom-up as B, G, R, A, and needs no row padding.
  for (int row = 1; row >= 0; --row) {
    for (int column = 0; column < 3; ++column) {
      const uint32_t pixel = argb[size_t(row) * 3 + size_t(column)];
      for (int shift = 0; shift < 32; shift += 8) tga32.push_back(uint8_t(pixel >> shift));
    }
  }
  struct Case {
    const char* what;
    fixtures::Bytes file;
  };
  const Case cases[] = {
      {"GE raw", fixtures::MakeGe(3, 2, 0, raw)},
      {"PNG", fixtures::EncodePng(argb, 3, 2)},
      {"BMP", fixtures::MakeBmp(3, 2, 24, bgr24)},
      {"TGA", fixtures::MakeTga(3, 2, 32, tga32)},
  };
  for (const Case& c : cases) {
    tev::SpriteImage* image = renderer_->LoadMemory(c.what, c.file.data(), uint32_t(c.file.size()));
    ASSERT_NE(image, nullptr) << c.what;
    EXPECT_EQ(image->width, 3) << c.what;
    EXPECT_EQ(image->height, 2) << c.what;
    // The pitch pointer may be null when only the pixels are wanted.
    const uint32_t* pixels = renderer_->LockPixels(image, nullptr);
    ASSERT_NE(pixels, nullptr) << c.what;
    EXPECT_EQ(Pixels(pixels, pixels + 6), argb) << c.what;
    Free(image);
  }
  // JPEG is lossy: only its size and an opaque alpha are exact.
  const fixtures::Bytes jpeg = fixtures::EncodeJpeg(Pixels(64, 0xFF808080u), 8, 8);
  tev::SpriteImage* image = renderer_->LoadMemory("j", jpeg.data(), uint32_t(jpeg.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 8);
  // Shifting right by 24 keeps only the alpha byte, which must be 0xFF even though the colours may
  // drift.
  EXPECT_EQ(renderer_->LockPixels(image, nullptr)[0] >> 24, 0xFFu);
  Free(image);
}

TEST_F(ImageStoreTest, ARefusedBmpOrTgaStillGivesAnImageWithoutPixels) {
  // A compressed BMP: the reader refuses it; the header's size is kept.
  const fixtures::Bytes bmp = fixtures::MakeBmp(7, 5, 24, fixtures::Bytes(size_t(24) * 5, 0), {}, 1);  // run-length
  tev::SpriteImage* image = renderer_->LoadMemory("rle.bmp", bmp.data(), uint32_t(bmp.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 7);
  EXPECT_EQ(image->height, 5);
  EXPECT_EQ(renderer_->LockPixels(image, nullptr), nullptr);
  // It draws nothing.
  renderer_->FrameClear(0xFF000000u);
  // A draw of a pixel-less image still reports 1 but leaves the black surface unchanged.
  EXPECT_EQ(renderer_->DrawSprite(Sprite(image, 0, 0)), 1);
  EXPECT_EQ(At(0, 0), 0xFF000000u);
  Free(image);

  // Three bytes: too short for any header; the size stays 0.
  const uint8_t scraps[] = {1, 2, 3};
  // Three bytes are too few for any header, yet an image is still returned, with a size of 0 x 0.
  image = renderer_->LoadMemory("scraps", scraps, sizeof(scraps));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 0);
  EXPECT_EQ(image->height, 0);
  Free(image);
}

TEST_F(ImageStoreTest, AFailedDecodeLogsAndLeavesNoSlotTaken) {
  // With one slot, the later ImageCreate succeeds only if both failed decodes gave their slot
  // back.
  ASSERT_TRUE(renderer_->ImageStoreCreate(1));
  testing_support::DebugOutputCapture capture;
  fixtures::Bytes png = fixtures::EncodePng(Pixels(16, 0xFF000000u), 4, 4);
  png.resize(png.size() / 2);  // cut short
  EXPECT_EQ(renderer_->LoadMemory("cut.png", png.data(), uint32_t(png.size())), nullptr);
  const fixtures::Bytes ge = fixtures::MakeGe(4, 4, 1, fixtures::Bytes(3, 0));  // unpacks to too little
  EXPECT_EQ(renderer_->LoadMemory("short.pgd", ge.data(), uint32_t(ge.size())), nullptr);
  // Both failures log, so the message is searched for rather than compared.
  EXPECT_NE(capture.text().find("error LoadMemory \n"), std::string::npos);
  // The one slot is free again.
  tev::SpriteImage* image = renderer_->ImageCreate(1, 1);
  ASSERT_NE(image, nullptr);
  Free(image);
}

TEST_F(ImageStoreTest, EmptyImagesAreMadeAndImagesBeyondTheSizeLimitsAreRefused) {
  struct Case {
    int32_t width;
    int32_t height;
    bool made;
  };
  // A side of 0 gives an empty image of no pixels; a negative side or one
  // beyond the limits is refused.
  const Case cases[] = {{0, 5, true},   {5, 0, true},   {0, 0, true},      {0, 32768, true},
                        {-3, 5, false}, {0, -1, false}, {40000, 1, false}, {0, 40000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    tev::SpriteImage* image = renderer_->ImageCreate(c.width, c.height);
    ASSERT_EQ(image != nullptr, c.made);
    if (!image) continue;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    int32_t pitch = -1;
    EXPECT_NE(renderer_->LockPixels(image, &pitch), nullptr);
    // The pitch is reported in pixels and equals the width, so it is 0 or 5 for these empty
    // images, which own a zero-byte pixel block.
    EXPECT_EQ(pitch, c.width);
    EXPECT_EQ(renderer_->SlotOf(image)->pixels.byteSize, 0);
    Free(image);
  }
  // No slot stays taken by the refusals.
  ASSERT_TRUE(renderer_->ImageStoreCreate(1));
  EXPECT_EQ(renderer_->ImageCreate(-1, 0), nullptr);
  tev::SpriteImage* image = renderer_->ImageCreate(1, 1);
  ASSERT_NE(image, nullptr);
  Free(image);
}

}  // namespace
