// The seed files of the presentation fuzz targets: "graphic.dat" images
// (plain and scrambled) and layer blocks of the save state as a save writes
// them. The test checks that every seed reads back; with TEV_FUZZ_SEED_DIR
// set to the tree's fuzz folder it also writes them beside their targets, to
// fuzz/presentation/corpus/<target>/<seed> (the committed corpora were made
// that way).

#include "save/save_state.h"
#include "format/script_format.h"
#include "format/script_image.h"
#include "presentation/layer_fixture.h"
#include "presentation/mask_decode.h"
#include "support/files.h"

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
  WriteSeed("layer_save", "seed0", buffer);
  // An empty block: the window table and 64 empty layers.
  WriteSeed("layer_save", "seed1", std::vector<uint8_t>(128 + 64 * 4, 0));
}

}  // namespace

namespace {

TEST(MaskDecodeSeedTest, MaskSeedsDecode) {
  // A 24-bit BMP of 3 x 1 with its padding, 8- and 32-bit TGA masks.
  const std::vector<std::vector<uint8_t>> seeds = {
      fixtures::MakeBmp(3, 1, 24, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}),
      fixtures::MakeTga(2, 1, 8, {0x00, 0xFF}),
      fixtures::MakeTga(2, 2, 32, {0, 0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255}),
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
