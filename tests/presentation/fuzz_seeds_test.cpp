// The seed files of the presentation fuzz targets: "graphic.dat" images
// (plain and scrambled) and layer blocks of the save state as a save writes
// them. The test checks that every seed reads back; with TEV_FUZZ_SEED_DIR
// set to the tree's fuzz folder it also writes them beside their targets, to
// fuzz/presentation/corpus/<target>/<seed> (the committed corpora were made
// that way); the layer and effect blocks also seed the save-slot target.

#include "script/save_buffer.h"
#include "format/script_format.h"
#include "format/script_image.h"
#include "presentation/layer_fixture.h"
#include "presentation/mask_decode.h"
#include "presentation/raster_fx.h"
#include "presentation/screen_effect.h"
#include "support/files.h"
#include "support/save_block_check.h"

namespace {

using layer_testing::GraphicFile;
using layer_testing::GraphicRecordOf;
using layer_testing::LayerTest;

void WriteSeed(const char* target, const std::string& name, const std::vector<uint8_t>& bytes) {
  EXPECT_TRUE(testing_support::WriteFuzzSeed("presentation", target, name, bytes)) << target << "/" << name;
}

class FuzzSeedTest : public LayerTest {};

TEST_F(FuzzSeedTest, GraphicTableSeedsFindTheirRecords) {
  adv::GraphicRecord face = GraphicRecordOf("FACE01", 0x2000 | 0x4000);
  std::strcpy(face.animeName, "BLINK");
  adv::GraphicRecord chara = GraphicRecordOf("CHARA", 0x20000 | 0x100000);
  std::strcpy(chara.fileName, "BODY");
  chara.scalePercent = 150;
  const std::vector<uint8_t> plain = GraphicFile({face, GraphicRecordOf("FACE02", 0x80000), chara});
  std::vector<uint8_t> scrambled = plain;
  scrambled[0] = '$';
  adv::ScrambleBuffer(scrambled.data() + 16, scrambled.size() - 16);
  int seed = 0;
  for (const std::vector<uint8_t>& file : {plain, scrambled}) {
    std::vector<uint8_t> copy = file;
    copy.push_back(0);
    auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(copy.size()), 1));
    std::memcpy(block, copy.data(), copy.size());
    ASSERT_EQ(adv::AdvGraphicTableInstall(block, static_cast<uint32_t>(file.size())), 1);
    adv::GraphicRecord found{};
    char name[32] = "CHARA";
    EXPECT_EQ(adv::AdvGraphicFind(name, &found), 1);
    EXPECT_EQ(found.scalePercent, 150);
    adv::AdvGraphicTableFree();
    WriteSeed("graphic_table", "seed" + std::to_string(seed++), file);
  }
}

TEST_F(FuzzSeedTest, LayerSaveSeedsReadBackWhole) {
  Load(R"(.file "PIC")");
  WriteGe("pic.pgd", 6, 4, 0xFF00FF00u);
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 1, "PIC", 0, 0), 1);
  Layer(1).object->nameReference = adv::StringRef(0);
  std::memcpy(Layer(1).object->nameText, "PIC", 4);
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 2, "#FF00FF00", 5, 3), 1);
  Layer(2).object->nameReference = adv::StringRef(1);
  std::memcpy(Layer(2).object->nameText, "#FF00FF00", 10);
  Layer(2).slots[0] = {adv::SlotChildLink, 1, {}, {}, {}};
  Layer(2).flags |= adv::LayerFlagSlotsUsed | adv::LayerFlagShaking;
  Layer(2).shakeDuration = -1;
  Layer(2).shakeAmplitude = 4;
  adv::LayerTextEntry text{};
  text.kind = 1;
  std::strcpy(text.text, "text");
  adv::AdvLayerTextAdd(&Layer(2), text);
  ctx_->layerWindowTable.slots[0] = {2, -134, 10, 20};

  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvGraphicSave(&state, ctx_->spriteLayers, ctx_->layerWindowTable);
  buffer.resize(static_cast<size_t>(state.position));
  adv::AdvLayerInitAll(ctx_->spriteLayers);
  adv::SaveState read = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(buffer.size()));
  adv::AdvGraphicLoad(&read, ctx_->tables, ctx_->spriteLayers, &ctx_->layerWindowTable);
  EXPECT_EQ(read.position, read.loadedLength);
  EXPECT_NE(Layer(1).object, nullptr);
  EXPECT_NE(Layer(2).object, nullptr);
  testing_support::ExpectBlockChecksPassExactly(buffer, {adv::AdvGraphicCheck});
  WriteSeed("layer_save", "seed0", buffer);
  EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_slot", "layers0", buffer));
  // An empty block: the window table and 64 empty layers.
  WriteSeed("layer_save", "seed1", std::vector<uint8_t>(128 + 64 * 4, 0));
}

TEST_F(FuzzSeedTest, EffectSaveSeedsReadBackWhole) {
  // Running effects of every kind (a shake, snow, a screen raster) and two
  // rasters on one layer, the newer fading; their blocks follow each other.
  // The layer and the 255 flakes fill the fixture's 256 image slots.
  Load(R"(.file "SNOW")");
  WriteGe("snow.pgd", 6, 2, 0xFFFFFFFFu);
  WriteGe("pic.pgd", 4, 4, 0xFF00FF00u);
  TevEffectEnable(1);
  ASSERT_EQ(adv::AdvLayerLoad(ctx_, 1, "PIC", 0, 0), 1);
  auto run = [&](adv::Command command, std::initializer_list<int32_t> arguments) {
    for (int32_t value : arguments) adv::AdvStackPush(ctx_, value);
    return adv::AdvCommandHandlerFind(static_cast<uint32_t>(command))(ctx_);
  };
  ASSERT_EQ(run(adv::Command::shake, {0, -1, 6, 2}), 1);
  ASSERT_EQ(run(adv::Command::snow, {20, 30, 0, 1 /* File.dat record 1 */}), 1);
  ASSERT_EQ(run(adv::Command::raster, {1000, 10, 20, 5}), 1);
  ASSERT_EQ(run(adv::Command::fx_raster_start, {800, 0, 40, 1}), 1);
  ASSERT_EQ(run(adv::Command::fx_raster_start, {900, 30, 0, 1}), 1);
  ASSERT_EQ(run(adv::Command::fx_raster_stop, {100, 1}), 1);

  std::vector<uint8_t> buffer(adv::SaveBufferSize);
  adv::SaveState state = adv::AdvSaveStateOver(buffer.data(), 0);
  adv::AdvEffectSave(&state);
  adv::AdvFxSave(&state);
  buffer.resize(static_cast<size_t>(state.position));
  adv::AdvEffectClearAll(ctx_);
  adv::AdvFxReset();
  adv::SaveState read = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_EQ(adv::AdvEffectLoad(&read), 1);
  EXPECT_EQ(adv::AdvFxLoad(&read), 1);
  EXPECT_EQ(read.position, read.loadedLength);
  testing_support::ExpectBlockChecksPassExactly(buffer, {adv::AdvEffectCheck, adv::AdvFxCheck});
  EXPECT_EQ(ctx_->effectState.activeMask, adv::EffectShake | adv::EffectSnow | adv::EffectRaster);
  EXPECT_NE(Layer(1).fxSlot, 0u);
  adv::AdvEffectClearAll(ctx_);
  adv::AdvFxReset();
  WriteSeed("effect_save", "seed0", buffer);
  EXPECT_TRUE(testing_support::WriteFuzzSeed("save", "save_slot", "effects0", buffer));
  // Nothing running: an empty mask and an empty raster block.
  WriteSeed("effect_save", "seed1", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
}

}  // namespace

namespace {

TEST(MaskDecodeSeedTest, MaskSeedsDecode) {
  // A 24-bit BMP of 3 x 1 with its padding, 8- and 32-bit TGA masks, and a
  // 32-bit one with an image ID field and its rows from the top.
  const std::vector<std::vector<uint8_t>> seeds = {
      fixtures::MakeBmp(3, 1, 24, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}),
      fixtures::MakeTga(2, 1, 8, {0x00, 0xFF}),
      fixtures::MakeTga(2, 2, 32, {0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255}),
      fixtures::MakeTga(2, 2, 32, {0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255}, {'I', 'D'}, 0x28),
  };
  int seed = 0;
  for (const std::vector<uint8_t>& file : seeds) {
    TevPixelBuffer record{};
    EXPECT_EQ(adv::AdvBmpDecode(&record, file), 1);
    adv::AdvBmpRelease(&record);
    EXPECT_TRUE(testing_support::WriteFuzzSeed("presentation", "mask_decode", "seed" + std::to_string(seed++), file));
  }
}

}  // namespace
