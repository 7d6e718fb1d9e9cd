// The sound state: the "system.dat" block read, written and defaulted field
// by field, the loader's extension order and fast-forward rule, the pan of a
// screen position and the engine index behind a game channel.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/system_files.h"
#include "sys/byte_stream.h"
#include "text/sound_fixture.h"

namespace {

using namespace sound_testing;

// Every case works on the sound state that State() returns, so a case that changes a field it does
// not set back itself leaves that value for the next case.
class SoundStateTest : public SoundCommandTest {};

// A block whose every word says where it lies: word k holds 100 + k.
std::vector<uint8_t> NumberedBlock() {
  // Word k sits at byte offset 4k and holds 100 + k, so any field read back names its own offset:
  // voiceCut reads 117, which is word 17 at byte 68. The full-size case below expects autopanRange
  // 835, which by the formula in the first test puts the last word at index 735.
  std::vector<uint8_t> block(adv::SoundSettingsSize);
  sys::ByteWriter out(block.data(), block.size());
  for (size_t k = 0; k < block.size() / 4; ++k) out.putU32(4 * k, uint32_t(100 + k));
  // Terminated prefixes, so that the block reads back as written.
  for (int i = 0; i < adv::VoiceInfoCount; ++i) out.putU32(76 + 44 * size_t(i) + 12, 0x00414F56);  // "VOA"
  // Each prefix is 32 bytes at offset 12 of a 44-byte entry. Bytes 4 to 31 after the terminator
  // are zeroed so that the write-back at the end of the first test can equal this block byte for
  // byte.
  for (int i = 0; i < adv::VoiceInfoCount; ++i)
    for (size_t b = 4; b < 32; ++b) out.putU8(76 + 44 * size_t(i) + 12 + b, 0);
  return block;
}

// Fields are checked in file order: the seven volumes fill words 0 to 6 and the seven enables
// words 7 to 13. VolumeSe5 + 2 reads 106, which is word 6, the last effect volume. The
// background-voice enable reads 109, word 7 + 2 at byte 36. The auto-volume percentage is word 15
// at byte 60, and voice entry 0's used word is word 19 at byte 76.
TEST_F(SoundStateTest, TheBlockIsReadFieldByFieldInFileOrderAndWrittenBackTheSame) {
  const std::vector<uint8_t> block = NumberedBlock();
  adv::SoundState& state = State();
  adv::AdvSoundSettingsRead(block.data(), block.size(), &state);
  // File order: master, music, background voice, voice, effects 5, 4, 6.
  EXPECT_EQ(state.volumes[adv::VolumeMaster], 100);
  EXPECT_EQ(state.volumes[adv::VolumeBgm], 101);
  EXPECT_EQ(state.volumes[adv::VolumeBgv], 102);
  EXPECT_EQ(state.volumes[adv::VolumeVoice], 103);
  EXPECT_EQ(state.volumes[adv::VolumeSe5 + 2], 106);
  EXPECT_EQ(state.enables[adv::VolumeBgv], 109);
  EXPECT_EQ(state.enables[adv::VolumeVoice], 110);
  EXPECT_EQ(state.bgmAuto[adv::BgmAutoPercentage], 115);
  EXPECT_EQ(state.voiceCut, 117u);
  EXPECT_EQ(state.voiceInfoOn, 118u);
  EXPECT_EQ(state.voiceInfo[0].used, 119u);
  EXPECT_STREQ(state.voiceInfo[64].prefix, "VOA");
  EXPECT_EQ(state.autopanRange, int32_t(100 + adv::SoundSettingsSize / 4 - 1));

  // The 0xEE fill makes any byte the writer skips differ from the block, so the equality shows the
  // write covers all SoundSettingsSize bytes.
  std::vector<uint8_t> written(adv::SoundSettingsSize, 0xEE);
  adv::AdvSoundSettingsWrite(written.data(), &state);
  EXPECT_EQ(written, block);
}

// A field is read only when its whole word lies inside the given size. A size of 6 holds master
// (bytes 0 to 3) but only half of music, so music keeps 5000. One byte short of the full block
// misses the last word, so autopanRange stays 7.
TEST_F(SoundStateTest, AShortBlockKeepsTheEarlierValuesOfTheFieldsItDoesNotHold) {
  struct Case {
    size_t size;
    int32_t master, music, bgv, range;
  };
  // Earlier values: the defaults (5000, 5000, 0) and range 7.
  const Case cases[] = {
      {0, 5000, 5000, 0, 7}, {6, 100, 5000, 0, 7}, {8, 100, 101, 0, 7}, {12, 100, 101, 102, 7},
      {adv::SoundSettingsSize - 1, 100, 101, 102, 7}, {adv::SoundSettingsSize, 100, 101, 102, 835},
  };
  const std::vector<uint8_t> block = NumberedBlock();
  for (const Case& c : cases) {
    adv::SoundState& state = State();
    adv::AdvSoundSettingsDefaults(&state);
    // The range is set after the defaults so that 7 is the earlier value each case starts from.
    state.autopanRange = 7;
    adv::AdvSoundSettingsRead(block.data(), c.size, &state);
    EXPECT_EQ(state.volumes[adv::VolumeMaster], c.master) << c.size;
    EXPECT_EQ(state.volumes[adv::VolumeBgm], c.music) << c.size;
    EXPECT_EQ(state.volumes[adv::VolumeBgv], c.bgv) << c.size;
    EXPECT_EQ(state.autopanRange, c.range) << c.size;
  }
}

TEST_F(SoundStateTest, ANewSystemFileHoldsPercentage5000AndBackgroundVoice0AndTheEngineGetsTheVolumes) {
  adv::SoundState& state = State();
  state = adv::SoundState{};
  // Type 1 is set to 1 first, so the 5000 read back at the end must come from the defaults being
  // pushed to the engine.
  TevSoundSetVolume(1, 1);
  adv::AdvSoundSettingsDefaults(&state);
  std::vector<uint8_t> block(adv::SoundSettingsSize, 0xEE);
  adv::AdvSoundSettingsWrite(block.data(), &state);
  const sys::ByteReader in(block.data(), block.size());
  EXPECT_EQ(in.i32(0), 5000);   // master
  EXPECT_EQ(in.i32(8), 0);      // background voice
  EXPECT_EQ(in.i32(12), 5000);  // voice
  // Enables start at byte 28, and the background voice is the third field, hence 28 + 8.
  EXPECT_EQ(in.i32(28 + 8), 1);  // background-voice enable
  EXPECT_EQ(in.i32(56), 0);      // auto volume off
  EXPECT_EQ(in.i32(60), 5000);   // its percentage, not 50
  EXPECT_EQ(in.i32(64), 0);      // music silenced while voices play
  // Type 2 is left out of this check. The next test shows that the background-voice volume is not
  // passed to engine type 2.
  for (int32_t type : {1, 3, 4, 5, 6}) {
    int32_t volume = -1;
    EXPECT_EQ(TevSoundGetVolume(&volume, type), 5000) << type;
  }
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 5000);
}

// The traced mapping: file word 1 (music 8000 × 1) goes to type 3. Word 3 (voice 6000 × enable 0)
// gives type 1 a volume of 0. Words 4, 5 and 6 go to types 5, 4 and 6. Master 9000 becomes the
// primary volume. Word 2 (background voice 7000) leaves type 2 at the 1234 set before the read.
TEST_F(SoundStateTest, ReadingTheBlockAppliesVolumeTimesEnableButLeavesTheBackgroundVoiceType) {
  std::vector<uint8_t> block(adv::SoundSettingsSize, 0);
  sys::ByteWriter out(block.data(), block.size());
  const int32_t volumes[7] = {9000, 8000, 7000, 6000, 5000, 4000, 3000};
  const int32_t enables[7] = {1, 1, 1, 0, 1, 1, 1};
  for (int i = 0; i < 7; ++i) {
    out.putI32(4 * size_t(i), volumes[i]);
    out.putI32(28 + 4 * size_t(i), enables[i]);
  }
  TevSoundSetVolume(1234, 2);
  adv::AdvSoundSettingsRead(block.data(), block.size(), &State());
  struct Expect {
    int32_t type, volume;
  };
  for (const Expect& e : {Expect{3, 8000}, Expect{1, 0}, Expect{5, 5000}, Expect{4, 4000}, Expect{6, 3000},
                          Expect{2, 1234}}) {
    int32_t volume = -1;
    EXPECT_EQ(TevSoundGetVolume(&volume, e.type), e.volume) << e.type;
  }
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 9000);
}

// 10000 × 300000 = 3,000,000,000 exceeds INT32_MAX (2,147,483,647). The music reads 10000. The
// voice's product of -3,000,000,000 reads 0.
TEST_F(SoundStateTest, AVolumeTimesEnableBeyond32BitsIsHeldAtTheEndOfTheRange) {
  // A damaged "system.dat" with enable words far from 0 and 1: the products
  // overflow 32 bits; the music plays at full volume and the voice is silent,
  // as the product's sign says.
  std::vector<uint8_t> block(adv::SoundSettingsSize, 0);
  sys::ByteWriter out(block.data(), block.size());
  const int32_t volumes[7] = {5000, 10000, 0, 10000, 0, 0, 0};
  const int32_t enables[7] = {1, 300000, 0, -300000, 0, 0, 0};
  for (int i = 0; i < 7; ++i) {
    out.putI32(4 * size_t(i), volumes[i]);
    out.putI32(28 + 4 * size_t(i), enables[i]);
  }
  adv::AdvSoundSettingsRead(block.data(), block.size(), &State());
  int32_t volume = -1;
  EXPECT_EQ(TevSoundGetVolume(&volume, 3), 10000);
  EXPECT_EQ(TevSoundGetVolume(&volume, 1), 0);
}

TEST_F(SoundStateTest, TheLoaderTriesOggThenWaveAndLogsAMissingFileExceptForVoices) {
  // Only a .wav is written, so a load that succeeds after the .ogg attempt must report a .wav
  // filename.
  WriteSound("ONLYWAV.wav", Wave(100));
  struct Case {
    const char* name;
    int32_t type;
    bool loads;
    bool logs;
  };
  const Case cases[] = {
      {"ONLYWAV", 5, true, false},
      {"NOFILE", 5, false, true},
      {"NOFILE", 3, false, true},
      {"NOFILE", 1, false, false},
  };
  for (const Case& c : cases) {
    // The lines are cleared for each case so that Logged sees only the load just made.
    Lines().clear();
    const SoundChannelHandle handle = adv::AdvSoundLoad(c.name, c.type, nullptr);
    EXPECT_EQ(handle != 0, c.loads) << c.name << " " << c.type;
    if (handle) {
      EXPECT_EQ(Channel(handle).filename, std::string(c.name) + ".wav");
      // Releasing the handle frees the channel before the next case loads.
      TevSoundRelease(handle);
    }
    EXPECT_EQ(Logged(adv::LogKeyError, std::string("sound load error [") + c.name + "]"), c.logs) << c.type;
  }
}

// Both skip flags are tried in turn. Music (type 3) still gets a handle, but with no file read.
// Effects (type 5) and voices (type 1) are refused with 0.
TEST_F(SoundStateTest, WhileFastForwardingMusicIsReservedAndNothingElseLoads) {
  WriteSound("ONLYWAV.wav", Wave(100));
  for (int32_t* skip : {&ctx_->sceneSkip, &ctx_->historySkip}) {
    *skip = 1;
    const SoundChannelHandle music = adv::AdvSoundLoad("ONLYWAV", 3, nullptr);
    EXPECT_NE(music, 0u);
    EXPECT_EQ(Channel(music).filename, "");  // reserved, nothing read
    EXPECT_EQ(adv::AdvSoundLoad("ONLYWAV", 5, nullptr), 0u);
    EXPECT_EQ(adv::AdvSoundLoad("ONLYWAV", 1, nullptr), 0u);
    EXPECT_EQ(TevSoundGetChannelCount(5), int32_t(tev::SoundMixerGet()->pools[5].size()));
    TevSoundRelease(music);
    *skip = 0;
  }
}

// As the cases show, with range 5000 the position runs from -5000 at the left edge through 0 at
// the centre to +5000 at the right, clamped outside. A quarter of the width gives -2500. Cells do
// the same over 0 to 20: cell 5 gives -2500, and -1 and 21 clamp.
TEST_F(SoundStateTest, PanOfAScreenPositionAndOfAStandSlot) {
  State().autopanRange = 5000;
  struct Case {
    int32_t x, pan;
  };
  for (const Case& c : {Case{ViewWidth / 2, 0}, Case{0, -5000}, Case{-10, -5000}, Case{ViewWidth + 1, 5000},
                        Case{ViewWidth, 5000}, Case{ViewWidth / 4, -2500}})
    EXPECT_EQ(adv::AdvPanFromX(c.x), c.pan) << c.x;
  for (const Case& c : {Case{10, 0}, Case{0, -5000}, Case{-1, -5000}, Case{20, 5000}, Case{21, 5000}, Case{5, -2500}})
    EXPECT_EQ(adv::AdvPanFromCell(c.x), c.pan) << "cell " << c.x;
}

// Game effect slot 5's engine index is the low four bits of its handle. An empty slot gives -1.
// Channel 16 is over the range and gives -1 with a log line. Channel -1 gives 0 with a "ch ?" log
// line. Type 9 gives -1. Type 3 with channel -2 gives 0.
TEST_F(SoundStateTest, SoundChToTevChGivesTheEnginePoolIndexOfAGameChannel) {
  WriteSound("CLICK.wav", Wave(100));
  Script(R"(
    se_load(0, 0, file("CLICK"))
    se_load(0, 5, file("CLICK"))
    sound_ch_to_tev_ch(5, 4) -> r1
    sound_ch_to_tev_ch(6, 4) -> r2
    sound_ch_to_tev_ch(16, 4) -> r3
    sound_ch_to_tev_ch(-1, 4) -> r4
    sound_ch_to_tev_ch(0, 9) -> r5
    sound_ch_to_tev_ch(-2, 3) -> r6
  )");
  const SoundChannelHandle handle = State().se[5].handle;
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Reg(1), int32_t(handle & 0xF));
  // Slot 0's load took the effect pool's first channel, so slot 5's load got index 1.
  EXPECT_EQ(Reg(1), 1);  // the second channel of the effect pool
  EXPECT_EQ(Reg(2), -1);
  EXPECT_EQ(Reg(3), -1);
  EXPECT_TRUE(Logged(adv::LogKeyError, "error sound_ch_to_tev_ch over ch, type=4, ch=16"));
  EXPECT_EQ(Reg(4), 0);
  EXPECT_TRUE(Logged(adv::LogKeyError, "error sound_ch_to_tev_ch ch ? [-1]"));
  EXPECT_EQ(Reg(5), -1);
  EXPECT_EQ(Reg(6), 0);
  // The command log line carries the slot's whole handle in brackets.
  EXPECT_TRUE(Logged(adv::LogKeyCommand, "[" + std::to_string(int32_t(handle)) + "] sound_ch_to_tev_ch type=4, ch=5"));
}

// Even when no character voice file is found, the probe sets enabled to 1 on every
// background-voice channel.
TEST_F(SoundStateTest, TheCharacterVoiceProbeFindsEitherExtensionAndEnablesTheBackgroundVoices) {
  for (adv::BgvChannel& channel : State().bgv) channel.enabled = 0;
  adv::AdvCharacterVoiceProbe(ctx_);
  EXPECT_EQ(adv::CharacterVoicesPresent, 0);
  for (const adv::BgvChannel& channel : State().bgv) EXPECT_EQ(channel.enabled, 1u);
  WriteSound("VO_QUILLMAREN0001.wav", Wave(10));
  adv::AdvCharacterVoiceProbe(ctx_);
  EXPECT_EQ(adv::CharacterVoicesPresent, 1);
  // The flag is global and outlives the fixture, so it is put back to 0 by hand.
  adv::CharacterVoicesPresent = 0;
}

}  // namespace
