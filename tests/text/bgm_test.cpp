// Background music: the cross-fade slot, preloading, fades of the piece's own
// volume, the auto volume under voices, the master and music mutes, the save
// block and its restore.
#include <gtest/gtest.h>

#include "text/sound_fixture.h"

namespace {

using namespace sound_testing;

class BgmTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    // Three wave files at 44100 give the scripts pieces to play by name.
    for (const char* name : {"PIECE_A.wav", "PIECE_B.wav", "PIECE_C.wav"}) WriteSound(name, Wave(44100));
  }
  adv::BgmChannel& Record(int n) { return State().bgm[n]; }
};

TEST_F(BgmTest, PlayWithFlags5LoopsAndFadesInOverFourTimesTheTimeAndASixteenthWhileSkipping) {
  struct Case {
    int32_t skipMode;
    uint32_t fade;
  };
  // Without skipping the fade-in lasts 2000 ms, four times the 500 given; with skipMode 1 it is
  // cut to 124.
  for (const Case& c : {Case{0, 2000}, Case{1, 124}}) {
    ctx_->skipMode = c.skipMode;
    Script(R"(bgm_play(0, 0, 0, 500, 5, file("PIECE_A"), -1) -> r1)");
    EXPECT_EQ(Reg(1), 0);
    ASSERT_NE(Record(0).handle, 0u);
    const ChannelView channel = Channel(Record(0).handle);
    EXPECT_EQ(channel.play, 1);
    EXPECT_EQ(channel.loop, 1);
    EXPECT_EQ(channel.fadetime, c.fade) << c.skipMode;
    EXPECT_EQ(Record(0).volume, 100);
    EXPECT_EQ(Record(0).flags, 5u);
    // Releasing all records makes the second case start from an empty record 0.
    adv::AdvBgmReleaseAll(&State());
  }
}

TEST_F(BgmTest, TheCrossFadeSlotMovesThePlayingPieceToRecordOneAndAThirdPlayStopsBoth) {
  // The last argument -1 makes each play a cross-fade.
  Script(R"(
    bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), -1)
    bgm_play(0, 0, 0, 0, 1, file("PIECE_B"), -1)
  )");
  ASSERT_NE(Record(0).handle, 0u);
  ASSERT_NE(Record(1).handle, 0u);
  // The second play moves the first piece to record 1 and puts the new one in record 0; no music
  // channel is left free.
  EXPECT_EQ(Channel(Record(1).handle).filename, "PIECE_A.wav");
  EXPECT_EQ(Channel(Record(0).handle).filename, "PIECE_B.wav");
  EXPECT_EQ(TevSoundGetChannelCount(3), 0);

  Load(R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_C"), -1) -> r2)");
  Step();
  EXPECT_EQ(Reg(2), 0);
  // A third cross-fade play stops both pieces, plays PIECE_C in record 0 and clears record 1's
  // handle and name, freeing one channel.
  EXPECT_EQ(Channel(Record(0).handle).filename, "PIECE_C.wav");
  EXPECT_EQ(Record(1).handle, 0u);
  EXPECT_EQ(Record(1).nameReference, 0u);
  EXPECT_EQ(TevSoundGetChannelCount(3), 1);
}

// Every piece that plays keeps a record, so that bgm_stop on both channels
// leaves no music: a second bgm_play on a channel lets the record's piece go,
// and the cross-fade slot keeps the piece of record 0 even where it plays on
// engine channel 1 (a load takes the first free engine channel).
TEST_F(BgmTest, EveryPlayingPieceKeepsARecordSoThatStoppingBothEndsAllMusic) {
  struct Case {
    const char* what;
    const char* before;  // then the per-frame check
    const char* after;
    const char* newest;  // what record 0 plays then
  };
  const Case cases[] = {
      {"twice on channel 0", R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), 0))",
       R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_B"), 0))", "PIECE_B.wav"},
      {"a cross-fade after the last one's old piece was stopped", R"(
         bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), -1)
         bgm_play(0, 0, 0, 0, 1, file("PIECE_B"), -1)
         bgm_stop(0, 1)
       )",
       R"(bgm_play(0, 0, 0, 0, 1, file("PIECE_C"), -1))", "PIECE_C.wav"},
  };
  for (const Case& c : cases) {
    Script(c.before);
    // A frame of 100 ms and the per-frame check let the stop in the second case take effect before
    // the next play.
    Advance(100);
    adv::AdvBgmReleaseFinished(&State());
    Script(c.after);
    ASSERT_NE(Record(0).handle, 0u) << c.what;
    EXPECT_EQ(Channel(Record(0).handle).filename, c.newest) << c.what;
    int32_t playing = 0;
    // What the engine reports over its two music channels is compared with the records whose
    // handle plays.
    for (int32_t index = 0; index < 2; ++index) playing += TevSoundGetParamByType(3, index, 8);
    int32_t recorded = 0;
    for (int n = 0; n < 2; ++n) recorded += Record(n).handle && TevSoundPlayIs(Record(n).handle);
    EXPECT_EQ(playing, recorded) << c.what << ": a piece plays without a record";

    // Channel -1 stops both records; the loop runs frames until both handles are gone or 100
    // frames pass.
    Script("bgm_stop(0, -1)");
    for (int frame = 0; frame < 100 && (Record(0).handle || Record(1).handle); ++frame) {
      Advance(100);
      adv::AdvBgmReleaseFinished(&State());
    }
    EXPECT_EQ(TevSoundGetChannelCount(3), 2) << c.what << ": music plays on after bgm_stop on both channels";
    adv::AdvBgmReleaseAll(&State());
    TevSoundReleaseEx(3);  // a piece left without a record would play into the next case
  }
}

TEST_F(BgmTest, ALoadedPieceWaitsSilentlyUntilPlay2StartsItLooping) {
  // bgm_load on channel 1 returns 1 and leaves the piece loaded but not playing in record 1.
  Script(R"(bgm_load(0, 0, 0, file("PIECE_A"), 1) -> r1)");
  EXPECT_EQ(Reg(1), 1);
  const SoundChannelHandle handle = Record(1).handle;
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Record(1).flags, adv::SoundFlagLoaded);
  // The per-frame check leaves the silent loaded piece alone.
  for (int frame = 0; frame < 3; ++frame) adv::AdvBgmReleaseFinished(&State());
  EXPECT_EQ(Record(1).handle, handle);
  EXPECT_EQ(TevSoundPlayIs(handle), 0);

  // bgm_play2 starts the loaded piece on channel 1 looping; the flags become 1 and the per-frame
  // check keeps the handle.
  Load(R"(bgm_play2(0, 1, 1) -> r2)");
  Step();
  EXPECT_EQ(Reg(2), 1);
  const ChannelView channel = Channel(handle);
  EXPECT_EQ(channel.play, 1);
  EXPECT_EQ(channel.loop, 1);
  EXPECT_EQ(Record(1).flags, 1u);
  adv::AdvBgmReleaseFinished(&State());
  EXPECT_EQ(Record(1).handle, handle);
}

TEST_F(BgmTest, ChannelsOutsideZeroAndOneAreRefusedAsUnsignedNumbers) {
  checkCalls_ = false;  // calls the game refuses, which the assembler would refuse too
  // -2 is refused like 2: taken as unsigned it is a large number outside 0 and 1.
  for (int32_t ch : {2, -2}) {
    Lines().clear();
    Script("bgm_play(0, 0, 0, 0, 1, file(\"PIECE_A\"), " + std::to_string(ch) + ")\n" +
           "bgm_load(0, 0, 0, file(\"PIECE_A\"), " + std::to_string(ch) + ")\n" + "bgm_play2(0, 1, " +
           std::to_string(ch) + ")\n" + "bgm_set_volume_users(100, 20, " + std::to_string(ch) + ")\n" +
           "get_bgm_filename(" + std::to_string(ch) + ") -> r3\n");
    // Each command logs the error and leaves both records empty; get_bgm_filename gives 0 and both
    // music channels stay free.
    EXPECT_TRUE(Logged(adv::LogKeyError, "sound ch entry error [" + std::to_string(ch) + "]")) << ch;
    EXPECT_EQ(Record(0).handle, 0u);
    EXPECT_EQ(Record(1).handle, 0u);
    EXPECT_EQ(Record(0).flags | Record(1).flags, 0u);
    EXPECT_EQ(Reg(3), 0);
    EXPECT_EQ(TevSoundGetChannelCount(3), 2);
  }
}

TEST_F(BgmTest, AVolumeFadeFoldsARunningFadeInFirstAndTakesAFadeOfTimeZeroAsComplete) {
  Script(R"(
    bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), 0)
    bgm_set_volume_users(1000, 0, 0)
  )");
  adv::BgmChannel& record = Record(0);
  EXPECT_EQ(record.flags & adv::SoundFlagFading, adv::SoundFlagFading);
  // Fading from 100 to 0 over 1000 ms gives a delta of -100.
  EXPECT_EQ(record.fadeDelta, -100);
  Advance(500);
  // At 500 ms a new fade first folds the running one in: 100 - 100 * 500 / 1000 = 50; the target
  // is also 50, so the delta is 0 and the engine gets 50 * 100 = 5000.
  Load(R"(bgm_set_volume_users(1000, 50, 0))");
  Step();
  EXPECT_EQ(record.volume, 50);  // halfway down from 100
  EXPECT_EQ(record.fadeDelta, 0);
  EXPECT_EQ(Channel(record.handle).vol, 5000);

  // A fade of time 0 still marked as running (as a restored record may be).
  struct Case {
    int32_t volume, delta;
    uint32_t elapsedFade;
    int32_t folded;
  };
  for (const Case& c : {Case{10, 20, 0, 30}, Case{90, -40, 0, 50}}) {
    // Marks a fade of time 0 as running with the given volume and delta.
    record.flags |= adv::SoundFlagFading;
    record.volume = c.volume;
    record.fadeDelta = c.delta;
    record.fadeTime = c.elapsedFade;
    record.fadeStart = TevtimeGetTime();
    Load(R"(bgm_set_volume_users(400, 80, 0))");
    Step();
    // A running fade of time 0 counts as finished: 10 + 20 = 30 and 90 - 40 = 50, and the new
    // delta runs from there to 80.
    EXPECT_EQ(record.volume, c.folded);
    EXPECT_EQ(record.fadeDelta, 80 - c.folded);
  }
  // The per-frame check walks the fade and ends it at the target.
  Advance(200);
  adv::AdvBgmReleaseFinished(&State());
  EXPECT_EQ(Channel(record.handle).vol, (50 + 15) * 100);
  // At 450 ms the 400 ms fade is over, so the volume takes its target 80 and the fading flag is
  // cleared.
  Advance(250);
  adv::AdvBgmReleaseFinished(&State());
  EXPECT_EQ(record.volume, 80);
  EXPECT_EQ(record.flags & adv::SoundFlagFading, 0u);
  EXPECT_EQ(Channel(record.handle).vol, 8000);
}

TEST_F(BgmTest, AutoVolumeLowersMusicWhileAVoicePlaysAndANewBlockSilencesIt) {
  struct Case {
    bool unmute;
    int32_t during;
  };
  for (const Case& c : {Case{true, 2400}, Case{false, 0}}) {
    // Default sound settings make each case start alike.
    adv::AdvSoundSettingsDefaults(&State());
    Script(std::string("bgm_set_volume(80)\n") + (c.unmute ? "mute_bgm_auto_volume(0)\n" : "") +
           "bgm_set_auto_volume(30, 1)\nbgm_get_auto_volume() -> r1\n");
    EXPECT_EQ(Reg(1), 30);
    int32_t volume = -1;
    // A playing voice lowers the music to 30 percent of 80, 8000 * 30 / 100 = 2400; without
    // mute_bgm_auto_volume(0) after the defaults it drops to 0 instead.
    adv::AdvBgmAutoVolume(&State(), 1);
    EXPECT_EQ(TevSoundGetVolume(&volume, 3), c.during) << c.unmute;
    adv::AdvBgmAutoVolume(&State(), 0);
    EXPECT_EQ(TevSoundGetVolume(&volume, 3), 8000);
  }
  // Auto volume off gives the music back at once.
  adv::AdvBgmAutoVolume(&State(), 1);
  // Turning auto volume off while a voice is still marked playing restores 8000 at once.
  Load("bgm_set_auto_volume(30, 0)\n");
  Step();
  int32_t volume = -1;
  EXPECT_EQ(TevSoundGetVolume(&volume, 3), 8000);
}

TEST_F(BgmTest, MasterAndMusicVolumesAndMutesReachTheEngineAndReadBack) {
  Script(R"(
    set_master_volume(70)
    get_master_volume() -> r1
    bgm_set_volume(60)
    bgm_get_volume() -> r2
    bgm_mute(1)
    mute_master_volume(1)
  )");
  EXPECT_EQ(Reg(1), 70);
  EXPECT_EQ(Reg(2), 60);
  int32_t volume = -1;
  // Muting reaches the engine as 0 for the music and the primary volume, and clears the music
  // enable.
  EXPECT_EQ(TevSoundGetVolume(&volume, 3), 0);
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 0);
  EXPECT_EQ(State().enables[adv::VolumeBgm], 0);
  Load("bgm_mute(0)\nmute_master_volume(0)\n");
  Step();
  // Unmuting gives back the stored levels times 100: 6000 and 7000.
  EXPECT_EQ(TevSoundGetVolume(&volume, 3), 6000);
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 7000);
}

TEST_F(BgmTest, StopFadesOutAndForgetsTheNameAndPauseKeepsItsState) {
  Script(R"(
    bgm_play(0, 0, 0, 0, 1, file("PIECE_A"), 0)
    get_bgm_ch() -> r1
    get_bgm_pos(-2, -1) -> r2
    bgm_pause(0, 1, 0)
  )");
  EXPECT_EQ(Reg(1), 0);
  // get_bgm_pos with -2 returns the piece's name reference, nonzero for a loaded name.
  EXPECT_EQ(Reg(2), int32_t(Record(0).nameReference));
  EXPECT_NE(Reg(2), 0);
  EXPECT_EQ(Record(0).flags & adv::SoundFlagPaused, adv::SoundFlagPaused);
  // Unpausing clears the paused flag; bgm_stop(300, -1) fades out over 300 ms and forgets the
  // name, so get_bgm_filename gives 0.
  Load("bgm_pause(0, 0, 0)\nbgm_stop(300, -1)\nget_bgm_filename(0) -> r3\n");
  Step();
  EXPECT_EQ(Record(0).flags & adv::SoundFlagPaused, 0u);
  EXPECT_EQ(Reg(3), 0);
  const ChannelView channel = Channel(Record(0).handle);
  EXPECT_EQ(channel.fadetime, 300u);
}

TEST_F(BgmTest, ASaveDuringAFadeRestoresItsTargetAndTheMusicLoopsInAgain) {
  Script(R"(
    bgm_play(0, 0, 0, 0, 0, file("PIECE_A"), 0)
    bgm_set_volume_users(1000, 40, 0)
  )");
  // The save is written 300 ms into a 1000 ms fade from 100 to 40.
  Advance(300);
  SaveBufferStart();
  adv::AdvBgmStateWrite(ctx_);
  // The block holds two records of 92 bytes each.
  EXPECT_EQ(ctx_->saveState.position, 2 * 92);
  adv::AdvBgmReleaseAll(&State());
  SaveBufferRewind();
  // The restore does not resume the fade: the record takes its target 40 with the fading flag
  // cleared, and the piece loops in again over 3000 ms.
  adv::AdvBgmStateRead(ctx_, false);
  const adv::BgmChannel& record = Record(0);
  ASSERT_NE(record.handle, 0u);
  EXPECT_EQ(record.volume, 40);
  EXPECT_EQ(record.flags & adv::SoundFlagFading, 0u);
  const ChannelView channel = Channel(record.handle);
  EXPECT_EQ(channel.vol, 4000);
  EXPECT_EQ(channel.loop, 1);
  EXPECT_EQ(channel.fadetime, 3000u);
  EXPECT_EQ(Record(1).handle, 0u);
}

TEST_F(BgmTest, ASavedFadeBeyond32BitsIsHeldAtTheEndOfTheRange) {
  // A damaged save whose fading records end past 32 bits: written again, each
  // record holds the end of the range its fade points to.
  Load("nop\n.file \"PIECE_A\"\n.file \"PIECE_B\"\n");
  adv::BgmChannel saved[2] = {};
  for (int n = 0; n < 2; ++n) {
    saved[n].nameReference = 1;  // File.dat record 1: PIECE_B
    saved[n].flags = adv::SoundFlagFading;
    saved[n].fadeTime = 1000;
  }
  // The fade ends, INT32_MAX - 5 + 100 and INT32_MIN + 5 - 100, lie beyond 32 bits; the restore
  // holds each at INT32_MAX or INT32_MIN.
  saved[0].volume = INT32_MAX - 5;
  saved[0].fadeDelta = 100;
  saved[1].volume = INT32_MIN + 5;
  saved[1].fadeDelta = -100;
  SaveBufferStart();
  adv::AdvSaveBufferWrite(&ctx_->saveState, saved, sizeof(saved));
  SaveBufferRewind();
  // Restores as the backlog jump below does, loading the pieces without starting them.
  adv::AdvBgmStateRead(ctx_, true);
  ASSERT_NE(Record(0).handle, 0u);
  ASSERT_NE(Record(1).handle, 0u);

  SaveBufferStart();
  adv::AdvBgmStateWrite(ctx_);
  SaveBufferRewind();
  adv::BgmChannel written[2] = {};
  ASSERT_TRUE(adv::AdvSaveBufferRead(&ctx_->saveState, written, sizeof(written)));
  EXPECT_EQ(written[0].volume, INT32_MAX);
  EXPECT_EQ(written[1].volume, INT32_MIN);
  // The restore ends the fade, so the record written again has no fading flag.
  EXPECT_EQ(written[0].flags & adv::SoundFlagFading, 0u);
}

TEST_F(BgmTest, ARestoreLeavesABadRecordEmptyAndRestoresTheOther) {
  Load("nop\n.file \"PIECE_A\"\n.file \"PIECE_B\"\n");
  adv::BgmChannel saved[2] = {};
  saved[0].nameReference = 999;  // beyond File.dat
  saved[0].volume = 100;
  saved[1].nameReference = adv::StringRef(3);
  std::memset(saved[1].nameText, 'A', sizeof(saved[1].nameText));  // no terminator
  saved[1].volume = 100;
  SaveBufferStart();
  adv::AdvSaveBufferWrite(&ctx_->saveState, saved, sizeof(saved));
  SaveBufferRewind();
  // Record 0's reference past the table leaves it with no name and no handle; record 1's
  // unterminated name is logged cut to 31 characters and ended at byte 31.
  adv::AdvBgmStateRead(ctx_, false);
  EXPECT_EQ(Record(0).nameReference, 0u);
  EXPECT_EQ(Record(0).handle, 0u);
  EXPECT_TRUE(Logged(adv::LogKeyError, "bgm load error [" + std::string(31, 'A') + "]"));
  EXPECT_EQ(Record(1).nameText[31], '\0');

  // A good record beside a bad one plays again.
  adv::AdvBgmReleaseAll(&State());
  saved[1] = adv::BgmChannel{};
  saved[1].nameReference = 2;  // File.dat record 2: PIECE_B
  saved[1].volume = 70;
  saved[0].nameReference = adv::StringRef(2);
  saved[0].nameText[0] = '\0';  // a register name that is empty
  SaveBufferStart();
  adv::AdvSaveBufferWrite(&ctx_->saveState, saved, sizeof(saved));
  SaveBufferRewind();
  adv::AdvBgmStateRead(ctx_, true);  // a backlog jump: loaded, not started
  // The empty register name leaves record 0 empty, while record 1 loads PIECE_B at 70, engine
  // 7000, without playing.
  EXPECT_EQ(Record(0).handle, 0u);
  EXPECT_EQ(Record(0).nameReference, 0u);
  ASSERT_NE(Record(1).handle, 0u);
  EXPECT_EQ(Channel(Record(1).handle).filename, "PIECE_B.wav");
  EXPECT_EQ(Channel(Record(1).handle).vol, 7000);
  EXPECT_EQ(TevSoundPlayIs(Record(1).handle), 0);
}

}  // namespace
