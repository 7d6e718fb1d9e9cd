// Sprites from files, headers, other sprites and texts, through the exported
// interface: every image kind loaded through the file layer, refused files
// (missing, larger than the load buffer, read short, corrupt), delta images
// on their base, header-only records, scaled copies and their refusals, and
// the option prefix of sprite texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "media/pixels/pixel_kernels.h"
#include "media/sprite/sprite_fixture.h"
#include "support/capture.h"

namespace fs = std::filesystem;

namespace {

using fixtures::Bytes;
using sprite_testing::OnBlack;
using sprite_testing::Pixels;
using sprite_testing::RawPixels;

// These tests load sprites through the file layer and read them back two ways: the pixel words
// under a lock, and the SpriteInfo that TevSpriteGetInfo fills.
class SpriteLoadTest : public sprite_testing::SpriteTest {
 protected:
  // The sprite's image pixels, row by row.
  static Pixels ImagePixels(SpriteRecord* sprite) {
    int32_t width = 0, height = 0;
    // The first output is the lock's row pitch, and the copy takes pitch × rows words. A failed
    // lock gives an empty vector, and the sprite is unlocked either way before returning.
    const uint32_t* pixels = TevSpriteLock(sprite, &width, &height);
    Pixels out = pixels ? Pixels(pixels, pixels + size_t(width) * height) : Pixels{};
    TevSpriteUnlock(sprite);
    return out;
  }
  static SpriteInfo Info(SpriteRecord* sprite) {
    SpriteInfo info{};
    // A failed GetInfo reports here but still returns the zeroed record, so the caller's later
    // checks fail against zeros instead of stopping.
    EXPECT_EQ(TevSpriteGetInfo(sprite, &info), 1);
    return info;
  }
};

// A GE image of raw pixels whose display size is one cell of displayWidth
// (position 10, 20 from the fixture writer).
Bytes GeStrip(uint32_t width, uint32_t height, uint32_t displayWidth, const Pixels& pixels) {
  Bytes file = fixtures::MakeGe(width, height, 0, RawPixels(pixels));
  // This overwrites the 32-bit field at byte 20 of the built file. The display width then reads
  // back as that value, so a 2-wide image shows one column.
  fixtures::PutU32(file, 20, displayWidth);
  return file;
}

TEST_F(SpriteLoadTest, EachImageKindLoadsThroughTheFileLayer) {
  const Pixels four = {0xFF102030, 0x80405060, 0xFF708090, 0x00A0B0C0};
  const Pixels six = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
  struct Case {
    const char* file;   // stored name
    const char* asked;  // name given to the load
    Bytes bytes;
    float x, y;
    int32_t imageWidth, imageHeight, displayWidth, displayHeight;
    Pixels pixels;  // empty: not compared (lossy)
  };
  // The GE file is stored lower-case but asked for upper-case, so the file layer finds it
  // regardless of case and the info keeps the asked name. The JPEG pixels are left empty because
  // the encoding is lossy.
  const Case cases[] = {
      {"strip.pgd", "STRIP.PGD", GeStrip(2, 2, 1, four), 10, 20, 2, 2, 1, 2, four},
      {"a.png", "a.png", fixtures::EncodePng(six, 3, 2), 0, 0, 3, 2, 3, 2, six},
      {"a.tga",
       "a.tga",
       fixtures::MakeTga(2, 1, 32, RawPixels({0xFF0000FF, 0xFF00FF00})),
       0,
       0,
       2,
       1,
       2,
       1,
       {0xFF0000FF, 0xFF00FF00}},
      {"a.bmp", "a.bmp", fixtures::MakeBmp(1, 1, 24, {0x11, 0x22, 0x33, 0}), 0, 0, 1, 1, 1, 1, {0xFF332211}},
      {"a.jpg", "a.jpg", fixtures::EncodeJpeg(Pixels(64, 0xFF808080), 8, 8), 0, 0, 8, 8, 8, 8, {}},
  };
  for (const Case& c : cases) {
    Write(c.file, c.bytes);
    SpriteRecord* sprite = Keep(TevSpriteLoad(render_, c.asked, 9));
    ASSERT_NE(sprite, nullptr) << c.file;
    const SpriteInfo info = Info(sprite);
    // A loaded sprite starts hidden, and the priority given to the load (9) becomes the value of
    // its list node.
    EXPECT_EQ(info.visible, 0) << c.file;
    EXPECT_EQ(info.x, c.x) << c.file;
    EXPECT_EQ(info.y, c.y) << c.file;
    EXPECT_EQ(info.imageWidth, c.imageWidth) << c.file;
    EXPECT_EQ(info.imageHeight, c.imageHeight) << c.file;
    EXPECT_EQ(info.width, c.displayWidth) << c.file;
    EXPECT_EQ(info.height, c.displayHeight) << c.file;
    EXPECT_STREQ(info.name, c.asked);
    TevRect rect;
    TevSpriteGetRect(sprite, &rect);
    EXPECT_EQ(rect.right, c.displayWidth) << c.file;
    EXPECT_EQ(rect.bottom, c.displayHeight) << c.file;
    EXPECT_EQ(sprite->node->value, 9) << c.file;
    if (!c.pixels.empty()) {
      EXPECT_EQ(ImagePixels(sprite), c.pixels) << c.file;
    }
  }
  // Shown, the GE strip draws its first cell at its own position.
  SpriteRecord* strip = sprites_.front();
  TevSpriteSetPos(strip, 3, 2, 0);
  TevSpriteViewCtrl(strip, 1);
  const Pixels frame = Frame();
  // Back-buffer index = row × Width + column, so (3, 2) is the strip's first pixel blended onto
  // black. One column to the right stays black because the display width is 1.
  EXPECT_EQ(frame[size_t(2) * Width + 3], OnBlack(0xFF102030));
  EXPECT_EQ(frame[size_t(2) * Width + 4], 0xFF000000u) << "only the first cell";
}

TEST_F(SpriteLoadTest, RefusedFilesGiveNoSpriteAndLeaveNothingBehind) {
  // A good load first: the load buffer then holds a decodable image.
  Write("good.tga", fixtures::MakeTga(1, 1, 32, RawPixels({0xFFFFFFFF})));
  // With a decodable image already in the shared load buffer, a refused file cannot pass by
  // decoding bytes left over from an earlier load.
  Keep(TevSpriteLoad(render_, "good.tga", 0));
  struct stat sysfs {};
  // This sysfs file reports a size larger than what a read returns, so it drives the short-read
  // path. Its case is skipped where the file is absent or too small.
  const char* shortFile = "/sys/devices/system/cpu/online";  // states 4096 bytes, holds a few
  const bool haveShortFile = stat(shortFile, &sysfs) == 0 && sysfs.st_size > 64;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* log;  // empty: nothing logged
  };
  const Case cases[] = {
      {"missing.tga", [] {}, ""},
      {"huge.tga",
       [&] {
         Write("huge.tga", Bytes(1, 0));
         // The file is grown sparse to one byte past the buffer size, so the size check refuses it
         // without writing that much data.
         fs::resize_file(folder_ / "huge.tga", uint64_t{tev::LoadBufferSize} + 1);  // sparse
       },
       "file too large for the load buffer"},
      {"corrupt.pgd", [&] { Write("corrupt.pgd", Bytes(fixtures::MakeGe(64, 64, 0, Bytes(16, 1)))); },
       "error LoadMemory"},
      {shortFile, [] {}, "could not be read whole"},
  };
  // Every refusal must free what it allocated, so the block count after each case must equal the
  // count taken before the loop.
  const int32_t blocks = TevGetAllocCount();
  for (const Case& c : cases) {
    if (c.name == shortFile && !haveShortFile) continue;
    c.prepare();
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(TevSpriteLoad(render_, c.name, 0), nullptr) << c.name;
    // A missing file is refused silently. The other cases must name their cause in the debug
    // output.
    if (*c.log)
      EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
    else
      EXPECT_EQ(capture.text(), "") << c.name;
    EXPECT_EQ(TevGetAllocCount(), blocks) << c.name;
  }
  // The render list holds the head and then the good sprite's node alone, so no refused load left
  // a node behind.
  EXPECT_EQ(render_->head.next->next, nullptr) << "only the good sprite's node";
}

TEST_F(SpriteLoadTest, ADeltaImageLoadsOntoItsBase) {
  Write("base.pgd", fixtures::MakeGe(3, 2, 0, RawPixels(Pixels(6, 0x12345678))));
  Write("delta.pgd", fixtures::MakeDelta("PGD3", 2, 1, 1, 1, 32, "base.pgd", {0, 1, 2, 3, 0x80}));
  SpriteRecord* sprite = Keep(TevSpriteLoad(render_, "delta.pgd", 4));
  ASSERT_NE(sprite, nullptr);
  Pixels expected(6, 0x12345678);
  // Index 5 is row 1, column 2 of the 3-wide base, matching the delta's 2, 1 arguments. Only that
  // pixel changes, XORed with 0x80030201.
  expected[5] ^= 0x80030201;
  EXPECT_EQ(ImagePixels(sprite), expected);
  const SpriteInfo info = Info(sprite);
  EXPECT_STREQ(info.name, "") << "a delta sprite keeps no name";
  EXPECT_EQ(info.x, 10.0f);  // the base's position
  EXPECT_EQ(info.y, 20.0f);
  // A lock count of 0 shows the load released its lock on the base image before returning.
  EXPECT_EQ(sprite->locked.load(), 0);
  EXPECT_EQ(sprite->node->value, 4);

  // A delta reaching outside its base: nothing is made.
  Write("outside.pgd", fixtures::MakeDelta("PGD3", 3, 1, 1, 1, 32, "base.pgd", {0, 1, 2, 3, 0x80}));
  const int32_t blocks = TevGetAllocCount();
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(TevSpriteLoad(render_, "outside.pgd", 4), nullptr);
  EXPECT_NE(capture.text().find("outside the base image"), std::string::npos) << capture.text();
  EXPECT_EQ(TevGetAllocCount(), blocks);
  EXPECT_EQ(render_->head.next->next, nullptr);
}

TEST_F(SpriteLoadTest, HeaderOnlyRecordsAreMeasuredFromTheHeader) {
  Write("base.pgd", GeStrip(40, 30, 10, Pixels(1200, 0)));
  Write("png.png", fixtures::EncodePng(Pixels(6, 0xFF000000), 3, 2));
  Write("bmp.bmp", fixtures::MakeBmp(5, 7, 24, Bytes(7 * 16, 0)));
  Write("tga.tga", fixtures::MakeTga(6, 4, 32, Bytes(6 * 4 * 4, 0)));
  Write("jpg.jpg", fixtures::EncodeJpeg(Pixels(9 * 5, 0xFF808080), 9, 5));
  Write("d3.pgd", fixtures::MakeDelta("PGD3", 0, 0, 1, 1, 32, "base.pgd", {0, 0, 0, 0, 0}));
  Write("d2.pgd", fixtures::MakeDelta("PGD2", 0, 0, 1, 1, 32, "base.pgd", {0, 0, 0, 0, 0}));
  Write("nobase.pgd", fixtures::MakeDelta("PGD3", 0, 0, 1, 1, 32, "gone.pgd", {0, 0, 0, 0, 0}));
  Write("short.pgd", Bytes{0x47, 0x45, 32, 0, 1, 0});  // a GE header cut after 6 bytes
  Write("deltabase.pgd", fixtures::MakeDelta("PGD3", 0, 0, 1, 1, 32, "d3.pgd", {0, 0, 0, 0, 0}));
  struct Case {
    const char* name;
    bool made;
    float x, y;
    int32_t imageWidth, imageHeight, displayWidth, displayHeight;
    const char* log;
  };
  // The deltas, both PGD3 and PGD2, report the base's header sizes and position. A delta whose
  // base is missing is refused silently. A delta whose base is itself a delta is refused with a
  // log.
  const Case cases[] = {
      {"base.pgd", true, 10, 20, 40, 30, 10, 30, ""},
      {"d3.pgd", true, 10, 20, 40, 30, 10, 30, ""},  // measured by its base
      {"d2.pgd", true, 10, 20, 40, 30, 10, 30, ""},
      {"png.png", true, 0, 0, 3, 2, 3, 2, ""},
      {"bmp.bmp", true, 0, 0, 5, 7, 5, 7, ""},
      {"tga.tga", true, 0, 0, 6, 4, 6, 4, ""},
      {"jpg.jpg", true, 0, 0, 9, 5, 9, 5, ""},
      {"missing.pgd", false, 0, 0, 0, 0, 0, 0, ""},
      {"nobase.pgd", false, 0, 0, 0, 0, 0, 0, ""},
      {"short.pgd", false, 0, 0, 0, 0, 0, 0, "too short for its header"},
      {"deltabase.pgd", false, 0, 0, 0, 0, 0, 0, "is a delta image itself"},
  };
  const int32_t blocks = TevGetAllocCount();
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    // With a name, the 99 × 99 size is ignored and the sizes come from the file header. Priority 3
    // still lands in the record.
    SpriteRecord* sprite = TevSpriteInfoCreate(c.name, 99, 99, 3);
    if (*c.log)
      EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
    else
      EXPECT_EQ(capture.text(), "") << c.name;
    ASSERT_EQ(sprite != nullptr, c.made) << c.name;
    if (!sprite) continue;
    // A header-only record has no image and no list node, so TevMemoryFree releases it instead of
    // the sprite release.
    EXPECT_EQ(sprite->image, nullptr);
    EXPECT_EQ(sprite->node, nullptr);
    const SpriteInfo info = Info(sprite);
    EXPECT_EQ(info.x, c.x) << c.name;
    EXPECT_EQ(info.y, c.y) << c.name;
    EXPECT_EQ(info.imageWidth, c.imageWidth) << c.name;
    EXPECT_EQ(info.imageHeight, c.imageHeight) << c.name;
    EXPECT_EQ(info.width, c.displayWidth) << c.name;
    EXPECT_EQ(info.height, c.displayHeight) << c.name;
    EXPECT_EQ(info.priority, 3);
    EXPECT_STREQ(info.name, c.name);
    TevRect rect;
    TevSpriteGetRect(sprite, &rect);
    EXPECT_EQ(rect.right, c.displayWidth) << c.name;
    EXPECT_EQ(rect.bottom, c.displayHeight) << c.name;
    TevMemoryFree(sprite);  // a header-only record is a plain block
  }
  EXPECT_EQ(TevGetAllocCount(), blocks);

  // Without a name: the given size.
  SpriteRecord* sized = TevSpriteInfoCreate(nullptr, 640, 480, 0);
  ASSERT_NE(sized, nullptr);
  const SpriteInfo info = Info(sized);
  EXPECT_EQ(info.imageWidth, 640);
  EXPECT_EQ(info.imageHeight, 480);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_STREQ(info.name, "");
  TevMemoryFree(sized);
}

TEST_F(SpriteLoadTest, ACopyScalesTheSourceRectangleIntoANewSprite) {
  Pixels image(16);
  // Pixel i is grey at level i × 0x0F, so every pixel of the 4 × 4 image differs from the others.
  for (uint32_t i = 0; i < 16; ++i) image[i] = 0xFF000000u | i * 0x0F0F0F;
  SpriteRecord* source = Shown(4, 4, image, 1.5f, 2.5f);
  TevSpriteSetPos(source, 1.5f, 2.5f, 3.0f);
  TevSpriteSetOffsetRect(source, 2, 2);
  const TevRect from{1, 1, 3, 3};
  // The source rectangle (1, 1)-(3, 3) covers indices 5, 6, 9 and 10: row × 4 + column.
  const Pixels part = {image[5], image[6], image[9], image[10]};

  const TevRect same{0, 0, 2, 2};
  // Copying to a 2 × 2 destination keeps the pixels exact. The copy takes the source's position,
  // depth and 2 × 2 display size, starts hidden, and its priority 6 becomes its node value.
  SpriteRecord* copy = Keep(TevSpriteCopy(render_, source, &from, &same, 6));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ImagePixels(copy), part);
  SpriteInfo info = Info(copy);
  EXPECT_EQ(info.visible, 0);
  EXPECT_EQ(info.x, 1.5f);
  EXPECT_EQ(info.y, 2.5f);
  EXPECT_EQ(info.z, 3.0f);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(copy->node->value, 6);

  const TevRect larger{5, 5, 9, 11};  // 4 x 6: scales 2 and 3
  SpriteRecord* scaled = Keep(TevSpriteCopy(render_, source, &from, &larger, 0));
  ASSERT_NE(scaled, nullptr);
  Pixels expected(24);
  // The expected image comes from the same bilinear kernel with the same factors 4/2 and 6/2. So
  // this checks how the copy uses the kernel, not the kernel itself.
  tev::ScaleBilinear(expected.data(), 4, 6, part.data(), 2, 2, 2.0f, 3.0f);
  EXPECT_EQ(ImagePixels(scaled), expected);
  info = Info(scaled);
  EXPECT_EQ(info.imageWidth, 4);
  EXPECT_EQ(info.imageHeight, 6);
  EXPECT_EQ(info.width, 4);  // trunc(2 x 2), trunc(3 x 2)
  EXPECT_EQ(info.height, 6);

  struct Case {
    const char* name;
    TevRect from;
    TevRect to;
    const char* log;
  };
  // The first three cases have a zero-width, inverted or zero-height rectangle. The last two cross
  // the 4 × 4 image, with a right edge of 5 or a top of -1. All must be refused without keeping a
  // block.
  const Case cases[] = {
      {"no source width", {1, 1, 1, 3}, {0, 0, 2, 2}, "empty rectangle"},
      {"negative source height", {1, 3, 3, 1}, {0, 0, 2, 2}, "empty rectangle"},
      {"no destination height", {1, 1, 3, 3}, {0, 0, 2, 0}, "empty rectangle"},
      {"source right of the image", {2, 0, 5, 2}, {0, 0, 2, 2}, "must lie inside"},
      {"source above the image", {0, -1, 2, 2}, {0, 0, 2, 2}, "must lie inside"},
  };
  const int32_t blocks = TevGetAllocCount();
  for (const Case& c : cases) {
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(TevSpriteCopy(render_, source, &c.from, &c.to, 0), nullptr) << c.name;
    EXPECT_NE(capture.text().find(c.log), std::string::npos) << c.name << ": " << capture.text();
    EXPECT_EQ(TevGetAllocCount(), blocks) << c.name;
  }
}

TEST_F(SpriteLoadTest, TheTextOptionPrefixIsReadUpToItsEndOrTheTerminator) {
  struct Case {
    const char* text;
    bool hasBackground;
    uint32_t background;
    bool hasSize;
    int32_t size;
    const char* rest;
  };
  // The prefix is a comma list inside "<...>". bkcolor takes hex and size a signed decimal, and
  // unknown keys are ignored. With no ">" the prefix runs to the terminator and leaves an empty
  // rest. A value stops at its first non-digit, so "1x" gives size 1, and the first ">" ends the
  // prefix.
  const Case cases[] = {
      {"plain", false, 0, false, 0, "plain"},  {"<bkcolor=FF00FF80,size=24>text", true, 0xFF00FF80, true, 24, "text"},
      {"<size=-3>x", false, 0, true, -3, "x"}, {"<other>x", false, 0, false, 0, "x"},
      {"<>", false, 0, false, 0, ""},          {"<size=12", false, 0, true, 12, ""},  // no ">": stops at the terminator
      {"<bkcolor=", true, 0, false, 0, ""},    {"<size=1x>y>z", false, 0, true, 1, "y>z"},  // the first ">" ends it
  };
  for (const Case& c : cases) {
    const tev::TextOptions options = tev::ParseTextOptions(c.text);
    EXPECT_EQ(options.hasBackground, c.hasBackground) << c.text;
    EXPECT_EQ(options.background, c.background) << c.text;
    EXPECT_EQ(options.hasSize, c.hasSize) << c.text;
    EXPECT_EQ(options.size, c.size) << c.text;
    EXPECT_STREQ(options.text, c.rest) << c.text;
  }

  // A text of options only makes no sprite and draws nothing.
  const int32_t blocks = TevGetAllocCount();
  // Once the options are removed nothing is left to draw, so no sprite is made, whether or not the
  // prefix is closed.
  EXPECT_EQ(TevSpriteCreateText(render_, "<size=20>", 0, 0xFFFFFFFF), nullptr);
  EXPECT_EQ(TevSpriteCreateText(render_, "<size=20", 0, 0xFFFFFFFF), nullptr);
  SpriteRecord* sprite = Keep(TevSpriteCreate(render_, 4, 4, 0));
  // Drawing options-only text onto an existing sprite returns 0 and leaves its colour reading
  // 0xFFFFFFFF.
  EXPECT_EQ(TevSpriteCreateTextEx(sprite, "<bkcolor=FF000000>", 0, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(sprite->color, 0xFFFFFFFFu);
  // One 4 × 4 sprite accounts for four counted blocks, so the refused texts added none.
  EXPECT_EQ(TevGetAllocCount(), blocks + 4) << "only the sprite made here";
}

}  // namespace
