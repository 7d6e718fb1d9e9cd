// The screen effects run from assembled scripts over the software renderer:
// shakes and their hold on the script, the flash, snow, the screen raster,
// effect_stop with and without a skip, and the effects' save block.
#include "presentation/screen_effect.h"

#include <algorithm>
#include <cstring>

#include "media/effect/fx_effect.h"
#include "media/sprite/sprite.h"
#include "presentation/easing.h"
#include "presentation/command_lines.h"
#include "presentation/layer_fixture.h"
#include "script/script_log.h"
#include "sys/text_codec.h"

namespace {

using presentation_testing::CommandLines;
using presentation_testing::Logged;
using layer_testing::LayerTest;
using layer_testing::OnBlack;
using layer_testing::Pixels;
using testing_support::DebugOutputCapture;

constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Blue = 0xFF0000FFu;

// Each test starts with effects on, command lines collected, the phase origin reset, an 8 x 8 red
// picture and a 6 x 2 white flake written; TearDown clears every effect so none outlives its test.
class ScreenEffectTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    TevEffectEnable(1);
    presentation_testing::CollectCommandLines();
    tev::FxPhaseOriginReset();
    WriteGe("pic.pgd", 8, 8, Red);
    WriteGe("snow.pgd", 6, 2, 0xFFFFFFFFu);
  }
  void TearDown() override {
    adv::AdvLogObserverSet(nullptr);
    adv::AdvEffectClearAll(ctx_);
    LayerTest::TearDown();
  }

  adv::EffectState& Effects() { return ctx_->effectState; }
  // A timed shake or flash that holds the script shows here as 1; releasing it brings this back to
  // 0.
  int32_t ScriptPoints() const { return ctx_->code.scriptPointCount; }
  // Runs a command of group 0x10 with its arguments in push order.
  int32_t Command(adv::Command command, std::initializer_list<int32_t> arguments) {
    for (int32_t value : arguments) adv::AdvStackPush(ctx_, value);
    return adv::AdvCommandHandlerFind(static_cast<uint32_t>(command))(ctx_);
  }
  // Counts the snow entries that hold a sprite; a released flake has none.
  int32_t LoadedFlakes() {
    return static_cast<int32_t>(std::count_if(std::begin(Effects().snow), std::end(Effects().snow),
                                              [](const adv::EffectParticle& flake) { return flake.sprite; }));
  }
  // Counts the render nodes after the head, which is not itself counted, so an empty list gives 0.
  int32_t Nodes() const {
    int32_t count = 0;
    for (TevRenderNode* node = ctx_->render->head.next; node; node = node->next) ++count;
    return count;
  }
  // The effects' save block as words.
  std::vector<uint32_t> SavedWords() {
    std::vector<uint8_t> buffer(adv::SaveBufferSize);
    adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), 0);
    adv::AdvEffectSave(&save);
    std::vector<uint32_t> words(save.position / 4);
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    return words;
  }
};

TEST_F(ScreenEffectTest, EndlessShakeNeverHoldsTheScript) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      shake(0, -1, 10, 2)
      mov r1, 1
  )");
  // With time -1 the shake never ends, so the script runs straight on to r1 and takes no script
  // point.
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(ScriptPoints(), 0);
  EXPECT_EQ(Effects().activeMask, adv::EffectShake);
  EXPECT_TRUE(Logged("shake 2, 10, -1, 0"));
  for (int i = 0; i < 20; ++i) {
    Frame(100);
    const adv::LayerFrameArea& frame = Layer(1).object->frame;
    // An amplitude of 10 keeps each offset within -10 to 9.
    EXPECT_GE(frame.shakeX, -10);
    EXPECT_LE(frame.shakeX, 9);
  }
  // Two seconds of frames later the endless shake is still on.
  EXPECT_EQ(Effects().shakeState, 1);
}

TEST_F(ScreenEffectTest, EndlessShakeOfAmplitudeZeroStaysStill) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      shake(0, -1, 0, 2)
  )");
  Frame();
  EXPECT_EQ(Layer(1).object->frame.shakeX, 0);
  EXPECT_EQ(Layer(1).object->frame.shakeY, 0);
}

TEST_F(ScreenEffectTest, TimedShakeHoldsTheScriptAndCalmsDown) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      sp_set_ex(0, 0, 0, 2, file("PIC"))
      sp_set_ex(0, 0, 0, 3, file("PIC"))
      shake(0, 1000, 10, 2)
      mov r1, 1
  )");
  EXPECT_EQ(ScriptPoints(), 1);
  // Locked after the shake started, layer 3 is still left unmoved in every frame below.
  Layer(3).flags |= adv::LayerFlagLocked;
  // Each frame the range is 2 x amplitude times the part of the time left.
  struct Step {
    uint32_t advance;
    int32_t low;
    int32_t high;
  };
  // The times add up to 0, 500, 900 and 990 ms; at 500 ms half of the 1000 is left, so the range
  // is 20 x 0.5 = 10 values, -5 to 4.
  const Step steps[] = {{0, -10, 9}, {500, -5, 4}, {400, -1, 0}, {90, -1, 0}};
  bool moved = false;
  for (const Step& step : steps) {
    Frame(step.advance);
    EXPECT_EQ(Reg(1), 0);
    for (int32_t n : {1, 2}) {
      const adv::LayerFrameArea& frame = Layer(n).object->frame;
      EXPECT_GE(frame.shakeX, step.low);
      EXPECT_LE(frame.shakeX, step.high);
      EXPECT_GE(frame.shakeY, step.low);
      EXPECT_LE(frame.shakeY, step.high);
      moved = moved || frame.shakeX != 0 || frame.shakeY != 0;
    }
    // A layer under sp_lock stays put.
    EXPECT_EQ(Layer(3).object->frame.shakeX, 0);
    EXPECT_EQ(Layer(3).object->frame.shakeY, 0);
  }
  EXPECT_TRUE(moved);
  // At 1000 ms the shake ends and frees the script, but the script only sets r1 in the frame
  // after.
  Frame(10);
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_EQ(Effects().waitBits, 0u);
  EXPECT_EQ(ScriptPoints(), 0);
  Frame();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Layer(1).object->frame.shakeX, 0);
}

// Targets 2 and mode 1: one offset serves both layers, and mode 1 moves only along x.
TEST_F(ScreenEffectTest, ShakeOfAllLayersTogetherGivesOneOffset) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      sp_set_ex(0, 0, 0, 2, file("PIC"))
      shake(2, -1, 50, 1)
  )");
  for (int i = 0; i < 5; ++i) {
    Frame();
    EXPECT_EQ(Layer(1).object->frame.shakeX, Layer(2).object->frame.shakeX);
    EXPECT_EQ(Layer(1).object->frame.shakeY, 0);  // horizontal only
  }
}

TEST_F(ScreenEffectTest, TimedShakeAndFlashAreDroppedWhileSkippingOrSwitchedOff) {
  DebugOutputCapture capture;
  // In skip mode the timed shake is dropped: nothing starts and the script goes straight on.
  ctx_->skipMode = 1;
  Script(R"(
      shake(0, 1000, 10, 2)
      mov r1, 1
  )");
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Effects().activeMask, 0u);
  ctx_->skipMode = 0;
  TevEffectEnable(0);
  // With effects switched off the flash still returns 1 but makes no sprite and holds nothing;
  // each dropped effect logs off.
  EXPECT_EQ(Command(adv::Command::flush, {500, 255, 255, 255}), 1);
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_EQ(Effects().flushSprite, nullptr);
  EXPECT_EQ(ScriptPoints(), 0);
  EXPECT_TRUE(Logged("shake off"));
  EXPECT_TRUE(Logged("flush off"));
}

TEST_F(ScreenEffectTest, FlashShowsItsColourOverThePictureForItsTime) {
  Script(R"(
      sp_set_ex(0, 0, 0, 1, file("PIC"))
      run_no_wait()
      flush(300, 255, 0, 0)
      mov r1, 1
  )");
  EXPECT_EQ(Layer(1).object->hSprite != nullptr, true);
  // flush(300, 255, 0, 0) draws blue, so the first colour value after the time lands in the blue
  // channel.
  const Pixels shown = Frame();
  // Over the red image the software blend (alpha 254 of 256) keeps a trace of it.
  constexpr uint32_t BlueOverRed = 0xFF0100FCu;
  EXPECT_EQ(At(shown, 2, 2), BlueOverRed);
  // At 40, 30, outside the 8 x 8 picture, the flash lies over black alone.
  EXPECT_EQ(At(shown, 40, 30), OnBlack(Blue));
  EXPECT_EQ(Reg(1), 0);
  // 200 ms into its 300 the flash is unchanged.
  const Pixels later = Frame(200);
  EXPECT_EQ(At(later, 2, 2), BlueOverRed);
  // At its end the flash goes and the script goes on in the next frame.
  Frame(100);
  EXPECT_EQ(Effects().flushSprite, nullptr);
  EXPECT_EQ(Effects().activeMask, 0u);
  const Pixels after = Frame();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(At(after, 2, 2), OnBlack(Red));
}

TEST_F(ScreenEffectTest, EffectStopDuringAFlashLetsTheScriptGoWhileTheFlashRuns) {
  Script(R"(
      flush(500, 255, 255, 255)
      mov r1, 1
  )");
  EXPECT_EQ(ScriptPoints(), 1);
  EXPECT_TRUE(Logged("flush 0xFFFFFFFF"));
  // Stopping with 1 as the second value frees the script at once, so r1 is set in the next frame,
  // while the flash sprite stays until its 500 ms have run.
  EXPECT_EQ(Command(adv::Command::effect_stop, {100, 1}), 1);
  EXPECT_TRUE(Logged("effect_stop 1, 100"));
  EXPECT_EQ(ScriptPoints(), 0);
  Frame();
  EXPECT_EQ(Reg(1), 1);
  EXPECT_NE(Effects().flushSprite, nullptr);
  Frame(500);
  EXPECT_EQ(Effects().flushSprite, nullptr);
  EXPECT_EQ(ScriptPoints(), 0);
}

TEST_F(ScreenEffectTest, SnowLoadsEveryFlakeAndMovesAsManyAsCounted) {
  struct Case {
    int32_t count;
    int32_t moving;
  };
  // Every start loads SnowFlakeCount flakes, but only the counted ones move: 300 is cut to 255 and
  // 0 is raised to 1.
  for (const Case c : {Case{300, 255}, Case{0, 1}, Case{20, 20}}) {
    // A strong drift keeps the paths short on this small screen.
    Script("snow(" + std::to_string(c.count) + ", 500, 0, file(\"SNOW\"))");
    EXPECT_EQ(LoadedFlakes(), adv::SnowFlakeCount) << c.count;
    EXPECT_EQ(Effects().snowParams.count, c.moving);
    Frame(300);
    int32_t moved = 0;
    // A flake counts as moving once its sprite's offsetY has left 0 after 300 ms.
    for (const adv::EffectParticle& flake : Effects().snow) moved += flake.sprite->offsetY != 0;
    EXPECT_EQ(moved, c.moving) << c.count;
  }
  // Each start released the flakes of the one before.
  adv::AdvEffectClearAll(ctx_);
  // After the clear nothing is left on the render list.
  EXPECT_EQ(Nodes(), 0);
}

TEST_F(ScreenEffectTest, FlakesFallAlongTheirPathsAndSway) {
  Script(R"(snow(3, 500, 0, file("SNOW")))");
  for (int32_t i = 0; i < 3; ++i) {
    const adv::EffectParticle& flake = Effects().snow[i];
    // Each path drifts exactly 500 across; in the duration below, (512 - 500) / 51 is 0 in
    // integers, so the factor is 1 and flake i loses i x 12, flake 2 lasting its fall less 24.
    EXPECT_EQ(flake.x1 - flake.x0, 500) << i;
    EXPECT_EQ(flake.y1, 48 + 2) << i;  // below the screen by the flake's height
    EXPECT_LE(flake.y0, -2) << i;
    // (y1 - y0) x ((512 - 500) / 51 + 1) - variant x (512 - 500)
    EXPECT_EQ(flake.duration, uint32_t(flake.y1 - flake.y0) - uint32_t(i) * 12u) << i;
  }
  const adv::EffectParticle before = Effects().snow[0];
  // Capping the time at the duration keeps t at most 1.
  const uint32_t elapsed = std::min<uint32_t>(20, before.duration);
  Frame(elapsed);
  const float t = float(elapsed) / float(before.duration);
  const adv::EffectParticle& flake = Effects().snow[0];
  // x is the drift scaled by t plus a sway of 50 times the sine at the phase, masked to the
  // table's 512 entries; the phase steps by one per frame.
  EXPECT_EQ(flake.sprite->offsetX,
            int32_t(t * float(before.x1 - before.x0)) + int32_t(50.0f * adv::SineTable[before.phase & 511]));
  EXPECT_EQ(flake.sprite->offsetY, int32_t(t * float(before.y1 - before.y0)));
  EXPECT_EQ(flake.phase, before.phase + 1);
}

TEST_F(ScreenEffectTest, FlakesOfAnotherStartModeStayWhereTheyAre) {
  Script(R"(snow(10, 5, 1, file("SNOW")))");
  EXPECT_EQ(LoadedFlakes(), adv::SnowFlakeCount);
  // Start mode 1 gives each flake a zero duration, and none of them moves.
  EXPECT_EQ(Effects().snow[0].duration, 0u);
  Frame(100);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(Effects().snow[i].sprite->offsetY, 0) << i;
}

TEST_F(ScreenEffectTest, PetalsCopyRowsOfTheirGraphicAndStepTheirCells) {
  // Two rows of 8 cells, each cell 8 x 6; shown one cell at a time.
  fixtures::Bytes petals = layer_testing::GeImage(64, 12, Pixels(64 * 12, 0xFFF0A0B0u));
  fixtures::PutU32(petals, 20, 8);  // display size: one cell
  fixtures::PutU32(petals, 24, 6);
  WriteImage("sakura.pgd", petals);
  Script(R"(sakura(200, 0, 0, file("SAKURA")))");
  EXPECT_EQ(Effects().sakuraParams.count, adv::PetalCount);
  EXPECT_EQ(Effects().activeMask, adv::EffectPetals);
  // A row of the graphic scaled by 0.5, 0.75 and 1.0 by depth.
  const int32_t widths[] = {32, 48, 64};
  const int32_t heights[] = {3, 4, 6};
  for (int32_t i = 0; i < 3; ++i) {
    SpriteInfo info{};
    TevSpriteGetInfo(Effects().sakura[i].particle.sprite, &info);
    EXPECT_EQ(info.imageWidth, widths[i]) << i;
    EXPECT_EQ(info.imageHeight, heights[i]) << i;
    // Each petal steps its cell every 50 to 99 ms.
    EXPECT_GE(Effects().sakura[i].cellInterval, 50u);
    EXPECT_LT(Effects().sakura[i].cellInterval, 100u);
  }
  Frame(100);
  // After one 100 ms frame every petal shows cell 1.
  for (int32_t i = 0; i < adv::PetalCount; ++i) EXPECT_EQ(Effects().sakura[i].cell, 1) << i;
  // Only the template was loaded: the petals are its copies.
  EXPECT_EQ(Nodes(), adv::PetalCount);
}

TEST_F(ScreenEffectTest, PetalGraphicWithoutAWholeCellIsRefused) {
  DebugOutputCapture capture;
  fixtures::Bytes petals = layer_testing::GeImage(8, 2, Pixels(16, 0xFFF0A0B0u));
  fixtures::PutU32(petals, 24, 0);  // display height 0
  WriteImage("sakura.pgd", petals);
  Script(R"(sakura(10, 0, 0, file("SAKURA")))");
  // With no whole cell the graphic is refused: no effect starts and nothing is drawn.
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_EQ(Nodes(), 0);
  EXPECT_NE(capture.text().find("sakura graphic load error [SAKURA]"), std::string::npos) << capture.text();
}

TEST_F(ScreenEffectTest, SnowOfAMissingGraphicFails) {
  DebugOutputCapture capture;
  // With that graphic value no sprite loads, so snow returns 0, starts nothing and logs the
  // failure.
  EXPECT_EQ(Command(adv::Command::snow, {10, 5, 0, 0x0FFFFFFF}), 0);
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_NE(capture.text().find(sys::cp932("スプライトの読み込みに失敗。")), std::string::npos) << capture.text();
}

TEST_F(ScreenEffectTest, SnowFadesOutAndEnds) {
  Script(R"(snow(10, 500, 0, file("SNOW")))");
  Frame();
  // Stopping with mask 4 fades the snow over 400 ms, and snowState 2 marks the fade.
  EXPECT_EQ(Command(adv::Command::effect_stop, {400, 4}), 1);
  EXPECT_EQ(Effects().snowState, 2);
  Frame(100);
  // 100 ms into the 400 leaves 300 / 400 of 255, 191.25, kept as alpha 191 over white.
  EXPECT_EQ(Effects().snow[0].sprite->color, (uint32_t{191} << 24) + 0xFFFFFFu);
  // At 400 ms the fade ends and every flake is released.
  Frame(300);
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_EQ(LoadedFlakes(), 0);
}

TEST_F(ScreenEffectTest, EffectStopWhileSkippingFadesInTimeZero) {
  DebugOutputCapture capture;
  Script(R"(
      snow(10, 5, 0, file("SNOW"))
      shake(0, -1, 10, 2)
  )");
  ctx_->skipMode = 1;
  // In skip mode the 5000 ms asked for becomes 0 for both the snow fade and the shake, so the next
  // frame ends them all.
  EXPECT_EQ(Command(adv::Command::effect_stop, {5000, 0xFF}), 1);
  EXPECT_EQ(Effects().snowFadeTime, 0u);
  EXPECT_EQ(Effects().shakeSpan, 0);
  EXPECT_TRUE(Logged("effect_stop skip"));
  Frame();
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_EQ(LoadedFlakes(), 0);
}

TEST_F(ScreenEffectTest, ScreenRasterWavesAndFadesBack) {
  Script(R"(raster(1000, 0, 50, 10))");
  // The log lists raster(1000, 0, 50, 10) in reverse, and the screen effect state reads 1 while it
  // waves.
  EXPECT_TRUE(Logged("raster 10, 50, 0, 1000"));
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), 1);
  EXPECT_EQ(Effects().activeMask, adv::EffectRaster);
  // Mask 16 fades the screen raster over 200 ms, and its state turns to 2.
  EXPECT_EQ(Command(adv::Command::effect_stop, {200, 16}), 1);
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), 2);
  Frame(100);
  Frame(200);  // the render step sees the end of the fade
  // The frame after that clears the effect's bit and its state.
  Frame();
  EXPECT_EQ(Effects().activeMask, 0u);
  EXPECT_EQ(Effects().rasterState, 0);
  // Released: the next raster may start.
  EXPECT_EQ(Command(adv::Command::raster, {1000, 0, 50, 10}), 1);
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), 1);
}

TEST_F(ScreenEffectTest, SaveKeepsTheRunningEffectsOnly) {
  Script(R"(
      shake(3, -1, 7, 1)
      snow(10, -5, 0, file("SNOW"))
      raster(800, 20, 30, 4)
  )");
  // The snow graphic is saved as the value the script passed, read back here from the running
  // parameters.
  const uint32_t snowName = Effects().snowParams.graphic;
  // The mask 1 | 4 | 16 comes first, then the words of each running effect in that order.
  const std::vector<uint32_t> expected = {
      1 | 4 | 16,
      1, 7, uint32_t(-1), 3,       // shake: mode, amplitude, time, targets
      snowName, 0, 10, uint32_t(-5),  // snow: graphic, start mode, count, drift
      4, 30, 20, 800,              // raster: layer, horizontal, vertical, time
  };
  EXPECT_EQ(SavedWords(), expected);
  // Fading snow and a flash are not saved.
  EXPECT_EQ(Command(adv::Command::effect_stop, {1000, 4}), 1);
  Command(adv::Command::flush, {500, 1, 2, 3});
  EXPECT_EQ(SavedWords(), (std::vector<uint32_t>{1 | 16, 1, 7, uint32_t(-1), 3, 4, 30, 20, 800}));
}

TEST_F(ScreenEffectTest, LoadStartsTheSavedEffectsAnew) {
  // The mask 1 | 16 is followed by shake words mode 2, amplitude 10, time 1000, targets 0, then
  // the raster's layer 4, 30, 20 and time 800.
  const std::vector<uint32_t> words = {1 | 16, 2, 10, 1000, 0, 4, 30, 20, 800};
  std::vector<uint8_t> buffer(words.size() * 4);
  std::memcpy(buffer.data(), words.data(), buffer.size());
  adv::SaveState save = adv::AdvSaveStateOver(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_EQ(adv::AdvEffectLoad(&save), 1);
  EXPECT_EQ(Effects().shake.mode, 2);
  EXPECT_EQ(Effects().shake.amplitude, 10);
  EXPECT_EQ(Effects().shakeSpan, 1000);
  EXPECT_EQ(Effects().waitBits, adv::EffectWaitShake);  // a timed shake holds the loaded script
  EXPECT_EQ(Effects().raster.layer, 4);
  EXPECT_EQ(Effects().raster.horizontal, 30);
  EXPECT_EQ(TevGetFxEffectState(nullptr, TEV_FX_SCREEN), 1);
  // A truncated block stops where it ends.
  adv::SaveState shorter = adv::AdvSaveStateOver(buffer.data(), 12);
  // Twelve bytes hold the mask and two shake words only, so that load returns 0.
  EXPECT_EQ(adv::AdvEffectLoad(&shorter), 0);
}

}  // namespace
