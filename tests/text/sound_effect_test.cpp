// Sound effects: free-channel choice, the effect wait with its click and
// button lock, skipping, pans, per-name and per-channel volumes, stops, the
// range checks and the save block with its restore.
#include <gtest/gtest.h>

#include "text/sound_fixture.h"

namespace {

using namespace sound_testing;
using testing_support::FrameInput;
using testing_support::SetFrameInput;

// Adds three waves to "data" before each test; at 44100 samples a second, LOOP lasts 100 ms, LONG
// 3 s and CLICK 10 ms, the length the skip-wait test relies on.
class SoundEffectTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    WriteSound("LOOP.wav", Wave(4410));
    WriteSound("LONG.wav", Wave(44100 * 3));
    WriteSound("CLICK.wav", Wave(441));
  }
  adv::SeChannel& Se(int n) { return State().se[n]; }
};

TEST_F(SoundEffectTest, AFreeChannelIsChosenAndWithAllSixteenBusyChannelZeroGivesWay) {
  std::string source;
  // Each play asks for channel -1, a free one, so r1 to r16 receive the channel numbers 0 to 15 in
  // order and all sixteen loops stay busy.
  for (int i = 0; i < 16; ++i) source += "se_play_ex(0, 0, 1, file(\"LOOP\"), -1) -> r" + std::to_string(i + 1) + "\n";
  Script(source);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Reg(i + 1), i);
  const SoundChannelHandle first = Se(0).handle;
  ASSERT_NE(first, 0u);
  // With every channel busy, a seventeenth free-channel request takes channel 0 and replaces its
  // loop; the count staying at 64 - 16 shows the replaced loop gave its engine channel back.
  Load(R"(se_play_ex(0, 0, 0, file("CLICK"), -1) -> r20)");
  Step();
  EXPECT_EQ(Reg(20), 0);
  EXPECT_EQ(Channel(Se(0).handle).filename, "CLICK.wav");
  EXPECT_EQ(TevSoundGetChannelCount(5), 64 - 16);  // the first loop was released
}

// seWait holds the channel plus one (3 gives 4, 1 gives 2 below), and an all-ones dwInvalidTime
// locks the buttons while the script waits on the effect.
TEST_F(SoundEffectTest, Flag2HoldsTheScriptUntilAClickFadesTheEffectOut) {
  Script(R"(
    se_play_ex(0, 0, 2, file("LONG"), 3) -> r1
    mov r5, 7
  )");
  EXPECT_EQ(Reg(1), 3);
  EXPECT_EQ(State().seWait, 4);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0xFFFFFFFFu);
  Step();  // the next frame: still waiting
  EXPECT_EQ(Reg(5), 0);
  SetFrameInput(FrameInput{.keyPush = TEV_KEY_MOUSE_PRIMARY});
  // The click is read in this step: it starts a 1000 ms fade and clears both the wait and the
  // button lock, but the mov only runs in the step after.
  Step();
  testing_support::ClearFrameInput();
  const ChannelView channel = Channel(Se(3).handle);
  EXPECT_EQ(channel.fadetime, 1000u);
  EXPECT_EQ(State().seWait, 0);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0u);
  Step();
  EXPECT_EQ(Reg(5), 7);
}

TEST_F(SoundEffectTest, Flag2EndsWhenTheEffectEndsAndDoesNotWaitDuringASceneSkip) {
  Script(R"(
    se_play_ex(0, 0, 2, file("CLICK"), 1)
    mov r5, 7
  )");
  EXPECT_EQ(State().seWait, 2);
  // The 100 ms advance outlasts the 10 ms effect, so the next step finds it ended, frees channel 1
  // and lets the script go on.
  Advance(100);  // the effect (10 ms) has played
  Step();
  EXPECT_EQ(Se(1).handle, 0u);
  Step();
  EXPECT_EQ(Reg(5), 7);

  // Flags 3 include the wait flag 2, yet with sceneSkip set no wait is taken and the mov runs in
  // the same step.
  ctx_->sceneSkip = 1;
  Script(R"(
    se_play_ex(0, 0, 3, file("LONG"), 1)
    mov r6, 8
  )");
  EXPECT_EQ(Reg(6), 8);
  EXPECT_EQ(State().seWait, 0);
  ctx_->sceneSkip = 0;
}

TEST_F(SoundEffectTest, WhileSkippingOnlyLoopingAndInsistingEffectsPlayButTheChannelIsReturned) {
  struct Case {
    int32_t flags;
    bool plays;
  };
  ctx_->skipMode = 1;
  // In skip mode flags 0 play nothing while flags 8 and 1 play, and the register receives channel
  // 2 in every case.
  for (const Case& c : {Case{0, false}, Case{8, true}, Case{1, true}}) {
    Script("se_play_ex(0, 0, " + std::to_string(c.flags) + ", file(\"LONG\"), 2) -> r1\n");
    EXPECT_EQ(Reg(1), 2);
    EXPECT_EQ(Se(2).handle != 0, c.plays) << c.flags;
    if (Se(2).handle) {
      EXPECT_EQ(TevSoundPlayIs(Se(2).handle), 1);
    }
  }
  ctx_->skipMode = 0;
}

TEST_F(SoundEffectTest, APendingPanFromASlotIsUsedOnceByThePanFlag) {
  struct Case {
    int32_t cell, pan;
  };
  // With an autopan range of 50, cell 0 gives -5000, cell 10 gives 0 and cell 20 gives 5000, each
  // logged with its value.
  for (const Case& c : {Case{10, 0}, Case{0, -5000}, Case{20, 5000}}) {
    Script("voice_autopan_initialize(50)\nse_set_pan(" + std::to_string(c.cell) + ")\n");
    EXPECT_EQ(State().pendingPan, c.pan) << c.cell;
    EXPECT_TRUE(Logged(adv::LogKeyCommand, "se_set_pan  " + std::to_string(c.pan)));
  }
  Script(R"(
    se_set_pan(0)
    se_load(0, 2, file("CLICK"))
    se_play(0, 0x20, 2)
  )");
  EXPECT_EQ(Se(2).pan, -5000);
  EXPECT_EQ(State().pendingPan, 0);
}

TEST_F(SoundEffectTest, APerNameVolumeOverridesTheChannelSettingAndClearsWithTheEmptyName) {
  struct Case {
    const char* prefix;
    int32_t volume;
  };
  for (const Case& c : {Case{"CLI", 3000}, Case{"", 3000}, Case{"LOO", 8000}}) {
    // The channel volume 80 is stored as 8000; the info entry's 30 (3000) wins when its prefix
    // matches the file name, as "CLI" and "" do for CLICK, but "LOO" leaves the channel's 8000.
    Script(std::string("se_set_ch_volume(0, 80, 5)\nset_se_info(1, 30, \"") + c.prefix + "\", 0)\n" +
           "se_play_ex(0, 0, 0, file(\"CLICK\"), 5)\n");
    EXPECT_EQ(Channel(Se(5).handle).vol, c.volume) << c.prefix;
  }
  Script(R"(
    set_se_info(1, 30, empty, 0)
    is_se_enable(0) -> r1
    se_play_ex(0, 0, 0, file("CLICK"), 5)
  )");
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "set_se_info  relase"));
  EXPECT_EQ(State().seInfo[0].used, 0u);
  EXPECT_EQ(Reg(1), -1);
  EXPECT_EQ(Channel(Se(5).handle).vol, 8000);
}

TEST_F(SoundEffectTest, StopAllFadesEveryPlayingEffectOutAndSwitchesTheLoopsOff) {
  Script(R"(
    se_play_ex(0, 0, 1, file("LOOP"), 0)
    se_play_ex(1, 0, 1, file("LOOP"), 7)
    se_stop(500, -1)
  )");
  for (int ch : {0, 7}) {
    ASSERT_NE(Se(ch).handle, 0u);
    const ChannelView channel = Channel(Se(ch).handle);
    EXPECT_EQ(channel.fadetime, 500u) << ch;
    EXPECT_EQ(Se(ch).flags & adv::SoundFlagLoop, 0u);
  }
  // When the fades have ended, the per-frame release frees both.
  for (int frame = 0; frame < 100 && (Se(0).handle || Se(7).handle); ++frame) {
    Advance(100);
    adv::AdvSeReleaseFinished(&State());
  }
  EXPECT_EQ(Se(0).handle, 0u);
  EXPECT_EQ(Se(7).handle, 0u);
}

TEST_F(SoundEffectTest, KindsChannelsAndIndexesOutOfRangeChangeNothingAndReadZero) {
  // The calls use kind 3 or -1, channels 16 and -2, info index 4, extra-volume index -1 and
  // channel 99: each must leave volumes, enables and channels as they were and read 0.
  checkCalls_ = false;  // calls the game refuses, which the assembler would refuse too
  const adv::SoundState before = State();
  Script(R"(
    se_set_volume(3, 10)
    se_set_volume(-1, 10)
    se_get_volume(3) -> r1
    se_get_volume(-7) -> r2
    se_mute(3, 1)
    se_play_ex(3, 0, 1, file("LOOP"), -1) -> r3
    se_play_ex(0, 0, 1, file("LOOP"), 16) -> r4
    se_play_ex(0, 0, 1, file("LOOP"), -2) -> r5
    se_load(0, -3, file("LOOP"))
    se_set_ch_volume(1, 50, 16)
    se_set_freq(1, 22050, -2)
    set_se_info(1, 30, "CLI", 4)
    set_se_ex_volume(30, -1)
    se_get_ch_freq(99) -> r6
    se_unload(16)
  )");
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(State().volumes[i], before.volumes[i]) << i;
    EXPECT_EQ(State().enables[i], before.enables[i]) << i;
  }
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(Reg(r), 0) << r;
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(Se(ch).handle, 0u) << ch;
  EXPECT_EQ(TevSoundGetChannelCount(5), 64);
  EXPECT_TRUE(Logged(adv::LogKeyError, "channel error : set_se_info[4]"));
  EXPECT_TRUE(Logged(adv::LogKeyError, "channel error : set_se_ex_volume[-1]"));
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "*** ERROR se_unload 16, max channel"));
}

TEST_F(SoundEffectTest, SavedLoopingAndPreloadedEffectsComeBackAndABadRecordStaysEmpty) {
  Script(R"(
    .file "A0"
    voice_autopan_initialize(50)
    se_set_pan(4)
    se_play_ex(0, 0, 0x21, file("LOOP"), 4)
    se_play_ex(0, 0, 0, file("LONG"), 5)
    se_load(1, 6, file("CLICK"))
  )");
  SaveBufferStart();
  adv::AdvSeStateWrite(ctx_);
  // After the 4-byte and two fixed blocks come 16 channel records of 64 bytes, which is why record
  // 8 starts at 8 * 64 past the blocks.
  EXPECT_EQ(ctx_->saveState.position, 4 + 176 + 192 + 1024);
  // Record 8 names a File.dat record that does not exist; record 9 an effect kind outside 0-2.
  adv::SeChannel bad[2] = {};
  bad[0].nameReference = 999;
  bad[0].flags = adv::SoundFlagLoop;
  bad[1].nameReference = 1;
  bad[1].flags = adv::SoundFlagLoop;
  bad[1].kind = 9;
  // The bad records overwrite what was written, and the release empties every channel, so the
  // restore alone decides what channels 8 and 9 hold.
  std::memcpy(ctx_->saveState.stateBuffer + 4 + 176 + 192 + 8 * 64, bad, sizeof(bad));
  adv::AdvSeReleaseAll(&State());
  SaveBufferRewind();
  adv::AdvSeStateRead(ctx_);
  ASSERT_NE(Se(4).handle, 0u);
  const ChannelView loop = Channel(Se(4).handle);
  EXPECT_EQ(loop.filename, "LOOP.wav");
  EXPECT_EQ(loop.loop, 1);
  // Flags 0x21 marked the effect as a panned loop; it comes back playing its file in a loop, with
  // a 2000 ms fade and the pan of cell 4.
  EXPECT_EQ(loop.fadetime, 2000u);
  EXPECT_EQ(Se(4).pan, adv::AdvPanFromCell(4));
  EXPECT_EQ(Se(5).handle, 0u);  // played once: not restored
  ASSERT_NE(Se(6).handle, 0u);  // preloaded: loaded again, silent
  EXPECT_EQ(TevSoundPlayIs(Se(6).handle), 0);
  EXPECT_EQ(Se(8).nameReference, 0u);
  EXPECT_EQ(Se(9).nameReference, 0u);
}

}  // namespace
