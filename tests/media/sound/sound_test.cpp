// The sound mixer on the virtual audio back end: what the device mixes for
// whole sounds, music and loops compared with the files' data, the volume
// law and the volumes, the channel pools, requests and fades, and the
// parameter table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/sound/sound_fixture.h"
#include "support/capture.h"

namespace {

using namespace sound_testing;

// The first music channel: the fixture's table maps top nibble 2 to pool 3, index 0, and every
// type-3 load below expects this handle.
constexpr SoundChannelHandle Music0 = 0x20000000u;

// Fades and pauses are timed against this frame clock, not the device, so a test moves time by
// storing a value and then calling Settle.
void SetFrameClock(uint32_t ms) { tev::g_system->frameClock.store(ms); }

// Frames of a stereo sample vector.
size_t Frames(const Samples& samples) { return samples.size() / 2; }

// The expected values fit 2000·log10 of (master/10000)·(effective/10000), capped at 0 and floored
// at -10000. Effective 5000 gives -602 and effective 1 gives -8000. A master of 20000 or more
// still gives 0, never a gain.
TEST(SoundVolumeLawTest, AttenuationOfMasterAndEffectiveVolumes) {
  struct Case {
    int32_t master;
    int32_t effective;
    int32_t attenuation;
  };
  const Case cases[] = {
      {10000, 1, -8000},     {10000, 5000, -602},   {10000, 10000, 0},     {10000, 0, -10000},
      {0, 10000, -10000},    {5000, 10000, -602},   {20000, 10000, 0},     {-5, 10000, -10000},
      {2000000000, 10000, 0}, {-2000000000, 10000, -10000}, {10000, -3, -10000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tev::SoundVolumeToAttenuation(c.master, c.effective), c.attenuation) << c.master << " " << c.effective;
}

class SoundMixerTest : public SoundTest {};

// The fact and LIST chunks sit between format and data, and the five-byte LIST body gets a pad
// byte from RiffWave, so the loader must step over both. 3000 frames are mixed as 4000, so the
// last 1000 frames (2000 samples) must be silent and the sound must report it has stopped.
TEST_F(SoundMixerTest, AWholeWaveSoundPlaysExactlyItsDataPastFactAndListChunks) {
  const Samples data = Ramp(3000);
  Write("fact.wav", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)},
                             {"fact", {0x10, 0x27, 0, 0}},
                             {"LIST", {'I', 'N', 'F', 'O', 'x'}},
                             {"data", SampleBytes(data)}}));
  const SoundChannelHandle handle = TevSoundLoad("fact.wav", 2, nullptr);
  ASSERT_NE(handle, 0u);
  // Nibble 7 maps to pool 2 in the fixture's table, the pool of type-2 loads.
  EXPECT_EQ(handle >> 28, 7u);
  EXPECT_EQ(TevSoundPlay(handle, 0), 1);
  const Samples mixed = Mix(4000);
  ASSERT_EQ(Frames(mixed), 4000u);
  EXPECT_EQ(Samples(mixed.begin(), mixed.begin() + data.size()), data);
  EXPECT_EQ(Samples(mixed.begin() + data.size(), mixed.end()), Samples(2000, 0));
  EXPECT_EQ(TevSoundPlayIs(handle), 0);
}

TEST_F(SoundMixerTest, ADataSizePastTheFilesEndIsCutToItAndLogged) {
  const Samples data = Ramp(500);
  // The data chunk claims 1000000 bytes, but the file holds 500 stereo 16-bit frames, which is
  // 2000 bytes. The loader cuts the data to that, logs the cut, and parameter 0 of type-4 channel
  // 0 reads back 2000.
  Write("long.wav", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"data", SampleBytes(data)}}, 1000000));
  testing_support::DebugOutputCapture capture;
  const SoundChannelHandle handle = TevSoundLoad("long.wav", 4, nullptr);
  ASSERT_NE(handle, 0u);
  EXPECT_NE(capture.text().find("long.wav : data cut to the file's end (2000 bytes)"), std::string::npos);
  EXPECT_EQ(TevSoundGetParamByType(4, 0, 4), 2000);
  TevSoundSetVolume(10000, 4);
  TevSoundPlay(handle, 0);
  // Mixing 600 frames of a 500-frame sound leaves 100 frames, 200 samples, of silence.
  const Samples mixed = Mix(600);
  EXPECT_EQ(Samples(mixed.begin(), mixed.begin() + data.size()), data);
  EXPECT_EQ(Samples(mixed.begin() + data.size(), mixed.end()), Samples(200, 0));
}

TEST_F(SoundMixerTest, BadWaveFilesAreRefusedWithALogLineAndLeaveTheChannelFree) {
  struct Case {
    const char* name;
    Bytes file;
    const char* log;
  };
  const Bytes pcm = SampleBytes(Ramp(10));
  // Each case fails one check: format tag 3 at 32 bits, no data chunk, data before the format
  // chunk, or a four-byte file holding only the RIFF id.
  const Case cases[] = {
      {"float.wav", RiffWave({{"fmt ", FormatChunk(44100, 2, 32, 3)}, {"data", pcm}}), "not 8- or 16-bit PCM"},
      {"nodata.wav", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}}), "no data chunk"},
      {"datafirst.wav", RiffWave({{"data", pcm}, {"fmt ", FormatChunk(44100, 2, 16)}}), "no format chunk"},
      {"short.wav", Bytes{'R', 'I', 'F', 'F'}, "not a RIFF WAVE file"},
  };
  for (const Case& c : cases) {
    Write(c.name, c.file);
    testing_support::DebugOutputCapture capture;
    EXPECT_EQ(TevSoundLoad(c.name, 2, nullptr), 0u) << c.name;
    EXPECT_NE(capture.text().find(std::string(c.name) + " : " + c.log), std::string::npos) << capture.text();
  }
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(TevSoundLoad("missing.ogg", 2, nullptr), 0u);
  EXPECT_NE(capture.text().find("Ogg File Open Error missing.ogg"), std::string::npos);
  EXPECT_NE(capture.text().find("TevSoundOggCreate Fail"), std::string::npos);
  // After five refused loads, all eight type-2 channels still count as free, so a failed load
  // takes no channel.
  EXPECT_EQ(TevSoundGetChannelCount(2), 8);
}

TEST_F(SoundMixerTest, AWholeOggSoundPlaysItsDecodedSamples) {
  Write("tone.ogg", oggwriter::EncodeOggVorbis(Tone(20000), 2, 44100));
  const Samples decoded = DecodeOgg(PathOf("tone.ogg"));
  ASSERT_EQ(Frames(decoded), 20000u);
  // The file was written in lower case, so the load finds it by a name that differs only in case.
  const SoundChannelHandle handle = TevSoundLoad("TONE.OGG", 1, nullptr);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(TevSoundGetParamByType(1, 0, 10), 1);
  TevSoundPlay(handle, 0);
  const Samples mixed = Mix(20000);
  // A whole Ogg sound matches the reference decode sample for sample from frame 0, without the
  // leading silence that music has.
  EXPECT_EQ(mixed, decoded);
}

TEST_F(SoundMixerTest, TheSeventeenthVoiceFindsNoChannel) {
  Write("v.wav", Wave16(Ramp(4)));
  // Sixteen loads empty the type-1 pool, as the free count of zero confirms.
  for (int i = 0; i < 16; ++i) ASSERT_NE(TevSoundLoad("v.wav", 1, nullptr), 0u) << i;
  EXPECT_EQ(TevSoundGetChannelCount(1), 0);
  testing_support::DebugOutputCapture capture;
  EXPECT_EQ(TevSoundLoad("v.wav", 1, nullptr), 0u);
  EXPECT_NE(capture.text().find("[16] channel all use"), std::string::npos);
}

TEST_F(SoundMixerTest, LoadsOnTwoThreadsNeverShareAChannel) {
  Write("t.wav", Wave16(Ramp(64)));
  // Each thread makes eight loads; if two loads ever got the same channel, the set would hold
  // fewer than 16 handles.
  std::vector<SoundChannelHandle> first(8), second(8);
  auto load = [](std::vector<SoundChannelHandle>* handles) {
    for (SoundChannelHandle& handle : *handles) handle = TevSoundLoad("t.wav", 1, nullptr);
  };
  std::thread other(load, &second);
  load(&first);
  other.join();
  std::set<SoundChannelHandle> distinct(first.begin(), first.end());
  distinct.insert(second.begin(), second.end());
  EXPECT_EQ(distinct.size(), 16u);
  EXPECT_EQ(distinct.count(0), 0u);
  EXPECT_EQ(TevSoundGetChannelCount(1), 0);
}

TEST_F(SoundMixerTest, LoopingMusicWhoseFileReadsNothingStaysSilentWithoutSpinning) {
  Write("gone.wav", Wave16(Ramp(44100)));
  ASSERT_EQ(TevSoundLoad("gone.wav", 3, nullptr), Music0);
  // The file loses its data behind the open handle.
  std::filesystem::resize_file(folder_ / "gone.wav", 44);
  // With only the 44-byte header left, a looping play reads nothing. The test passes only if
  // Settle and two seconds of Mix both return, the output is all zero, and parameter 7 still
  // reports playing.
  ASSERT_EQ(TevSoundPlayFade(Music0, 1, 0), 1);
  Settle();
  const Samples mixed = Mix(44100 * 2);
  EXPECT_EQ(mixed, Samples(mixed.size(), 0));
  EXPECT_EQ(TevSoundGetParam(0, 7), 1);
  EXPECT_EQ(TevSoundStop(Music0), 1);
}

TEST_F(SoundMixerTest, MusicWithoutLoopPlaysItsLastSampleThenFreesItsChannel) {
  const Samples data = Ramp(66150);  // 1.5 s
  Write("song.wav", Wave16(data));
  ASSERT_EQ(TevSoundLoad("song.wav", 3, nullptr), Music0);
  EXPECT_EQ(TevSoundGetNowChannel(), 0);
  ASSERT_EQ(TevSoundPlayFade(Music0, 0, 0), 1);
  Settle();
  Samples mixed;
  // Mixes 100 ms at a time until parameter 7 drops from 1. The 8-second cap ends the loop if the
  // channel never stops.
  while (TevSoundGetParam(0, 7) == 1 && Frames(mixed) < 44100 * 8) {
    const Samples part = Mix(4410);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  EXPECT_EQ(TevSoundGetParam(0, 7), 0);
  // Once the unlooped sound ends and frees its channel, no music channel is current, so the call
  // reads -1.
  EXPECT_EQ(TevSoundGetNowChannel(), -1);
  ASSERT_GE(Frames(mixed), Frames(data));
  // The first 32 frames of the first fill are silent, the rest is the file.
  EXPECT_EQ(Samples(mixed.begin(), mixed.begin() + 64), Samples(64, 0));
  EXPECT_EQ(Samples(mixed.begin() + 64, mixed.begin() + data.size()), Samples(data.begin() + 64, data.end()));
  EXPECT_EQ(Samples(mixed.begin() + data.size(), mixed.end()), Samples(mixed.size() - data.size(), 0));
}

TEST_F(SoundMixerTest, LoopingTheWholeOggFileRepeatsItWithoutAGap) {
  Write("loop.ogg", oggwriter::EncodeOggVorbis(Tone(30000), 2, 44100));
  const Samples decoded = DecodeOgg(PathOf("loop.ogg"));
  ASSERT_EQ(Frames(decoded), 30000u);
  // The loop flag is on, start and loop point are 0, and the end is the decoded length in bytes:
  // 30000 frames × 4 = 120000.
  const SoundLoopParams loop{1, 0, 0, uint32_t(decoded.size() * 2)};
  ASSERT_EQ(TevSoundLoad("loop.ogg", 3, &loop), Music0);
  EXPECT_EQ(TevSoundGetParam(0, 2), int32_t(decoded.size() * 2));
  ASSERT_EQ(TevSoundPlayFade(Music0, 1, 0), 1);
  Settle();
  const Samples mixed = Mix(30000 * 3 + 5000);
  // Index i is compared with decoded[i % size], so the 32 silent frames replace the sound's first
  // frames rather than delaying it. Each repeat must also follow straight on, with no gap.
  for (size_t i = 64; i < mixed.size(); ++i)
    ASSERT_EQ(mixed[i], decoded[i % decoded.size()]) << "sample " << i << " (frame " << i / 2 << ")";
  EXPECT_EQ(TevSoundStop(Music0), 1);
}

TEST_F(SoundMixerTest, MasterOrTypeVolumeZeroSilencesEveryChannelOfTheType) {
  Write("s.wav", Wave16(Ramp(8)));
  const SoundChannelHandle a = TevSoundLoad("s.wav", 2, nullptr);
  const SoundChannelHandle b = TevSoundLoad("s.wav", 2, nullptr);
  ASSERT_NE(b, 0u);
  // Both channels start at full type and master volume, which is attenuation 0.
  EXPECT_EQ(BufferVolume(a), 0);
  TevSoundSetPrimaryVolume(0);
  EXPECT_EQ(BufferVolume(a), -10000);
  EXPECT_EQ(BufferVolume(b), -10000);
  TevSoundSetPrimaryVolume(10000);
  EXPECT_EQ(BufferVolume(b), 0);
  TevSoundSetVolume(0, 2);
  EXPECT_EQ(BufferVolume(a), -10000);
  EXPECT_EQ(BufferVolume(b), -10000);
  TevSoundSetVolume(5000, 2);
  // With the master back at 10000 and the type volume at 5000, the attenuation is -602, as in the
  // law test.
  EXPECT_EQ(BufferVolume(a), -602);
  // A master above full never gives a gain.
  TevSoundSetPrimaryVolume(30000);
  EXPECT_EQ(TevSoundGetPrimaryVolume(), 30000);
  EXPECT_EQ(BufferVolume(a), 0);
}

TEST_F(SoundMixerTest, TypeVolumesAreClampedAndTypesOutsideTheSevenAreRefused) {
  int32_t volume = -1;
  struct Case {
    int32_t given;
    int32_t stored;
  };
  // Set clamps into 0..10000, so 12000 is stored as 10000 and -5 as 0. Get both returns the stored
  // value and writes it through the pointer.
  for (const Case c : {Case{12000, 10000}, Case{-5, 0}, Case{7000, 7000}}) {
    EXPECT_EQ(TevSoundSetVolume(c.given, 4), 1);
    EXPECT_EQ(TevSoundGetVolume(&volume, 4), c.stored);
    EXPECT_EQ(volume, c.stored);
  }
  // Types 7 and -1 lie outside the seven pools: set returns 0, and get returns -1, as it does for
  // a null pointer.
  EXPECT_EQ(TevSoundSetVolume(5000, 7), 0);
  EXPECT_EQ(TevSoundSetVolume(5000, -1), 0);
  EXPECT_EQ(TevSoundGetVolume(&volume, 7), -1);
  EXPECT_EQ(TevSoundGetVolume(nullptr, 4), -1);
  // Arguments read as type, channel and parameter; channel 64 of type 5, type 9 and type -1 all
  // read as 0.
  EXPECT_EQ(TevSoundGetParamByType(5, 64, 7), 0);
  EXPECT_EQ(TevSoundGetParamByType(9, 0, 4), 0);
  EXPECT_EQ(TevSoundGetParamByType(-1, 0, 4), 0);
}

TEST_F(SoundMixerTest, ALoadOfAnUnknownTypeUsesTheVoicePoolAndVoiceVolume) {
  Write("x.wav", Wave16(Ramp(8)));
  TevSoundSetVolume(5000, 1);
  const SoundChannelHandle handle = TevSoundLoad("x.wav", 9, nullptr);
  ASSERT_NE(handle, 0u);
  // Nibble 3 maps to pool 1 in the fixture's table. Parameter 14 still keeps the requested type 9,
  // while the attenuation follows type 1's volume.
  EXPECT_EQ(handle >> 28, 3u);
  EXPECT_EQ(TevSoundGetParamByType(1, int32_t(handle & 0xFFFF), 14), 9);
  EXPECT_EQ(BufferVolume(handle), -602);
  TevSoundSetVolume(10000, 1);
  EXPECT_EQ(BufferVolume(handle), 0);
}

TEST_F(SoundMixerTest, ALongNameKeepsItsFirstThirtyOneCharacters) {
  const std::string name = std::string(36, 'n') + ".wav";
  ASSERT_EQ(name.size(), 40u);
  Write(name, Wave16(Ramp(8)));
  const SoundChannelHandle handle = TevSoundLoad(name.c_str(), 2, nullptr);
  ASSERT_NE(handle, 0u);
  sys::LockGuard guard(mixer_->lock);
  // The stored name is the first 31 of the 40 characters. The mixer lock is held while the channel
  // record is read.
  EXPECT_EQ(std::string(Channel(handle).filename), name.substr(0, 31));
}

TEST_F(SoundMixerTest, StopFadeTwiceFadesOnceAndStoppingMusicUnloadsIt) {
  Write("m.wav", Wave16(Ramp(44100)));
  ASSERT_EQ(TevSoundLoad("m.wav", 3, nullptr), Music0);
  ASSERT_EQ(TevSoundPlayFade(Music0, 1, 0), 1);
  Settle();
  ASSERT_EQ(TevSoundStopFade(Music0, 1500), 1);
  // State 2 marks a fade-out in progress, and parameter 20 holds its start.
  EXPECT_EQ(TevSoundGetState(Music0), 2);
  const int32_t fadeStart = TevSoundGetParam(0, 20);
  // A second fade request is accepted but changes neither the length in parameter 16 nor the
  // start.
  EXPECT_EQ(TevSoundStopFade(Music0, 50), 1);
  EXPECT_EQ(TevSoundGetParam(0, 16), 1500);
  EXPECT_EQ(TevSoundGetParam(0, 20), fadeStart);
  // A stop request waits for the fade, which goes on while it waits.
  EXPECT_EQ(TevSoundStop(Music0), 1);
  EXPECT_EQ(TevSoundGetParam(0, 7), 0);
  EXPECT_EQ(TevSoundGetParam(0, 19), 0);
  // Stopping music unloads it: parameters 7 and 19 clear, the state reads -1, and a second stop
  // returns 0.
  EXPECT_EQ(TevSoundGetState(Music0), -1);
  EXPECT_EQ(TevSoundStop(Music0), 0);
}

TEST_F(SoundMixerTest, PauseWithAFadeThenResumeKeepsTheFadedVolumeOrRampsFirst) {
  Write("p.wav", Wave16(Ramp(1000)));
  const SoundChannelHandle handle = TevSoundLoad("p.wav", 2, nullptr);
  ASSERT_NE(handle, 0u);
  auto playing = [&] {
    sys::LockGuard guard(mixer_->lock);
    return sys::audioBufferIsPlaying(Channel(handle).buffer);
  };
  const uint32_t t = 100000;
  SetFrameClock(t);
  TevSoundPlay(handle, 1);
  // A pause with a 1000 ms fade keeps playing while the volume falls. At 500 ms the volume is 5000
  // of 10000, hence -602, and the buffer stops at 1000 ms.
  ASSERT_EQ(TevSoundPause(handle, 1, 1000), 1);
  SetFrameClock(t + 500);
  Settle();
  EXPECT_EQ(BufferVolume(handle), -602);
  EXPECT_TRUE(playing());
  SetFrameClock(t + 1000);
  Settle();
  EXPECT_FALSE(playing());
  // A resume without a fade restarts the buffer at once, at -602.
  EXPECT_EQ(TevSoundPause(handle, 0, 0), 1);
  Settle();
  EXPECT_TRUE(playing());
  EXPECT_EQ(BufferVolume(handle), -602);

  ASSERT_EQ(TevSoundPause(handle, 1, 0), 1);
  Settle();
  EXPECT_FALSE(playing());
  SetFrameClock(t + 2000);
  // A resume with a fade first ramps the volume while the buffer stays stopped: -10000 at the
  // start, -602 halfway. The buffer starts playing only at t + 3000, when the ramp reaches full
  // volume.
  ASSERT_EQ(TevSoundPause(handle, 0, 1000), 1);
  Settle();
  EXPECT_FALSE(playing());
  EXPECT_EQ(BufferVolume(handle), -10000);
  SetFrameClock(t + 2500);
  Settle();
  EXPECT_FALSE(playing());
  EXPECT_EQ(BufferVolume(handle), -602);
  SetFrameClock(t + 3000);
  Settle();
  EXPECT_TRUE(playing());
  EXPECT_EQ(BufferVolume(handle), 0);
}

TEST_F(SoundMixerTest, MusicParametersFollowTheTableAndLoopPointsAreClamped) {
  Write("w.wav", Wave16(Ramp(2000)));  // data: bytes 44 to 8044
  struct Case {
    SoundLoopParams loop;
    int32_t start, loopPos, end;
  };
  // Loop points are given from the start of the data and read back as file offsets, 44 higher.
  // With the loop flag 0 the points are ignored. An invalid point falls back to the data start,
  // and an end beyond the sound falls back to the data end; a valid end is kept.
  const Case cases[] = {
      {{1, 400, 800, 4000}, 444, 844, 4044},
      {{0, 400, 800, 4000}, 44, 44, 8044},
      {{1, 0, 100000, 999999}, 44, 44, 8044},      // loop point and end beyond the sound
      {{1, 6000, 5000, 5000}, 44, 44, 5044},       // start not before the end
      {{1, 0, 8000, 8000}, 44, 44, 8044},          // loop point at the end
      {{1, 0xFFFFFFF0u, 2, 0xFFFFFFFFu}, 44, 44, 8044},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(TevSoundLoad("w.wav", 3, &c.loop), Music0);
    // Parameters 0 to 3 are start, loop point, end and start again; the rest are the same in every
    // case here.
    const int32_t expected[24] = {c.start, c.loopPos, c.end, c.start, 352800, -1, -1, 1, 0, 0, 0, 0,
                                  0,       5,         3,     0,       0,      0,  1,  0, 0, 10000, 0, 0};
    for (int32_t parameter = 0; parameter < 24; ++parameter) {
      // Parameter 19 is only checked for being nonzero while loaded; after the release it reads 0.
      if (parameter == 19) continue;
      EXPECT_EQ(TevSoundGetParam(0, parameter), expected[parameter]) << "parameter " << parameter;
    }
    EXPECT_NE(TevSoundGetParam(0, 19), 0);
    // Parameters 24 and -1 lie outside the table and read as 0.
    EXPECT_EQ(TevSoundGetParam(0, 24), 0);
    EXPECT_EQ(TevSoundGetParam(0, -1), 0);
    EXPECT_EQ(TevSoundRelease(Music0), 1);
    EXPECT_EQ(TevSoundGetParam(0, 18), 0);
  }
}

TEST_F(SoundMixerTest, ACopySharesTheSoundAndPlaysOnItsOwn) {
  const Samples data = Ramp(1000);
  Write("c.wav", Wave16(data));
  const SoundChannelHandle original = TevSoundLoad("c.wav", 2, nullptr);
  // A copy into type 5 gets a handle whose top nibble is 5; a copy into the music type is refused.
  const SoundChannelHandle copy = TevSoundCopy(original, 5);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(copy >> 28, 5u);
  EXPECT_EQ(TevSoundGetParamByType(5, 0, 19), 0);
  EXPECT_EQ(TevSoundCopy(original, 3), 0u);
  // The original is released before the copy plays, yet the copy still mixes all the data
  // unchanged at full type and channel volume.
  TevSoundRelease(original);
  TevSoundSetVolume(10000, 5);
  TevSoundSetVolumeChannel(copy, 10000);
  TevSoundPlay(copy, 0);
  EXPECT_EQ(Mix(1000), data);
}

}  // namespace
