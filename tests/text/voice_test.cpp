// Voices and background voices: per-character volumes, voice lists, skipping,
// auto-pause of background voices, voice calls, the voice wait, the voice
// loader on another thread, music under voices, range checks and the save
// block with its restore.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "sys/text_codec.h"
#include "text/sound_fixture.h"

namespace {

using namespace sound_testing;
using testing_support::FrameInput;
using testing_support::SetFrameInput;

// Each case starts with short voices and an effect, LONGV (three times AMBI's length) for waits,
// and AMBI for background voices.
class VoiceTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    for (const char* name : {"VO_QUILLMAREN0002.wav", "SE_WIND1.wav", "VOX.wav", "VOB0001.wav", "VA_A.wav", "VB_B.wav",
                             "VC_C.wav", "VD_D.wav"})
      WriteSound(name, Wave(4410));
    WriteSound("LONGV.wav", Wave(44100 * 3));
    WriteSound("AMBI.wav", Wave(44100));
  }
  adv::VoiceChannel& Voice(int n) { return State().voices[n]; }
  adv::BgvChannel& Bgv(int n) { return State().bgv[n]; }
  // Lets the voices end and runs the per-frame update.
  void PlayOut() {
    // The loop stops as soon as no voice plays, capped at 100 advances. Releasing the finished
    // voices afterwards is what sets their handles back to 0.
    for (int frame = 0; frame < 100 && adv::AdvVoiceIsPlaying(&State()); ++frame) Advance(100);
    adv::AdvVoiceReleaseFinished(&State());
  }
};

// The entry with prefix VO_QUILLMAREN holds 40, and the entry with an empty prefix holds 70 and
// serves any other name. With info on, the channel volume is 100 × the entry's value (40 → 4000).
// A name that is not a character voice, or that is too short, plays at 10000 even though the
// lookup still returns 70. With info off, every name plays at 10000.
TEST_F(VoiceTest, PerCharacterVolumesFollowTheNamePrefix) {
  struct Case {
    const char* name;
    bool infoOn;
    int32_t volume;
  };
  const Case cases[] = {
      {"VO_QUILLMAREN0002", true, 4000},  // entry 0
      {"VOB0001", true, 7000},            // no entry: the entry of every other name
      {"SE_WIND1", true, 10000},          // not a character voice
      {"VOX", true, 10000},               // too short
      {"VO_QUILLMAREN0002", false, 10000},
  };
  for (const Case& c : cases) {
    Script(std::string("set_voice_info_enable(") + (c.infoOn ? "1" : "0") + ")\n" +
           "set_voice_info(1, 40, \"VO_QUILLMAREN\", 0)\n" + "set_voice_info(1, 70, \"\", -1)\n" +
           "voice_play(0, 0, file(\"" + c.name + "\"), 0) -> r1\n");
    ASSERT_NE(Voice(0).handle, 0u) << c.name;
    EXPECT_EQ(Channel(Voice(0).handle).vol, c.volume) << c.name << " " << c.infoOn;
    EXPECT_EQ(adv::AdvVoiceInfoVolume(&State(), c.name), std::string(c.name) == "VO_QUILLMAREN0002" ? 40 : 70);
  }
}

TEST_F(VoiceTest, AVoiceListPlaysItsMembersTogetherAndReleasesTheOtherChannels) {
  Bytes list(96, 0);
  // Each record is 32 bytes: the four-byte name and zero fill. The names are in lower case and the
  // files in upper case, so a load only succeeds after upper-casing.
  for (int i = 0; i < 3; ++i) std::memcpy(list.data() + 32 * i, (std::string("v") + char('a' + i) + "_" + char('a' + i)).c_str(), 4);
  WriteSound("LIST.mix", list);
  Script(R"(
    voice_play(0, 0, file("VD_D"), 5)
    voice_play(0, 0, file("LIST"), 0) -> r1
  )");
  EXPECT_EQ(Reg(1), 0);
  const char* members[3] = {"VA_A", "VB_B", "VC_C"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(Voice(i).handle, 0u) << i;
    EXPECT_STREQ(Voice(i).name, members[i]);
    EXPECT_EQ(Channel(Voice(i).handle).filename, std::string(members[i]) + ".wav");
    EXPECT_EQ(TevSoundPlayIs(Voice(i).handle), 1);
  }
  // VD_D on channel 5 was released by the list, so channels 3 to 7 are all empty.
  for (int i = 3; i < 8; ++i) EXPECT_EQ(Voice(i).handle, 0u) << i;
}

// A byte after a two-byte character's lead byte is kept as it is, even when its value alone would
// be a lowercase letter. A one-byte character outside ASCII is kept too.
TEST_F(VoiceTest, VoiceListNamesAreUpperCasedByTheCodePagesCharacters) {
  struct Member {
    const char* listed;
    const char* played;
  };
  const Member members[] = {
      {"\xB1" "a_a", "\xB1" "A_A"},          // a half-width katakana is one byte
      {"\x83\x41" "b", "\x83\x41" "B"},      // a two-byte character
      {"\x83\x61" "c", "\x83\x61" "C"},      // whose second byte is no letter of its own
  };
  Bytes list(32 * std::size(members), 0);
  for (size_t i = 0; i < std::size(members); ++i) {
    std::memcpy(list.data() + 32 * i, members[i].listed, std::strlen(members[i].listed));
    // The files are created under the UTF-8 form of the played names.
    WriteSound(sys::toUtf8(members[i].played) + ".wav", Wave(4410));
  }
  WriteSound("KANA.mix", list);
  Script(R"(voice_play(0, 0, file("KANA"), 0) -> r1)");
  for (size_t i = 0; i < std::size(members); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(Voice(int(i)).handle, 0u);
    EXPECT_EQ(std::string(Voice(int(i)).name), members[i].played);
  }
}

TEST_F(VoiceTest, AVoiceListKeepsWholeRecordsAndTerminatesAFullName) {
  struct Case {
    size_t size;
    int32_t count;
  };
  // Only whole 32-byte records count: 31 bytes gives 0 and 63 gives 1. The count stops at 8 for
  // 300 bytes. The extra byte per name lets a record filled to all 32 bytes with no terminator
  // still read back as a 32-character string.
  for (const Case& c : {Case{0, 0}, Case{31, 0}, Case{32, 1}, Case{63, 1}, Case{96, 3}, Case{300, 8}}) {
    Bytes bytes(c.size, 'N');
    char names[adv::VoiceListMax][adv::VoiceListRecordSize + 1];
    EXPECT_EQ(adv::AdvVoiceListParse(bytes.data(), bytes.size(), names), c.count) << c.size;
    if (c.count) {
      EXPECT_EQ(std::string(names[0]), std::string(32, 'N'));
    }
  }
}

// Skipping drops a voice unless its flags include 8, and it logs the call with a "skip : " prefix.
// The flag-8 call plays and is logged without the prefix.
TEST_F(VoiceTest, WhileSkippingAVoiceWithoutFlag8IsNotPlayedAndTheSkipLineIsLogged) {
  ctx_->skipMode = 1;
  Script(R"(voice_play(0, 0, file("VA_A"), 0) -> r1)");
  EXPECT_EQ(Voice(0).handle, 0u);
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "skip : voice_play  0, VA_A, 0, 0"));
  Script(R"(voice_play(0, 8, file("VA_A"), 0) -> r1)");
  EXPECT_NE(Voice(0).handle, 0u);
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "voice_play  0, VA_A, 8, 0"));
  // The skip mode is set back to 0 so that later cases play normally.
  ctx_->skipMode = 0;
}

// The prefix "VA" matches VA_A. While the voice plays, the background voice is paused with a fade
// of 100, and after the voice ends it resumes with a fade of 1000. VB_B does not match, so the
// fade stays 1000.
TEST_F(VoiceTest, ABackgroundVoicePausesForAMatchingVoiceAndResumesWhenItEnds) {
  Script(R"(
    bgv_play(0, 1, file("AMBI"), 0) -> r1
    set_bgv_auto_volume("VA", 0)
    voice_play(0, 0, file("VA_A"), 0)
  )");
  const SoundChannelHandle bgv = Bgv(0).handle;
  ASSERT_NE(bgv, 0u);
  ChannelView channel = Channel(bgv);
  EXPECT_EQ(channel.pause, 1);
  EXPECT_EQ(channel.fadetime, 100u);
  PlayOut();
  EXPECT_EQ(Voice(0).handle, 0u);
  channel = Channel(bgv);
  EXPECT_EQ(channel.pause, 0);
  EXPECT_EQ(channel.fadetime, 1000u);
  // A voice that does not match leaves it playing.
  Load(R"(voice_play(0, 0, file("VB_B"), 0))");
  Step();
  EXPECT_EQ(Channel(bgv).fadetime, 1000u);
}

// AdvVoiceCallStartFor runs on_start at once and marks the slot running. AdvVoiceCallEndFor does
// nothing while a voice still plays. Once voices have ended, it runs on_end and clears running.
// AtEnd shows the script is back after each ret.
TEST_F(VoiceTest, AVoiceCallRunsItsStartLabelWhenTheVoiceStartsAndItsEndLabelWhenVoicesEnd) {
  Script(R"(
    voice_call(on_end, on_start, "VA", 0)
    voice_play(0, 0, file("VA_A"), 0)
    jmp finish
on_start:
    mov r10, 1
    ret
on_end:
    mov r11, 1
    ret
finish:
  )");
  ASSERT_TRUE(AtEnd());
  adv::AdvVoiceCallStartFor(ctx_, "VA_A");
  EXPECT_EQ(Reg(10), 1);
  EXPECT_EQ(State().voiceCalls[0].running, 1u);
  adv::AdvVoiceCallEndFor(ctx_, "VA_A");
  EXPECT_EQ(Reg(11), 0);  // the voice still plays
  PlayOut();
  adv::AdvVoiceCallEndFor(ctx_, "VA_A");
  EXPECT_EQ(Reg(11), 1);
  EXPECT_EQ(State().voiceCalls[0].running, 0u);
  EXPECT_TRUE(AtEnd());
  // Another voice finds no slot.
  EXPECT_EQ(adv::AdvVoiceCallFind(&State(), "VB_B"), -1);
}

TEST_F(VoiceTest, VoiceWaitHoldsUntilAClickFadesTheVoicesOut) {
  Script(R"(
    voice_play(0, 0, file("LONGV"), 0)
    voice_wait(-1)
    mov r5, 7
  )");
  // Waiting on all eight voices sets the mask to 0xFF and sets the button system's dwInvalidTime
  // to its largest value.
  EXPECT_EQ(State().voiceWaitMask, 0xFFu);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0xFFFFFFFFu);
  Step();
  // The wait holds, so the step does not reach the mov.
  EXPECT_EQ(Reg(5), 0);
  EXPECT_NE(State().voiceWaitMask, 0u);
  // A pushed space key fades the voices out over 1000, clears the mask and sets dwInvalidTime to
  // 0. The next step then runs the mov.
  SetFrameInput(FrameInput{.keyPush = TEV_KEY_SPACE});
  Step();
  testing_support::ClearFrameInput();
  const ChannelView channel = Channel(Voice(0).handle);
  EXPECT_EQ(channel.fadetime, 1000u);
  EXPECT_EQ(State().voiceWaitMask, 0u);
  EXPECT_EQ(ctx_->buttonSystem.dwInvalidTime, 0u);
  Step();
  EXPECT_EQ(Reg(5), 7);
}

TEST_F(VoiceTest, TheLoaderRunsOnAnotherThreadAndTheGameThreadStartsWhatItLoaded) {
  adv::VoiceLoadWorker& worker = adv::AdvVoiceLoadWorker();
  struct Case {
    const char* name;
    int32_t result;
  };
  // A known name gives VoicePlayed, an empty name VoiceNotPlayed, and a missing file 0.
  for (const Case& c : {Case{"VA_A", adv::VoicePlayed}, Case{"", adv::VoiceNotPlayed}, Case{"NONE", 0}}) {
    adv::VoiceLoadJob job{&State(), 0, {}, 0};
    std::snprintf(job.name, sizeof(job.name), "%s", c.name);
    worker.Reset();
    worker.SetJob(&job);
    // VoiceLoadBusy is held at 1 while the worker thread runs and is cleared after the join.
    adv::VoiceLoadBusy = 1;
    std::thread work(adv::AdvVoiceLoadWork, reinterpret_cast<intptr_t>(&worker));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!worker.IsDone() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    work.join();
    adv::VoiceLoadBusy = 0;
    ASSERT_TRUE(worker.IsDone());
    EXPECT_EQ(worker.GetResult(), c.result) << c.name;
    if (c.result == adv::VoicePlayed) {
      ASSERT_NE(Voice(0).handle, 0u);
      // The worker only loads the voice. It starts only when the game thread calls
      // AdvVoicePlayLoaded.
      EXPECT_EQ(TevSoundPlayIs(Voice(0).handle), 0);
      adv::AdvVoicePlayLoaded(&State(), 0, 0);
      EXPECT_EQ(TevSoundPlayIs(Voice(0).handle), 1);
      adv::AdvVoiceRelease(&State(), -1);
    }
  }
}

// Music at 80 is 8000 and an auto volume of 30 lowers it to 2400 while a voice plays. A default
// block silences music during voices, so without mute_bgm_auto_volume(0) it drops to 0. Either way
// it returns to 8000 once the voice ends.
TEST_F(VoiceTest, MusicIsLoweredWhileAVoicePlaysAndANewBlockSilencesIt) {
  struct Case {
    bool unmute;
    int32_t during;
  };
  for (const Case& c : {Case{true, 2400}, Case{false, 0}}) {
    adv::AdvSoundSettingsDefaults(&State());
    Script(std::string("bgm_set_volume(80)\n") + (c.unmute ? "mute_bgm_auto_volume(0)\n" : "") +
           "bgm_set_auto_volume(30, 1)\nvoice_play(0, 0, file(\"VA_A\"), 0)\n");
    int32_t volume = -1;
    EXPECT_EQ(TevSoundGetVolume(&volume, 3), c.during) << c.unmute;
    PlayOut();
    EXPECT_EQ(TevSoundGetVolume(&volume, 3), 8000);
  }
}

TEST_F(VoiceTest, ChannelsEntriesIndexesAndSlotsOutOfRangeChangeNothing) {
  // checkCalls_ is turned off so that these calls reach the game at all.
  checkCalls_ = false;  // calls the game refuses, which the assembler would refuse too
  Script(R"(
    voice_play(0, 0, file("VA_A"), 9) -> r1
    voice_play(0, 0, file("VA_A"), -2) -> r2
    bgv_play(0, 1, file("AMBI"), 8) -> r3
    set_voice_info(1, 40, "VA", 64)
    set_voice_info(1, 40, "VA", -2)
    get_voice_ex_volume(65) -> r4
    set_voice_autopan(1, "VA", 3, 16)
    voice_call(0, 0, "VA", 8)
    voice_stop(0, 9)
    bgv_enable(0, 8)
  )");
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(Reg(r), 0) << r;
  for (const adv::VoiceChannel& voice : State().voices) EXPECT_EQ(voice.handle, 0u);
  for (const adv::BgvChannel& bgv : State().bgv) {
    EXPECT_EQ(bgv.handle, 0u);
    EXPECT_EQ(bgv.enabled, 1u);
  }
  for (const adv::VoiceInfoEntry& entry : State().voiceInfo) EXPECT_EQ(entry.used, 0u);
  for (const adv::AutopanEntry& entry : State().autopan) EXPECT_EQ(entry.prefix[0], '\0');
  EXPECT_TRUE(Logged(16, "over voice_call 8, VA"));
  // The refused calls leave the voice pool at 16 channels.
  EXPECT_EQ(TevSoundGetChannelCount(1), 16);
}

TEST_F(VoiceTest, ALoopingBackgroundVoiceComesBackWithAFadeInAndAOneShotDoesNot) {
  Script(R"(
    .file "A0"
    set_bgv_auto_volume("VA", 1)
    bgv_play(0, 1, file("AMBI"), 2)
    bgv_play(0, 0, file("AMBI"), 3)
    set_voice_autopan(1, "VB", 5, 0)
  )");
  SaveBufferStart();
  adv::AdvVoiceStateWrite(ctx_);
  // The voice part takes the first 640 bytes, followed by eight background-voice records of 92
  // bytes each.
  EXPECT_EQ(ctx_->saveState.position, 640 + 8 * 92);
  // Record 4 names a File.dat record that does not exist.
  adv::BgvChannel bad{};
  bad.nameReference = 999;
  bad.flags = adv::SoundFlagLoop;
  bad.enabled = 1;
  // Record 4 is overwritten in the buffer after the write, so the read meets a looping, enabled
  // record whose name reference does not resolve.
  std::memcpy(ctx_->saveState.stateBuffer + 640 + 4 * 92, &bad, sizeof(bad));
  adv::AdvVoiceReset(&State());
  SaveBufferRewind();
  adv::AdvVoiceStateRead(ctx_);
  ASSERT_NE(Bgv(2).handle, 0u);
  const ChannelView channel = Channel(Bgv(2).handle);
  // Only the looping background voice (slot 2) comes back, with a 2000 fade. The one-shot in slot
  // 3 stays empty. The bad record stays empty and its name reference is cleared to 0. The
  // auto-pause key and autopan entry are restored as well.
  EXPECT_EQ(channel.loop, 1);
  EXPECT_EQ(channel.fadetime, 2000u);
  EXPECT_EQ(Bgv(3).handle, 0u);
  EXPECT_EQ(Bgv(4).handle, 0u);
  EXPECT_EQ(Bgv(4).nameReference, 0u);
  EXPECT_STREQ(Bgv(1).autoPauseKey, "VA");
  EXPECT_STREQ(State().autopan[0].prefix, "VB");
  EXPECT_EQ(State().autopan[0].position, 5);
}

}  // namespace
