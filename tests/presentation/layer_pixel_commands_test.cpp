// The layer pixel, memory and image file commands through assembled scripts
// on painted layers: recorded slots and their replay, the memory token, the
// wrap of the pixel copy, the scaled copy, and the range and empty-layer
// cases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "presentation/layer_file_commands.h"
#include "presentation/layer_fixture.h"
#include "presentation/layer_pixel_ops.h"
#include "presentation/mask_decode.h"
#include "script/command_group_table.h"
#include "format/command_table.h"
#include "interface/log_lines.h"
#include "support/files.h"
#include "support/process.h"
#include "sys/text_codec.h"
#include <filesystem>
#include <string>

namespace {

using Pixels = std::vector<uint32_t>;
using layer_testing::DebugOutputCapture;

class LayerPixelCommandsTest : public layer_testing::LayerTest {
 protected:
  Pixels Read(int32_t n) {
    SpriteRecord* sprite = SpriteOf(n);
    EXPECT_NE(sprite, nullptr);
    if (!sprite) return {};
    int32_t pitch = 0, rows = 0;
    const uint32_t* pixels = TevSpriteLock(sprite, &pitch, &rows);
    Pixels out(pixels, pixels + size_t(pitch) * rows);
    TevSpriteUnlock(sprite);
    return out;
  }
  int32_t Reg(int n) const { return ctx_->registers[n]; }
};

TEST_F(LayerPixelCommandsTest, BitbltRecordsItsSlotAndTwoOperationsInASlotOrTheirTypes) {
  Script(R"(
      sp_create(2, 2, 0, 0, file("#FF000000"), 1)
      sp_create(2, 2, 0, 0, file("#FF00FF00"), 2)
      sp_bitblt(0, 0, 0, 2, 1, 1, 1, 1, 1)
      sp_delete_no_alpha(0, 1, 1, 0, 0, 1)
  )");
  const adv::LayerSlot& slot = Layer(1).slots[0];
  EXPECT_EQ(slot.type, 2u | 7u);
  EXPECT_EQ(slot.otherLayer, 2);
  EXPECT_TRUE(Layer(1).flags & adv::LayerFlagSlotsUsed);
  EXPECT_EQ(Read(1)[3], 0xFF00FF00u);
  EXPECT_EQ(Read(1)[0], 0xFF000000u);
}

TEST_F(LayerPixelCommandsTest, MemoryCommandsNeedTheLayersCurrentLockAndWrapThePixelCopy) {
  Script(R"(
      sp_create(2, 2, 0, 0, file("#FF102030"), 1)
      sp_create(2, 2, 0, 0, file("#00000000"), 2)
      sp_mem_get_byte(0, 12345, 1) -> r1
      sp_mem_lock(10, 11, 1)
      sp_mem_lock(12, 13, 2)
  )");
  const std::string one = std::to_string(ctx_->tempMemory[11]);
  const std::string two = std::to_string(ctx_->tempMemory[13]);
  ASSERT_NE(one, "0");
  Script("sp_mem_get_byte(0, " + one + ", 1) -> r2\n sp_mem_get_byte(16, " + one + ", 1) -> r3\n" +
         " sp_mem_get_byte(0, " + two + ", 1) -> r4\n sp_mem_copy_pixels(3, 12, " + one + ", 1, 0, " + two +
         ", 2)\n sp_mem_unlock(2)\n sp_mem_unlock(1)\n sp_mem_get_byte(0, " + one + ", 1) -> r5");
  EXPECT_EQ(Reg(1), 0);     // not locked
  EXPECT_EQ(Reg(2), 0x30);  // blue of pixel 0
  EXPECT_EQ(Reg(3), 0);     // past the image
  EXPECT_EQ(Reg(4), 0);     // another layer's token
  EXPECT_EQ(ctx_->tempMemory[10], 2);
  EXPECT_EQ(Reg(5), 0);  // unlocked again
  // Pixel 3's blue, then pixels 0 and 1 after the wrap.
  EXPECT_EQ(Read(2), (Pixels{0x30, 0x30, 0x30, 0}));
}

// The pixel copy wraps after (S - s) / 4 pixels of a source of S bytes at
// offset s, an offset past the end taken back by S first.
TEST_F(LayerPixelCommandsTest, PixelCopyWrapsWhenThePixelsWouldRunPastTheSource) {
  // Source 4 x 2 (32 bytes): pixel i has blue 0x40 + i and green i.
  Script(R"(
      sp_create(2, 4, 0, 0, file("#00000000"), 1)
      sp_create(2, 4, 0, 0, file("#00000000"), 2)
      sp_mem_lock(10, 11, 1)
      sp_mem_lock(12, 13, 2)
  )");
  for (int32_t i = 0; i < 8; ++i) TevSetPixel(SpriteOf(1), i % 4, i / 4, 0xFF000000u | uint32_t(i) << 8 | (0x40u + i));
  const std::string source = std::to_string(ctx_->tempMemory[11]);
  const std::string target = std::to_string(ctx_->tempMemory[13]);
  struct Case {
    int32_t offset;
    Pixels bytes;  // the bytes copied to destination bytes 0, 4, 8, ...
  };
  const Case cases[] = {
      {29, {0x40, 0x41, 0x42}},  // the last pixel is partial: straight from the start
      {28, {0x47, 0x40, 0x41}},
      {25, {0x06, 0x40, 0x41}},  // green of pixel 6, then the start
      {4, {0x41, 0x42, 0x43}},
      {32, {0x40, 0x41}},
      {40, {0x42, 0x43}},  // 40 - 32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TevSpritePaint(SpriteOf(2), nullptr, 0);
    Script("sp_mem_copy_pixels(" + std::to_string(c.bytes.size()) + ", " + std::to_string(c.offset) + ", " + source +
           ", 1, 0, " + target + ", 2)");
    Pixels copied;
    for (size_t k = 0; k < c.bytes.size(); ++k) copied.push_back(Read(2)[k] & 0xFF);
    EXPECT_EQ(copied, c.bytes);
  }
  Script("sp_mem_unlock(2)\n sp_mem_unlock(1)");
}

// A layer or slot number out of range: the range line with that number, and
// the command fails (its handler gives 0, which the interpreter reports).
TEST_F(LayerPixelCommandsTest, LayerAndSlotNumbersOutOfRangeFailTheCommand) {
  struct Case {
    const char* call;
    int32_t number;  // the number the range line names
  };
  const Case cases[] = {
      {"sp_bitblt(0, 0, 0, 2, 1, 1, 1, 1, 128)", 128},
      {"sp_bitblt(8, 0, 0, 2, 1, 1, 1, 1, 1)", 8},
      {"sp_channel_copy(0, 0, 0, 0, 200, 0, 1, 1, 0, 0, 1)", 200},
      {"sp_boxblur(8, 1, 1, 1, 2, 1)", 8},
      {"sp_gaussianblur(0, 2, 2, 128)", 128},
      {"sp_alpha_copy(0, 255, -1, 1)", -1},
      {"sp_motionblur(9, 1, 0, 1, 2, 1)", 9},
      {"sp_fill_alpha(0, 128)", 128},
      {"sp_mem_lock(10, 11, 200)", 200},
      {"sp_mem_unlock(128)", 128},
      {"sp_mem_get_byte(0, 0, 128) -> r1", 128},
      {"sp_mem_get_dword(0, 0, -1) -> r1", -1},
      {"sp_mem_set_byte(1, 0, 0, 128)", 128},
      {"sp_mem_set_dword(1, 0, 0, 200)", 200},
      {"sp_mem_copy(4, 0, 0, 128, 0, 0, 1)", 128},
      {"sp_mem_copy(4, 0, 0, 1, 0, 0, 200)", 200},
      {"sp_mem_copy_pixels(1, 0, 0, 1, 0, 0, 128)", 128},
  };
  Script(R"(
      sp_create(2, 2, 0, 0, file("#FF000000"), 1)
      sp_create(2, 2, 0, 0, file("#FF00FF00"), 2)
  )");
  const std::string range = std::string("graph error : ") + sys::cp932("範囲外の値を指定しています。") + "no = ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    DebugOutputCapture capture;
    ctx_->registers[1] = 7;
    Script(c.call);
    EXPECT_NE(capture.text().find(range + std::to_string(c.number)), std::string::npos) << capture.text();
    EXPECT_EQ(lastResult_, 0);
    if (std::string(c.call).find("-> r1") != std::string::npos) {
      EXPECT_EQ(Reg(1), 0);
    }
  }
  // In range with an empty layer: nothing happens and nothing fails.
  for (const char* call : {"sp_boxblur(7, 1, 1, 1, 5, 1)", "sp_bitblt(0, 0, 0, 2, 1, 5, 1, 1, 1)",
                           "sp_mem_unlock(5)", "sp_fill_alpha(0, 5)"}) {
    SCOPED_TRACE(call);
    Script(call);
    EXPECT_EQ(lastResult_, 1);
  }
  EXPECT_EQ(Read(1)[0], 0xFF000000u);
}

TEST_F(LayerPixelCommandsTest, StretchCopyOfEqualSizesCopiesAndItsSlotReplays) {
  Script(R"(
      sp_create(2, 2, 0, 0, file("#FF123456"), 1)
      sp_create(2, 2, 0, 0, file("#00000000"), 2)
      sp_stretch_copy(0, 1, 2)
  )");
  EXPECT_EQ(Read(2), Pixels(4, 0xFF123456u));
  EXPECT_EQ(Layer(2).slots[0].type, 8u);
  EXPECT_EQ(Layer(2).slots[0].params[0], 2);
  // What a restore does with the recorded slot.
  TevSpritePaint(SpriteOf(2), nullptr, 0);
  EXPECT_EQ(adv::AdvLayerSlotReplay(ctx_->spriteLayers, 2, Layer(2).slots[0]), 1);
  EXPECT_EQ(Read(2), Pixels(4, 0xFF123456u));
}

TEST_F(LayerPixelCommandsTest, FileCommandsRefuseLayer128AndEmptyLayers) {
  Script("sp_save_jpeg(\"x.jpg\", 128)");
  ctx_->registers[1] = 7;
  Script("sp_load_file(\"x.png\", 5) -> r1");
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Layer(5).object, nullptr);
}

// The image saves take a relative name from the program folder, with either
// separator, and write nowhere outside the game's folders: not beside them,
// not at an absolute path elsewhere, not through a linked folder.
TEST_F(LayerPixelCommandsTest, ImageSavesWriteOnlyInsideTheGameFolders) {
  testing_support::TempFolder outside("image_save_outside");
  testing_support::ScopedEnvironment tmpdir("TMPDIR", (root_ / "tmp").string());
  std::filesystem::create_directories(root_ / "sub");
  std::filesystem::create_directory_symlink(outside.path(), root_ / "link");
  const std::filesystem::path victim = outside / "victim.jpg";
  WriteFile(victim, std::string("old"));
  LogLines log;
  Script(R"(
      sp_create(2, 2, 0, 0, file("#FF336699"), 1)
      sp_save_jpeg("sub\\shot.jpg", 1)
      sp_save_jpeg("SUB/slash.jpg", 1)
      sp_save_jpeg(")" + Save() + R"(\\absolute.jpg", 1)
      sp_save_jpeg("..\\escaped.jpg", 1)
      sp_save_jpeg(")" + victim.string() + R"(", 1)
      sp_save_jpeg("link\\linked.jpg", 1)
      sp_save_png("..\\escaped.png", 1)
      sp_save_png24(")" + victim.string() + R"(", 1)
  )");
  const auto isJpeg = [](const std::vector<uint8_t>& bytes) {
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  };
  EXPECT_TRUE(isJpeg(ReadFile(root_ / "sub" / "shot.jpg")));
  EXPECT_TRUE(isJpeg(ReadFile(root_ / "sub" / "slash.jpg")));
  EXPECT_TRUE(isJpeg(ReadFile(root_ / "save" / "absolute.jpg")));
  EXPECT_FALSE(std::filesystem::exists(root_.path().parent_path() / "escaped.jpg"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path().parent_path() / "escaped.jpg"));
  EXPECT_EQ(testing_support::ReadText(victim), "old");
  EXPECT_FALSE(std::filesystem::exists(outside / "linked.jpg"));
  EXPECT_TRUE(log.Has(adv::LogKeyCommand, "Save Jpeg 1, sub\\shot.jpg")) << log.All();
  EXPECT_TRUE(log.Has(adv::LogKeyError, "Can't Save Jpeg 1, ..\\escaped.jpg")) << log.All();
  EXPECT_TRUE(log.Has(adv::LogKeyError, "Can't Save Jpeg 1, link\\linked.jpg")) << log.All();
}

TEST_F(LayerPixelCommandsTest, MotionBlurAngle1024IsAQuarterTurn) {
  // A quarter turn blurs down the column, so a single opaque pixel on row 0
  // spreads to row 1 and never across.
  Script(R"(
      sp_create(3, 3, 0, 0, file("#00000000"), 1)
      sp_create(3, 3, 0, 0, file("#00000000"), 2)
  )");
  TevSetPixel(SpriteOf(2), 1, 0, 0xFF0000FFu);
  Script("sp_motionblur(0, 1, 1024, 1, 2, 1)");
  const Pixels out = Read(1);
  EXPECT_NE(out[3 + 1], 0u);
  EXPECT_EQ(out[3 + 0], 0u);
  EXPECT_EQ(out[3 + 2], 0u);
}

TEST_F(LayerPixelCommandsTest, MaskDecoderReadsTgaAndRefusesColourMaps) {
  // 32-bit TGA of two pixels: blue 0 and blue 255.
  const std::vector<uint8_t> tga = fixtures::MakeTga(2, 1, 32, {0, 0, 0, 255, 255, 0, 0, 255});
  TevPixelBuffer mask{};
  ASSERT_EQ(adv::AdvBmpDecode(&mask, tga), 1);
  std::vector<uint32_t> white(2, 0xFFFFFFFFu);
  SpriteRecord* sprite = TevSpriteCreate(engine_.render, 2, 1, 0);
  TevSpriteSetBuffer(sprite, white.data(), 2, 1);
  TevSpriteMaskAlpha(sprite, 0, 0, 2, 1, &mask, 0, 0);
  EXPECT_EQ(TevGetPixel(sprite, 0, 0) >> 24, 0u);
  EXPECT_EQ(TevGetPixel(sprite, 1, 0) >> 24, 254u);
  TevSpriteRelease(engine_.render, sprite);
  adv::AdvBmpRelease(&mask);

  std::vector<uint8_t> mapped = tga;
  mapped[1] = 1;
  EXPECT_EQ(adv::AdvBmpDecode(&mask, mapped), 0);
  EXPECT_EQ(mask.pixels, nullptr);
  // An 8-bit TGA is grey.
  ASSERT_EQ(adv::AdvBmpDecode(&mask, fixtures::MakeTga(1, 1, 8, {0x40})), 1);
  EXPECT_EQ(mask.pixels[0], 0xFF404040u);
  adv::AdvBmpRelease(&mask);
}

// sp_set_mask with the TGA masks image tools write: an image ID field, rows
// from the top; the mask takes the alpha where its blue is 0 (left column at
// the top, right column at the bottom). What cannot be read leaves the layer.
TEST_F(LayerPixelCommandsTest, MaskFilesWithAnIdFieldOrRowsFromTheTopApply) {
  // Blue, green, red, alpha per pixel; top row first.
  const fixtures::Bytes top = {0, 0, 0, 255, 255, 0, 0, 255};
  const fixtures::Bytes bottom = {255, 0, 0, 255, 0, 0, 0, 255};
  auto rows = [](const fixtures::Bytes& first, const fixtures::Bytes& second) {
    fixtures::Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    return both;
  };
  const fixtures::Bytes id = {'M', 'A', 'S', 'K'};
  fixtures::Bytes runLength = fixtures::MakeTga(2, 2, 32, rows(bottom, top));
  runLength[2] = 10;
  const Pixels masked = {0x00FFFFFFu, 0xFEFFFFFFu, 0xFEFFFFFFu, 0x00FFFFFFu};
  const Pixels unmasked(4, 0xFFFFFFFFu);
  const struct {
    const char* name;
    fixtures::Bytes file;
    const Pixels& expected;
  } cases[] = {
      {"rows from the bottom", fixtures::MakeTga(2, 2, 32, rows(bottom, top)), masked},
      {"an image ID field", fixtures::MakeTga(2, 2, 32, rows(bottom, top), id), masked},
      {"rows from the top", fixtures::MakeTga(2, 2, 32, rows(top, bottom), {}, 0x28), masked},
      {"both", fixtures::MakeTga(2, 2, 32, rows(top, bottom), id, 0x28), masked},
      {"run-length coded", runLength, unmasked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage("mask.tga", c.file);
    Script(R"(
        sp_create(2, 2, 0, 0, file("#FFFFFFFF"), 1)
        sp_set_mask(0, 0, 0, file("MASK"), 2, 2, 0, 0, 1) -> r1
    )");
    EXPECT_EQ(Reg(1), &c.expected == &masked ? 1 : 0);
    EXPECT_EQ(Read(1), c.expected);
  }
}

TEST_F(LayerPixelCommandsTest, TextGetSizePacksHeightAndWidth) {
  Script("sp_text_get_size(\"AB\") -> r1");
  int32_t size[2] = {};
  TevFontGetSize("AB", size);
  EXPECT_EQ(Reg(1), (size[1] << 16) | size[0]);
}

}  // namespace

namespace {

TEST(LayerPixelCommandBindingTest, PixelAndImageFileCommandsAreBound) {
  using C = adv::Command;
  const C commands[] = {
      C::sp_text, C::sp_mix_file_to_sprite, C::sp_bitblt, C::sp_paint, C::sp_set_mask, C::sp_bitblt_file,
      C::draw_text, C::sp_dummy, C::sp_fill_alpha, C::sp_boxblur, C::sp_get_pixel, C::sp_set_pixel,
      C::sp_text_get_size, C::sp_channel_copy, C::sp_delete_no_alpha, C::sp_delete_no_alpha255,
      C::sp_gaussianblur, C::sp_alpha_copy, C::sp_mem_get_byte, C::sp_mem_get_dword, C::sp_mem_set_byte,
      C::sp_mem_set_dword, C::sp_mem_copy, C::sp_mem_lock, C::sp_mem_unlock, C::sp_target_render_clear,
      C::sp_target_render_add, C::sp_target_render_draw, C::sp_mem_copy_pixels, C::sp_motionblur,
      C::sp_save_jpeg, C::sp_save_png, C::sp_save_png24, C::sp_load_file, C::sp_stretch_copy,
  };
  EXPECT_EQ(std::size(commands), 35u);
  adv::AdvCommandGroupTableInit();
  // A second handler is refused where the command has one of its own.
  for (C command : commands)
    EXPECT_FALSE(adv::AdvCommandBind(command, [](adv::ScriptContext*) { return 1; }))
        << adv::CommandNameByCode(adv::CommandCodeOf(command));
  adv::AdvCommandGroupTableInit();
}

}  // namespace
