// End to end: an assembled script sets the volumes, plays, pauses, queries and
// stops music, an effect and a voice on the virtual-clock audio device; what
// it reads back lands in system memory, and the volumes in the sound block of
// "system.dat", which a fresh start reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "save/save_files.h"
#include "script/save_buffer.h"
#include "shell/program_values.h"
#include "shell/system_files.h"
#include "sys/byte_stream.h"
#include "sys/clock.h"
#include "text/sound_fixture.h"

namespace {

using namespace sound_testing;

class SoundScriptTest : public SoundCommandTest {};

TEST_F(SoundScriptTest, AScriptDrivesMusicEffectsAndVoicesAndItsSettingsReachSystemDat) {
  WriteSound("THEME.wav", Wave(44100 * 2));
  WriteSound("CHIME.wav", Wave(44100));
  WriteSound("VA_A.wav", Wave(44100));
  Script(R"(
    set_master_volume(80)
    bgm_set_volume(70)
    se_set_volume(1, 40)
    voice_set_volume(90)
    set_bgv_volume(20)
    voice_mute(1)
    bgm_play(0, 0, 0, 100, 5, file("THEME"), -1) -> r1
    se_play_ex(1, 0, 0, file("CHIME"), -1) -> r2
    voice_play(0, 0, file("VA_A"), -1) -> r3
    bgm_pause(0, 1, 0)
    get_bgm_pos(-3, 0) -> r4
    is_voice_play() -> r5
    get_master_volume() -> r6
    bgm_get_volume() -> r7
    se_get_volume(1) -> r8
    voice_get_volume() -> r9
    get_bgv_volume() -> r10
    is_voice_audible() -> r11
    mov r20, 0
    mov sys[r20], r1
    add r20, 1
    mov sys[r20], r4
    add r20, 1
    mov sys[r20], r8
    bgm_pause(0, 0, 0)
    bgm_stop(0, -1)
    se_stop(0, -1)
    voice_stop(0, -1)
    get_bgm_filename(0) -> r12
  )");
  ASSERT_TRUE(AtEnd());
  EXPECT_EQ(Reg(1), 0);
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Reg(3), 0);
  EXPECT_EQ(uint32_t(Reg(4)), 5u | adv::SoundFlagPaused);
  EXPECT_EQ(Reg(5), 1);
  EXPECT_EQ(Reg(6), 80);
  EXPECT_EQ(Reg(7), 70);
  EXPECT_EQ(Reg(8), 40);
  EXPECT_EQ(Reg(9), 90);
  EXPECT_EQ(Reg(10), 20);
  EXPECT_EQ(Reg(11), 0);  // voices muted
  EXPECT_EQ(Reg(12), 0);
  EXPECT_EQ(ctx_->systemMemory[0], 0);
  EXPECT_EQ(uint32_t(ctx_->systemMemory[1]), 5u | adv::SoundFlagPaused);
  EXPECT_EQ(ctx_->systemMemory[2], 40);
  EXPECT_EQ(State().se[0].handle, 0u);  // released at once by se_stop without fade
  EXPECT_EQ(TevSoundPlayIs(State().voices[0].handle), 0);
  for (int frame = 0; frame < 100 && State().bgm[0].handle; ++frame) {
    Advance(100);
    adv::AdvBgmReleaseFinished(&State());
  }
  EXPECT_EQ(State().bgm[0].handle, 0u);

  const std::vector<uint8_t> image = adv::AdvSystemDataImage(data_.get());
  const sys::ByteReader file(image.data(), image.size());
  const size_t sound = adv::SystemFileSoundOffset;
  EXPECT_EQ(file.i32(sound + 0), 8000);   // master
  EXPECT_EQ(file.i32(sound + 4), 7000);   // music
  EXPECT_EQ(file.i32(sound + 8), 2000);   // background voice
  EXPECT_EQ(file.i32(sound + 12), 9000);  // voice
  EXPECT_EQ(file.i32(sound + 20), 4000);  // effects of kind 1 (type 4)
  EXPECT_EQ(file.i32(sound + 28 + 12), 0);  // voice enable
  EXPECT_EQ(file.i32(adv::SystemFileMemoryOffset + 4), int32_t(5u | adv::SoundFlagPaused));

  // A fresh start reads them back and hands them to the engine.
  adv::SoundState& state = State();
  state = adv::SoundState{};
  const char* error = nullptr;
  ASSERT_TRUE(adv::AdvSystemDataParse(image.data(), image.size(), data_.get(), &error));
  EXPECT_EQ(state.volumes[adv::VolumeBgv], 2000);
  EXPECT_EQ(state.enables[adv::VolumeVoice], 0);
  int32_t volume = -1;
  EXPECT_EQ(TevSoundGetVolume(&volume, 3), 7000);
  EXPECT_EQ(TevSoundGetVolume(&volume, 1), 0);
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 8000);
}

TEST_F(SoundScriptTest, VolumesPastThirtyTwoBitsAreHeldAtTheEndOfTheRange) {
  // A script's volume is stored times 100: a huge one is held within 32 bits
  // instead of overflowing, as the volumes read from saves are.
  Script(R"(
    set_master_volume(0x40000000)
    bgm_set_volume(-0x40000000)
    se_set_volume(1, 0x7fffffff)
    voice_set_volume(-0x7fffffff)
    voice_autopan_initialize(0x40000000)
    se_set_pan(0)
    se_set_pan(20)
    get_master_volume() -> r1
    bgm_get_volume() -> r2
    se_get_volume(1) -> r3
    voice_get_volume() -> r4
  )");
  ASSERT_TRUE(AtEnd());
  EXPECT_EQ(Reg(1), INT32_MAX / 100);
  EXPECT_EQ(Reg(2), INT32_MIN / 100);
  EXPECT_EQ(Reg(3), INT32_MAX / 100);
  EXPECT_EQ(Reg(4), INT32_MIN / 100);
  EXPECT_EQ(State().autopanRange, INT32_MAX);
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "set_master_volume 2147483647"));
}

// A load releases every sound, and each release waits until the sound thread
// has unloaded its channel. The fake clock measures the engine's waits: each
// of its 1 ms sleeps lasts one pass of the sound thread (for the first few
// hundred of a frame; after that a release that waits for a fade would take
// minutes of real time), so a wait for the thread takes a millisecond or two
// and a wait for a fade takes the fade's time.
class SoundLoadTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    adv::AdvProgramValues().gameWidth = 1280;
    adv::AdvProgramValues().gameHeight = 720;
    ASSERT_EQ(adv::AdvSaveStateInit(ctx_), 1);
    for (const char* name : {"PIECE_A.wav", "PIECE_B.wav", "PIECE_C.wav", "LOOP.wav", "VA_A.wav", "AMBI.wav"})
      WriteSound(name, Wave(44100));
    sys::clockSetSleepObserver([this](uint32_t) {
      if (pacedSleeps_ <= 0) return;
      --pacedSleeps_;
      tev::SoundWaitPasses(1, 10000);
    });
  }
  void TearDown() override {
    sys::clockSetSleepObserver(nullptr);
    adv::AdvSaveStateFree(ctx_);
    SoundCommandTest::TearDown();
  }

  // Saves slot 0, runs setup, and in the next frame measured: the fake
  // milliseconds that frame took.
  uint32_t MeasuredFrame(const std::string& setup, const std::string& measured) {
    Load("save_point(0)\nsave(0, 0)\n" + setup + "\nwait_frame()\n" + measured + "\n");
    pacedSleeps_ = PacedSleeps;
    Step();
    pacedSleeps_ = PacedSleeps;
    const uint32_t begin = sys::timeMs();
    Step();
    const uint32_t taken = sys::timeMs() - begin;
    pacedSleeps_ = 0;
    adv::AdvSeReleaseAll(&State());
    adv::AdvBgmReleaseAll(&State());
    adv::AdvVoiceReset(&State());
    return taken;
  }

  static constexpr int PacedSleeps = 300;
  std::atomic<int> pacedSleeps_{0};
};

// A load (or a cross-fade that stops both music channels) during a long fade
// takes no longer than one without it, whatever sound fades: the release
// ends the fade at once.
TEST_F(SoundLoadTest, ALoadDuringALongFadeTakesNoLongerThanOneWithout) {
  struct Case {
    const char* what;
    const char* fading;  // sounds with a fade of 5 s or more running
    const char* still;   // the same sounds without one
    const char* measured;
  };
  const Case cases[] = {
      {"music fading in over 6 s", R"(bgm_play(0, 0, 0, 1500, 5, file("PIECE_A"), 0))",
       R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), 0))", "load(0)"},
      {"music fading out over 5 s", "bgm_play(0, 0, 0, 0, 1, file(\"PIECE_A\"), 0)\nbgm_stop(5000, 0)",
       R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), 0))", "load(0)"},
      {"an effect fading out", "se_play_ex(0, 0, 1, file(\"LOOP\"), 0)\nse_stop(5000, 0)",
       R"(se_play_ex(0, 0, 1, file("LOOP"), 0))", "load(0)"},
      {"a voice fading in over 5 s", R"(voice_play(5000, 5, file("VA_A"), 0))",
       R"(voice_play(0, 1, file("VA_A"), 0))", "load(0)"},
      {"a background voice pausing with a fade", "bgv_play(0, 1, file(\"AMBI\"), 0)\nbgv_pause(5000, 1, 0)",
       R"(bgv_play(0, 1, file("AMBI"), 0))", "load(0)"},
      {"both music channels fading in, stopped by a third piece",
       "bgm_play(0, 0, 0, 1500, 5, file(\"PIECE_A\"), -1)\nbgm_play(0, 0, 0, 1500, 5, file(\"PIECE_B\"), -1)",
       "bgm_play(0, 0, 0, 0, 1, file(\"PIECE_A\"), -1)\nbgm_play(0, 0, 0, 0, 1, file(\"PIECE_B\"), -1)",
       R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_C"), -1))"},
  };
  for (const Case& c : cases) {
    const uint32_t without = MeasuredFrame(c.still, c.measured);
    const uint32_t during = MeasuredFrame(c.fading, c.measured);
    EXPECT_LE(during, without + 100) << c.what << " (" << without << " ms without a fade)";
  }
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "load " + adv::AdvSaveSlotPath(0))) << "no load ran";
}

}  // namespace
