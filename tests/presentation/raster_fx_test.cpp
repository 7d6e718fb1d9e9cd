// The per-layer raster commands from assembled scripts: starting a layer's
// wave, the slots it takes, fading back and waiting for the end, clearing,
// the range checks, and the raster block of the save state.
#include "presentation/raster_fx.h"

#include <algorithm>
#include <cstring>

#include "media/effect/fx_effect.h"
#include "media/sprite/sprite.h"
#include "presentation/command_lines.h"
#include "presentation/layer_fixture.h"
#include "script/script_log.h"
#include "sys/text_codec.h"

namespace {

using presentation_testing::CommandLines;
using presentation_testing::Logged;
using layer_testing::LayerTest;
using testing_support::DebugOutputCapture;

constexpr uint32_t Red = 0xFFFF0000u;

// Each test starts with effects on, command lines collected for Logged, the raster slots reset and
// an 8 x 8 red picture written as pic.pgd, which the scripts load as file("PIC").
class RasterFxTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    TevEffectEnable(1);
    presentation_testing::CollectCommandLines();
    adv::AdvFxReset();
    WriteGe("pic.pgd", 8, 8, Red);
  }
  void TearDown() override {
    adv::AdvLogObserverSet(nullptr);
    adv::AdvFxReset();
    LayerTest::TearDown();
  }

  int32_t FxState(int32_t layer) { return TevSpriteGetFxEffectState(SpriteOf(layer)); }
  // Pushes the arguments in the order given and calls the command's handler directly, so for
  // fx_raster_start the last value pushed is the layer; the handler's result comes back unchanged.
  int32_t Command(adv::Command command, std::initializer_list<int32_t> arguments) {
    for (int32_t value : arguments) adv::AdvStackPush(ctx_, value);
    return adv::AdvCommandHandlerFind(static_cast<uint32_t>(command))(ctx_);
  }
  // Counts the slots in use by walking the block's list from head through next; an empty list
  // gives 0.
  static int32_t ActiveSlots() {
    int32_t count = 0;
    for (const adv::FxRasterSlot* slot = adv::AdvFxRasterBlock().head; slot; slot = slot->next) ++count;
    return count;
  }
  // Saves the raster block alone into a fresh buffer from position 0 and reads the bytes written
  // back as 32-bit words.
  static std::vector<int32_t> SavedWords() {
    std::vector<uint8_t> buffer(adv::SaveBufferSize);
    adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), 0);
    adv::AdvFxSave(&save);
    std::vector<int32_t> words(save.position / 4);
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    return words;
  }
};

// With no sprite on layer 3 the start takes no slot and logs no command line.
TEST_F(RasterFxTest, StartOnAnEmptyLayerDoesNothing) {
  DebugOutputCapture capture;
  Script("fx_raster_start(1000, 0, 50, 3)");
  EXPECT_EQ(ActiveSlots(), 0);
  EXPECT_EQ(Layer(3).fxSlot, 0u);
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(RasterFxTest, StartTwiceOnALayerTakesASecondSlotWithoutRestarting) {
  DebugOutputCapture capture;
  Script(R"(
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      fx_raster_start(1000, 10, 50, 3)
  )");
  // The layer records slot 1, and the script's 50 and 10 become undulateX 0.5 and undulateY 0.1,
  // each divided by 100.
  EXPECT_EQ(FxState(3), tev::FxStateRunning);
  EXPECT_EQ(Layer(3).fxSlot, 1u);
  const uint32_t started = SpriteOf(3)->fx->startTime;
  const auto& params = *static_cast<const RasterParams*>(SpriteOf(3)->fx->params);
  EXPECT_EQ(params.period, 1000u);
  EXPECT_FLOAT_EQ(params.undulateX, 0.5f);
  EXPECT_FLOAT_EQ(params.undulateY, 0.1f);
  Frame(100);
  // A second start 100 ms later takes slot 2 and the layer names it, but the sprite keeps its
  // first startTime, so the wave runs on unrestarted.
  EXPECT_EQ(Command(adv::Command::fx_raster_start, {2000, 0, 90, 3}), 1);
  EXPECT_EQ(ActiveSlots(), 2);
  EXPECT_EQ(Layer(3).fxSlot, 2u);
  EXPECT_EQ(SpriteOf(3)->fx->startTime, started);
  // The log lists the arguments in reverse: fx_raster_start(1000, 10, 50, 3) shows as 3, 50, 10,
  // 1000.
  EXPECT_TRUE(Logged("fx_raster_start 3, 50, 10, 1000"));
}

TEST_F(RasterFxTest, WaitReturnsOnceTheFadeBackHasEnded) {
  Script(R"(
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      fx_raster_start(1000, 0, 50, 3)
      run_no_wait()
      fx_raster_stop(500, 3)
      fx_effect_wait(3)
      mov r1, 1
  )");
  EXPECT_EQ(FxState(3), tev::FxStateFadingBack);
  EXPECT_TRUE(Logged("fx_raster_stop 3, 500"));
  EXPECT_TRUE(Logged("fx_effect_wait 3"));
  // 100 + 300 = 400 ms of the 500 ms fade back have passed, so the wait still holds and r1 stays
  // 0.
  Frame(100);
  Frame(300);
  EXPECT_EQ(Reg(1), 0);
  // The frame that reaches the end draws the sprite and switches its
  // effect off; the wait sees it in the next.
  Frame(100);
  Frame();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(FxState(3), tev::FxStateOff);
  EXPECT_EQ(adv::AdvFxRasterBlock().waiting, 0);
}

TEST_F(RasterFxTest, WaitReturnsAtOnceWhileSkipping) {
  // In skip mode the wait returns in the same frame while the raster itself keeps running.
  ctx_->skipMode = 1;
  Script(R"(
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      fx_raster_start(1000, 0, 50, 3)
      fx_effect_wait(3)
      mov r1, 1
  )");
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(FxState(3), tev::FxStateRunning);
}

TEST_F(RasterFxTest, ClearReleasesTheSlotAndTheSpritesEffect) {
  Script(R"(
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      fx_raster_start(1000, 0, 50, 3)
      fx_effect_cls(3)
  )");
  EXPECT_TRUE(Logged("fx_effect_cls 3"));
  EXPECT_EQ(Layer(3).fxSlot, 0u);
  EXPECT_EQ(SpriteOf(3)->fx, nullptr);
  EXPECT_EQ(ActiveSlots(), 0);
}

TEST_F(RasterFxTest, FinishedSlotsAreSweptAndTheirLayersForgetThem) {
  Script(R"(
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      sp_set_ex(0, 0, 0, 4, file("PIC"))
      run_no_wait()
      fx_raster_start(1000, 0, 50, 3)
      fx_raster_stop(0, 3)
  )");
  Frame();  // the draw ends the fade
  EXPECT_EQ(FxState(3), tev::FxStateOff);
  // Ending the fade does not free the slot: layer 3 still names slot 1 until the next start sweeps
  // finished slots.
  EXPECT_EQ(Layer(3).fxSlot, 1u);
  EXPECT_EQ(Command(adv::Command::fx_raster_start, {1000, 0, 50, 4}), 1);
  // That start swept layer 3's finished slot, so layer 3 forgets it and layer 4 gets slot 1 again.
  EXPECT_EQ(Layer(3).fxSlot, 0u);
  EXPECT_EQ(Layer(4).fxSlot, 1u);
  EXPECT_EQ(ActiveSlots(), 1);
}

TEST_F(RasterFxTest, LayerNumbersOutOfRangeAreRefused) {
  for (adv::Command command : {adv::Command::fx_effect_cls, adv::Command::fx_raster_stop,
                               adv::Command::fx_effect_wait, adv::Command::fx_raster_start}) {
    DebugOutputCapture capture;
    // Three zeros go below the layer so fx_raster_start, which takes four values, finds 128 as its
    // layer; the value stack is emptied after each command.
    for (int i = 0; i < 3; ++i) adv::AdvStackPush(ctx_, 0);
    EXPECT_EQ(Command(command, {128}), 0);
    EXPECT_NE(capture.text().find(sys::cp932("graph error : 範囲外の値を指定しています。no = 128")),
              std::string::npos)
        << capture.text();
    ctx_->valueStackIndex = 0;
  }
  EXPECT_EQ(ActiveSlots(), 0);
}

TEST_F(RasterFxTest, NoFreeSlotStartsNothing) {
  Script(R"(sp_set_ex(0, 0, 0, 3, file("PIC")))");
  // With every slot taken on one layer, a further start still returns 1 but takes nothing, and the
  // layer keeps slot 8, the last it got.
  for (int i = 0; i < adv::FxRasterSlotCount; ++i)
    EXPECT_EQ(Command(adv::Command::fx_raster_start, {1000, 0, 50, 3}), 1);
  EXPECT_EQ(Command(adv::Command::fx_raster_start, {1000, 0, 50, 3}), 1);
  EXPECT_EQ(ActiveSlots(), adv::FxRasterSlotCount);
  EXPECT_EQ(Layer(3).fxSlot, 8u);
}

TEST_F(RasterFxTest, SaveHoldsTheRunningRastersAndTheStateOfTheFadingOnes) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      sp_set_ex(0, 0, 0, 2, file("PIC"))
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      sp_set_ex(0, 0, 0, 4, file("PIC"))
      fx_raster_start(100, 1, 11, 1)
      fx_raster_start(200, 2, 12, 2)
      fx_raster_start(300, 3, 13, 3)
      fx_raster_start(400, 4, 14, 4)
      fx_raster_stop(1000, 2)
  )");
  // Newest first: layer 4, 3, 2 (fading), 1.
  const std::vector<int32_t> expected = {1, 4, 0, 14, 4, 400,  //
                                         1, 3, 0, 13, 3, 300,  //
                                         2,                    //
                                         1, 1, 0, 11, 1, 100,  //
                                         -1};
  // A running entry is tag 1, the layer, a zero word, the undulateX and undulateY percentages and
  // the period, so fx_raster_start(400, 4, 14, 4) saves as 1, 4, 0, 14, 4, 400; a fading one is
  // the word 2, and -1 closes the block.
  EXPECT_EQ(SavedWords(), expected);
}

TEST_F(RasterFxTest, LoadRestartsTheRunningRasters) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      sp_set_ex(0, 0, 0, 2, file("PIC"))
  )");
  // Layer 2 running, a fading entry, layer 1 running, the end word and a trailing 77: 6 + 1 + 6 +
  // 1 = 14 words are read and the 77 is left.
  const std::vector<int32_t> words = {1, 2, 0, 14, 4, 400, 2, 1, 1, 0, 11, 1, 100, -1, 77};
  std::vector<uint8_t> buffer(words.size() * 4);
  std::memcpy(buffer.data(), words.data(), buffer.size());
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_EQ(adv::AdvFxLoad(&save), 1);
  EXPECT_EQ(save.position, 14 * 4);  // stops at the end word
  EXPECT_EQ(FxState(1), tev::FxStateRunning);
  EXPECT_EQ(FxState(2), tev::FxStateRunning);
  EXPECT_EQ(ActiveSlots(), 2);
  // The entries start in stored order, so layer 1, started last, is the newest and is saved first.
  EXPECT_EQ(SavedWords(), (std::vector<int32_t>{1, 1, 0, 11, 1, 100, 1, 2, 0, 14, 4, 400, -1}));
}

TEST_F(RasterFxTest, LoadReadsAtMostEightEntries) {
  // Twenty fading words with no -1: the load still returns 1 and stops after nine words, 36 bytes.
  std::vector<int32_t> words(20, 2);  // fading entries, and no end word among them
  std::vector<uint8_t> buffer(words.size() * 4);
  std::memcpy(buffer.data(), words.data(), buffer.size());
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_EQ(adv::AdvFxLoad(&save), 1);
  EXPECT_EQ(save.position, 9 * 4);
  // Eight bytes hold two fading words and no end word, and that load returns 0.
  adv::SaveState shorter = adv::AdvSaveStateOver(buffer.data(), 8);
  EXPECT_EQ(adv::AdvFxLoad(&shorter), 0);
}

}  // namespace
