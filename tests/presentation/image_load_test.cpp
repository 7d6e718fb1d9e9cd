// Named graphics ("graphic.dat" look-ups and records applied to sprites) and
// loading images by name: painted sprites, the extension order, fast-forward
// loads and the failure lines.
#include <cstring>

#include "script/script_files.h"
#include "format/script_image.h"
#include "presentation/layer_fixture.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"

namespace {

using layer_testing::GraphicFile;
using layer_testing::GraphicRecordOf;
using layer_testing::LayerTest;
using layer_testing::Pixels;
using testing_support::DebugOutputCapture;

// Appends a zero byte after the data but passes the length without it. ASSERT_EQ here only returns
// from this helper, so a failed install does not stop the calling test by itself.
void InstallTable(std::vector<uint8_t> file) {
  file.push_back(0);
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(file.size()), 1));
  std::memcpy(block, file.data(), file.size());
  ASSERT_EQ(adv::AdvGraphicTableInstall(block, static_cast<uint32_t>(file.size() - 1)), 1);
}

// A name as the look-up takes it: 32 bytes, zero-padded.
struct Name {
  char bytes[32] = {};
  // strncpy zero-fills the rest of the 32 bytes when the text is shorter. A text of 32 bytes or
  // more would leave no terminator.
  explicit Name(const char* text) { std::strncpy(bytes, text, sizeof(bytes)); }
};

class GraphicTest : public LayerTest {};

// FACEA comes before FACE in the same bucket, so a prefix match would return FACEA's flags of
// 0x4000; getting 0x2000 and renderMode 2 shows the whole 32-byte name is compared.
TEST_F(GraphicTest, FindComparesAllThirtyTwoBytes) {
  adv::GraphicRecord face = GraphicRecordOf("FACE", 0x2000);
  face.renderMode = 2;
  InstallTable(GraphicFile({GraphicRecordOf("FACEA", 0x4000), face, GraphicRecordOf("BG", 0x80000)}));
  adv::GraphicRecord found{};
  ASSERT_EQ(adv::AdvGraphicFind(Name("FACE").bytes, &found), 1);
  EXPECT_EQ(found.flags, 0x2000u);
  EXPECT_EQ(found.renderMode, 2);
  ASSERT_EQ(adv::AdvGraphicFind(Name("BG").bytes, &found), 1);
  EXPECT_EQ(found.flags, 0x80000u);
  EXPECT_EQ(adv::AdvGraphicFind(Name("FAC").bytes, &found), 0);
  EXPECT_EQ(found.flags, 0u);  // zero-filled when nothing is found
  adv::AdvGraphicTableFree();
  EXPECT_EQ(adv::AdvGraphicFind(Name("FACE").bytes, &found), 0);
}

// Each case corrupts the bucket for the first byte 'A': a 16-bit count and then, four bytes later,
// a 32-bit offset. Each pair would reach past the file, the last one by overflowing 32 bits, so
// the look-up must find nothing rather than read out of bounds.
TEST_F(GraphicTest, DamagedBucketsAndNamesWithoutABucketFindNothing) {
  struct Case {
    const char* what;
    uint16_t count;
    uint32_t offset;
  };
  const Case cases[] = {
      {"count past the end", 2, 0},
      {"offset past the end", 1, 132},
      {"offset far past the end", 1, 0xFFFFFF00u},
      {"count and offset wrapping", 0xFFFF, 0xFFFFFFFFu - 131},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = GraphicFile({GraphicRecordOf("AB", 1)});
    // The count is stored little-endian. For 'A' (65) its bucket starts at 16 + 8 * 65 = 536,
    // after the 16-byte header.
    file[16 + 8 * 'A'] = static_cast<uint8_t>(c.count);
    file[17 + 8 * 'A'] = static_cast<uint8_t>(c.count >> 8);
    sys::ByteWriter(file).putU32(20 + 8 * 'A', c.offset);
    InstallTable(file);
    adv::GraphicRecord found{};
    EXPECT_EQ(adv::AdvGraphicFind(Name("AB").bytes, &found), 0) << c.what;
  }
  // The byte 255 has no bucket: the table ends with bucket 254.
  InstallTable(
      GraphicFile({GraphicRecordOf("\xFE"
                                   "X",
                                   1)}));
  adv::GraphicRecord found{};
  EXPECT_EQ(adv::AdvGraphicFind(Name("\xFE"
                                     "X")
                                    .bytes,
                                &found),
            1);
  EXPECT_EQ(adv::AdvGraphicFind(Name("\xFF"
                                     "X")
                                    .bytes,
                                &found),
            0);
}

// Sets five flag bits in the record so that the two calls can be compared. Only the mask passed to
// AdvGraphicApply decides which properties reach the sprite.
TEST_F(GraphicTest, ApplySetsOnlyTheMaskedPropertiesTheRecordCarries) {
  SpriteRecord* sprite = adv::AdvSpriteLoad("#FFFFFFFF", 8, 8, 0);
  adv::LayerObject* object = adv::AdvLayerObjectCreate(adv::ObjectKindLayer, 0);
  object->hSprite = sprite;
  adv::GraphicRecord record = GraphicRecordOf("X", 0x2000 | 0x80000 | 0x100000 | 0x20000 | 0x8000);
  record.renderMode = 2;
  record.colour = 0x80112233;
  record.scalePercent = 150;
  record.x = 4;
  record.y = -2;
  record.centerX = 3;
  record.centerY = 5;
  // With mask 0x2000 the painted white stays and the render mode changes, yet
  // object->graphic.flags is still copied whole.
  adv::AdvGraphicApply(object, &record, 0x2000);
  SpriteInfo info{};
  TevSpriteGetInfo(sprite, &info);
  EXPECT_EQ(info.renderMode, 3);
  EXPECT_EQ(info.color, 0xFFFFFFFFu);
  EXPECT_EQ(object->graphic.flags, record.flags);  // copied whatever the mask

  adv::AdvGraphicApply(object, &record, 0xFFFFFFFFu);
  TevSpriteGetInfo(sprite, &info);
  EXPECT_EQ(info.color, 0x80112233u);
  // scalePercent 150 becomes a scale of 1.5.
  EXPECT_EQ(info.scaleX, 1.5f);
  EXPECT_EQ(info.x, 4.0f);
  EXPECT_EQ(info.y, -2.0f);
  EXPECT_EQ(info.centerX, -3);  // stored negated

  // A record without flags is neither copied nor applied.
  adv::GraphicRecord empty = GraphicRecordOf("Y", 0);
  empty.renderMode = 7;
  // Because this record has no flags, graphic.name still reads "X" from the previous call.
  adv::AdvGraphicApply(object, &empty, 0xFFFFFFFFu);
  EXPECT_EQ(std::strcmp(object->graphic.name, "X"), 0);
  adv::AdvLayerObjectReleaseNow(object);
}

class ImageLoadTest : public LayerTest {};

// A name of the form "#AARRGGBB" paints every pixel that colour. The last pixel is indexed as row
// rows - 1 times pitch plus column 19.
TEST_F(ImageLoadTest, PaintedNameGivesASpriteOfThatColourAndSize) {
  SpriteRecord* sprite = adv::AdvSpriteLoad("#80FF0000", 20, 10, 0);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(TevSpriteGetWidth(sprite), 20);
  EXPECT_EQ(TevSpriteGetHeight(sprite), 10);
  int32_t pitch = 0, rows = 0;
  const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels[0], 0x80FF0000u);
  EXPECT_EQ(pixels[size_t(rows - 1) * pitch + 19], 0x80FF0000u);
  TevSpriteUnlock(sprite);
  TevSpriteRelease(ctx_->render, sprite);

  // While fast-forwarding: a header-only record of that size, nothing drawn.
  ctx_->sceneSkip = 1;
  const int32_t before = TevGetAllocCount();
  SpriteRecord* header = adv::AdvSpriteLoad("#80FF0000", 200, 100, 0);
  ASSERT_NE(header, nullptr);
  SpriteInfo info{};
  ASSERT_EQ(TevSpriteGetInfo(header, &info), 1);
  EXPECT_EQ(info.width, 200);
  EXPECT_EQ(info.height, 100);
  EXPECT_EQ(TevGetAllocCount(), before + 1);  // the record alone
  TevMemoryFree(header);
}

// ONLY exists only as a red PNG. BOTH exists as PNG, BMP and PGD, and comes back blue, which is
// the PGD's colour, so PGD is tried before the other two.
TEST_F(ImageLoadTest, ExtensionsAreTriedInTheirOrder) {
  const Pixels red(4, 0xFFFF0000u);
  const Pixels blue(4, 0xFF0000FFu);
  WriteImage("only.png", fixtures::EncodePng(red, 2, 2));
  WriteImage("both.png", fixtures::EncodePng(red, 2, 2));
  WriteImage("both.bmp", fixtures::MakeBmp(2, 2, 32, fixtures::Bytes(16, 0x40)));
  WriteImage("both.pgd", layer_testing::GeImage(2, 2, blue));
  struct Case {
    const char* name;
    uint32_t pixel;
  };
  for (const Case& c : {Case{"ONLY", 0xFFFF0000u}, Case{"BOTH", 0xFF0000FFu}}) {
    // The names that do not exist (a movie ONLY.mpg among them) are expected
    // misses: the load that finds its picture prints nothing.
    DebugOutputCapture capture;
    SpriteRecord* sprite = adv::AdvSpriteLoad(c.name, 0, 0, 0);
    EXPECT_EQ(capture.text(), "") << c.name;
    ASSERT_NE(sprite, nullptr) << c.name;
    int32_t pitch = 0, rows = 0;
    EXPECT_EQ(TevSpriteLock(sprite, &pitch, &rows)[0], c.pixel) << c.name;
    TevSpriteUnlock(sprite);
    TevSpriteRelease(ctx_->render, sprite);
  }
}

// Uses the exact text for the plain miss. The delta case searches with find, because the capture
// already holds the first line and may hold more.
TEST_F(ImageLoadTest, FailuresNameTheMissingImage) {
  DebugOutputCapture capture;
  EXPECT_EQ(adv::AdvSpriteLoad("NOWHERE", 0, 0, 0), nullptr);
  // One line for the image, none for the extensions tried on the way.
  EXPECT_EQ(capture.text(), "sprite load error [NOWHERE]\n");

  // A delta image whose base image is missing names the base.
  fixtures::Bytes delta(64, 0);
  // The delta file starts with "PGD3" and carries its base image's name at byte 14. No file of
  // that name exists, so the load returns null.
  std::memcpy(delta.data(), "PGD3", 4);
  std::memcpy(delta.data() + 14, "BASEIMAGE", 9);
  WriteImage("delta.pgd", delta);
  EXPECT_EQ(adv::AdvSpriteLoad("DELTA", 0, 0, 0), nullptr);
  EXPECT_NE(capture.text().find("sprite base load error [BASEIMAGE]"), std::string::npos) << capture.text();
}

}  // namespace
