// The GPU renderer's image files: the general loader for what is not GE, PNG
// or JFIF (run-length and top-left TGAs, BMPs SDL2_image reads, JPEGs that
// start with an Exif segment), a refused file that still gives an image
// without texture, the picture loader (GIF taken, icons refused), and the
// savers (PNG with alpha, 24-bit PNG premultiplied onto black).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "gl/gpu_factory.h"
#include "media/image/image_codec.h"
#include "media/image/image_encode.h"
#include "media/image/image_fixtures.h"
#include "media/render/gl/gpu_renderer.h"
#include "support/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;

class GpuImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* why = gl_testing::GlUnavailable()) GTEST_SKIP() << why;
    ASSERT_NE(tev::SystemCreate(), nullptr);
    tev::RendererCreateParams params{};
    params.clientWidth = params.virtualWidth = 16;
    params.clientHeight = params.virtualHeight = 8;
    renderer_ = static_cast<tev::Direct3DRenderer*>(gl_testing::CreateGpuRenderer(params));
    ASSERT_NE(renderer_, nullptr);
    ASSERT_TRUE(renderer_->ImageStoreCreate(16));
  }
  void TearDown() override {
    if (!tev::g_system) return;  // skipped
    if (renderer_) {
      for (tev::SpriteImage* image : images_) {
        renderer_->ImageRelease(image->slot);
        TevMemoryFree(image);
      }
      renderer_->ImageStoreRelease();
      gl_testing::DestroyGpuRenderer(renderer_);
    }
    EXPECT_EQ(TevGetAllocCount(), 0) << "every counted block is freed";
    tev::SystemDestroy();
  }

  tev::SpriteImage* Load(const Bytes& file) {
    tev::SpriteImage* image = renderer_->LoadMemory("test", file.data(), uint32_t(file.size()));
    if (image) images_.push_back(image);
    return image;
  }
  // The image's picture, rows of its width.
  Pixels PictureOf(tev::SpriteImage* image) {
    int32_t pitch = 0;
    const uint32_t* pixels = renderer_->LockPixels(image, &pitch);
    Pixels picture;
    if (!pixels) return picture;
    for (int32_t y = 0; y < image->height; ++y)
      for (int32_t x = 0; x < image->width; ++x) picture.push_back(pixels[size_t(y) * pitch + x]);
    renderer_->UnlockPixels(image);
    return picture;
  }

  tev::Direct3DRenderer* renderer_ = nullptr;
  std::vector<tev::SpriteImage*> images_;
};

// A 32-bit TGA of 2 x 2 pixels (blue, green / red, white in picture order),
// run-length coded or not, stored bottom-up or top-down.
Bytes Tga(bool runLength, bool topDown) {
  Bytes file = {0, 0, uint8_t(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32,
                uint8_t(8 | (topDown ? 0x20 : 0))};
  const uint32_t top[2] = {0xFF0000FFu, 0xFF00FF00u};
  const uint32_t bottom[2] = {0xFFFF0000u, 0xFFFFFFFFu};
  auto put = [&](uint32_t pixel) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(uint8_t(pixel >> shift));
  };
  for (const uint32_t* row : topDown ? std::vector{top, bottom} : std::vector{bottom, top}) {
    if (runLength) {
      file.push_back(0x01);  // a raw packet of two pixels
    }
    put(row[0]);
    put(row[1]);
  }
  return file;
}

TEST_F(GpuImagesTest, TgasOfEveryRowOrderAndCodingLoadAsThePicture) {
  const Pixels expected = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  for (bool runLength : {false, true})
    for (bool topDown : {false, true}) {
      tev::SpriteImage* image = Load(Tga(runLength, topDown));
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->width, 2);
      EXPECT_EQ(PictureOf(image), expected) << "run length " << runLength << ", top down " << topDown;
    }
  // A run-length packet repeating one pixel.
  Bytes file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 32, 8 | 0x20, 0x82, 0x30, 0x20, 0x10, 0xFF};
  tev::SpriteImage* run = Load(file);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(PictureOf(run), Pixels(3, 0xFF102030u));
}

TEST_F(GpuImagesTest, AFourBitBmpLoadsThroughItsPalette) {
  // 3 x 2, 4 bits a pixel, two palette entries, rows bottom-up padded to 4 bytes.
  Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                0x30, 0x20, 0x10, 0, 0xFF, 0xFF, 0xFF, 0,  // palette: 0x102030, white
                0x10, 0x10, 0, 0,                          // bottom row: white, 0x102030, white
                0x01, 0x00, 0, 0};                         // top row: 0x102030, white, 0x102030
  file[2] = uint8_t(file.size());
  tev::SpriteImage* image = Load(file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(PictureOf(image),
            (Pixels{0xFF102030u, 0xFFFFFFFFu, 0xFF102030u, 0xFFFFFFFFu, 0xFF102030u, 0xFFFFFFFFu}));
}

TEST_F(GpuImagesTest, AJpegWithAnExifSegmentLoads) {
  tev::PixelBuffer picture{};
  ASSERT_TRUE(tev::PixelBufferCreate(&picture, 8, 8));
  for (int i = 0; i < 64; ++i) picture.pixels[i] = 0xFF808080u;
  Bytes jfif;
  ASSERT_TRUE(tev::EncodeJpeg(picture, 90, &jfif));
  tev::PixelBufferRelease(&picture);
  // The JFIF segment (after the start marker) becomes an Exif one.
  ASSERT_EQ(jfif[3], 0xE0);
  const Bytes exif = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
  const size_t app0Length = size_t(jfif[4]) << 8 | jfif[5];
  Bytes file = {0xFF, 0xD8};
  file.insert(file.end(), exif.begin(), exif.end());
  file.insert(file.end(), jfif.begin() + 4 + ptrdiff_t(app0Length), jfif.end());
  tev::SpriteImage* image = Load(file);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 8);
  const Pixels pixels = PictureOf(image);
  ASSERT_EQ(pixels.size(), 64u);
  EXPECT_NEAR(int(pixels[27] & 0xFF), 0x80, 3);
}

TEST_F(GpuImagesTest, ARefusedFileGivesAnImageWithoutTextureThatDrawsNothing) {
  // "BM" with a header claiming a huge picture, and bytes no reader takes.
  for (const Bytes& file : {Bytes{'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0xFF, 0xFF,
                                  0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 32, 0},
                            Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 2}, Bytes{1, 2, 3}}) {
    testing_support::DebugOutputCapture capture;
    tev::SpriteImage* image = Load(file);
    ASSERT_NE(image, nullptr);
    const tev::TextureSlot* slot = renderer_->SlotOf(image);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->texture, nullptr);
    EXPECT_EQ(renderer_->LockPixels(image, nullptr), nullptr);
  }
  ASSERT_TRUE(renderer_->AcquireOnThread());
  renderer_->FrameClear(0xFF000000u);
  ASSERT_GE(renderer_->FrameBegin(), 0);
  tev::SpriteDrawParams sprite{};
  sprite.image = images_.back();
  sprite.scaleX = sprite.scaleY = 1;
  sprite.srcRight = sprite.srcBottom = 4;
  sprite.color = 0xFFFFFFFFu;
  sprite.renderMode = 1;
  EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
  Pixels screen(16 * 8, 7u);
  EXPECT_EQ(renderer_->CaptureBackBuffer(screen.data(), 16, 8), 1);
  EXPECT_EQ(screen, Pixels(16 * 8, 0xFF000000u));
  renderer_->FrameEnd();
}

// An image whose upload runs out of display memory draws nothing from then
// on; for one loaded from a BMP or TGA file the player is told once. The
// device goes on drawing other images.
TEST_F(GpuImagesTest, AnUploadOutOfDisplayMemoryDrawsNothingAndWarnsOfBmpAndTga) {
  // Two rows of two red pixels, each padded to 4 bytes.
  const Bytes red24 = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
  struct Case {
    const char* kind;
    Bytes file;
    bool warns;
  };
  const Case cases[] = {
      {"TGA", Tga(false, false), true},
      {"BMP", fixtures::MakeBmp(2, 2, 24, red24), true},
      {"PNG", fixtures::EncodePng({0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u}, 2, 2), false},
  };
  ASSERT_TRUE(renderer_->AcquireOnThread());
  // The picture after drawing the image at (0, 0): its top-left pixel.
  const auto drawn = [&](tev::SpriteImage* image) {
    renderer_->FrameClear(0xFF000000u);
    EXPECT_GE(renderer_->FrameBegin(), 0);
    tev::SpriteDrawParams sprite{};
    sprite.image = image;
    sprite.scaleX = sprite.scaleY = 1;
    sprite.srcRight = sprite.srcBottom = 2;
    sprite.color = 0xFFFFFFFFu;
    sprite.renderMode = 1;
    EXPECT_EQ(renderer_->DrawSprite(sprite), 1);
    Pixels screen(16 * 8, 0);
    EXPECT_EQ(renderer_->CaptureBackBuffer(screen.data(), 16, 8), 1);
    renderer_->FrameEnd();
    return screen[0];
  };
  for (const Case& c : cases) {
    testing_support::MessageBoxAnswerer answerer(1);
    tev::SpriteImage* failing = Load(c.file);
    ASSERT_NE(failing, nullptr) << c.kind;
    renderer_->Device()->InjectUploadOutOfMemory(1);
    EXPECT_EQ(drawn(failing), 0xFF000000u) << c.kind;
    EXPECT_EQ(drawn(failing), 0xFF000000u) << c.kind << ": not tried again";
    const auto boxes = answerer.boxes();
    ASSERT_EQ(boxes.size(), c.warns ? 1u : 0u) << c.kind;
    if (c.warns) {
      EXPECT_EQ(boxes[0].caption, "警告");
      EXPECT_EQ(boxes[0].text, "ディスプレイメモリが不足しています。");
    }
    tev::SpriteImage* fine = Load(c.file);
    ASSERT_NE(fine, nullptr) << c.kind;
    EXPECT_NE(drawn(fine), 0xFF000000u) << c.kind;
  }
}

TEST_F(GpuImagesTest, ThePictureLoaderTakesGifAndRefusesIcons) {
  // A 1 x 1 GIF whose one pixel is colour 0 of a red and black palette.
  const Bytes gif = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80, 0,    0,    0xFF,
                     0,    0,    0,    0,    0,    0x2C, 0,    0,    0,    0,    1,    0,    1,    0,
                     0,    2,    2,    0x44, 0x01, 0,    0x3B};
  tev::SpriteImage* image = renderer_->ImageCreate(4, 4);
  ASSERT_NE(image, nullptr);
  images_.push_back(image);
  EXPECT_EQ(renderer_->LoadPicture(image, gif.data(), uint32_t(gif.size())), 1);
  EXPECT_EQ(image->width, 1);
  EXPECT_EQ(PictureOf(image), Pixels{0xFFFF0000u});
  const Bytes icon = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(renderer_->LoadPicture(image, icon.data(), uint32_t(icon.size())), 0);
  EXPECT_NE(capture.text().find("refused"), std::string::npos) << capture.text();
  EXPECT_EQ(image->width, 1);
}

TEST_F(GpuImagesTest, SavedPngsKeepAlphaOrPremultiplyOntoBlack) {
  tev::SpriteImage* image = renderer_->ImageCreate(3, 1);
  ASSERT_NE(image, nullptr);
  images_.push_back(image);
  uint32_t* pixels = renderer_->LockPixels(image, nullptr);
  pixels[0] = 0xFF102030u;
  pixels[1] = 0x00FFFFFFu;
  pixels[2] = 0x80FF8040u;
  renderer_->UnlockPixels(image);
  const std::string folder = ::testing::TempDir();
  struct Case {
    bool alpha;
    Pixels expected;
  };
  for (const Case& c : {Case{true, {0xFF102030u, 0x00FFFFFFu, 0x80FF8040u}},
                        Case{false, {0xFF102030u, 0xFF000000u, 0xFF804020u}}}) {
    const std::string name = folder + (c.alpha ? "/gpu_save32.png" : "/gpu_save24.png");
    EXPECT_EQ(c.alpha ? renderer_->SavePng(image, name.c_str()) : renderer_->SavePng24(image, name.c_str()), 1);
    std::ifstream in(name, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    tev::PixelBuffer decoded{};
    ASSERT_TRUE(tev::DecodePng(file, &decoded)) << name;
    EXPECT_EQ(Pixels(decoded.pixels, decoded.pixels + 3), c.expected) << name;
    tev::PixelBufferRelease(&decoded);
  }
}

}  // namespace
