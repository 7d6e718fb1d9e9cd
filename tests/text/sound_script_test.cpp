// End to end: an assembled script sets the volumes, plays, pauses, queries and
// stops music, an effect and a voice on the virtual-clock audio device; what
// it reads back lands in system memory, and the volumes in the sound block of
// "system.dat", which a fresh start reads back.
#include <gtest/gtest.h>

#include "shell/system_files.h"
#include "sys/byte_stream.h"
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

}  // namespace
