// The audio device: what the mixer makes of each buffer format, loops, ends,
// sums and resampling (on the virtual back end, stepped by the test), the
// refused formats, the choice of back end by name, and the SDL back end's
// callback thread mixing while other threads change the buffers.
#include "sys/audio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/capture.h"
#include "sys/event.h"

namespace {

using Samples = std::vector<int16_t>;

// Each test starts on the virtual back end, which mixes only when Step asks for frames, so the
// output is exact and repeatable; the device is closed again after each test.
class AudioDeviceTest : public ::testing::Test {
 protected:
  // ASSERT stops the test if no device opens, since audioBufferCreate gives null without one.
  void SetUp() override { ASSERT_TRUE(sys::audioDeviceOpen("virtual")); }
  void TearDown() override { sys::audioDeviceClose(); }

  // A buffer of the format holding bytes.
  static sys::AudioBuffer* Make(const sys::AudioFormat& format, const std::vector<uint8_t>& bytes) {
    // EXPECT rather than ASSERT lets the helper still return; callers then receive null for a
    // refused buffer.
    sys::AudioBuffer* buffer = sys::audioBufferCreate(format, static_cast<uint32_t>(bytes.size()));
    EXPECT_NE(buffer, nullptr);
    if (buffer) {
      EXPECT_TRUE(sys::audioBufferWrite(buffer, 0, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    return buffer;
  }
  // Packs each sample low byte first (0x1234 becomes 0x34, 0x12) into a stereo 16-bit buffer at
  // the device rate, so no resampling applies.
  static sys::AudioBuffer* MakeStereo16(const Samples& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t sample : samples) {
      bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
      bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
    return Make({sys::AudioDeviceRate, 2, 16}, bytes);
  }
  // Each frame yields two samples, left then right, so Step(4) returns eight values.
  static Samples Step(uint32_t frames) {
    EXPECT_TRUE(sys::audioVirtualStep(frames));
    return sys::audioVirtualTakeMixed();
  }
};

TEST_F(AudioDeviceTest, EachFormatReachesTheOutputAsSixteenBitStereo) {
  struct Case {
    const char* name;
    sys::AudioFormat format;
    std::vector<uint8_t> bytes;
    Samples expected;  // two frames
  };
  // Eight-bit bytes are read as unsigned around 0x80 and scaled by 256: 0xFF gives (255-128)*256 =
  // 32512 and 0x00 gives -32768; mono samples are copied to both sides.
  const Case cases[] = {
      {"16-bit stereo", {44100, 2, 16}, {0x34, 0x12, 0xCC, 0xED, 0x00, 0x80, 0xFF, 0x7F}, {0x1234, -0x1234, -32768, 32767}},
      {"16-bit mono", {44100, 1, 16}, {0x34, 0x12, 0xCC, 0xED}, {0x1234, 0x1234, -0x1234, -0x1234}},
      {"8-bit stereo", {44100, 2, 8}, {0x80, 0xFF, 0x00, 0x81}, {0, 127 * 256, -128 * 256, 256}},
      {"8-bit mono", {44100, 1, 8}, {0x7F, 0xC0}, {-256, -256, 64 * 256, 64 * 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::AudioBuffer* buffer = Make(c.format, c.bytes);
    sys::audioBufferPlay(buffer, false);
    Samples expected = c.expected;
    // Two frames of sound, then two frames of silence: eight samples in all.
    expected.resize(8, 0);  // then silence: it played once
    EXPECT_EQ(Step(4), expected);
    // A buffer played once stops by itself at its end and its cursor returns to 0.
    EXPECT_FALSE(sys::audioBufferIsPlaying(buffer));
    EXPECT_EQ(sys::audioBufferPosition(buffer), 0u);
    sys::audioBufferRelease(buffer);
  }
}

TEST_F(AudioDeviceTest, ABufferThatIsNotPlayingIsSilentAndANewOneIsSilentToo) {
  sys::AudioBuffer* written = MakeStereo16({1000, 1000});
  sys::AudioBuffer* fresh = sys::audioBufferCreate({44100, 1, 8}, 16);
  // The fresh buffer loops but was never written, so the test expects it to hold silence.
  sys::audioBufferPlay(fresh, true);
  EXPECT_EQ(Step(3), Samples(6, 0));
  EXPECT_FALSE(sys::audioBufferIsPlaying(written));
  EXPECT_EQ(sys::audioBufferPosition(written), 0u);
}

TEST_F(AudioDeviceTest, ALoopWrapsToItsStartAndStopKeepsTheCursor) {
  sys::AudioBuffer* buffer = MakeStereo16({1, -1, 2, -2, 3, -3});
  sys::audioBufferPlay(buffer, true);
  // Three frames looped over seven steps give 3 + 3 + 1 frames, leaving the cursor on frame 1,
  // which is byte 4 at four bytes per frame.
  EXPECT_EQ(Step(7), (Samples{1, -1, 2, -2, 3, -3, 1, -1, 2, -2, 3, -3, 1, -1}));
  EXPECT_TRUE(sys::audioBufferIsPlaying(buffer));
  EXPECT_EQ(sys::audioBufferPosition(buffer), 4u);  // frame 1
  sys::audioBufferStop(buffer);
  // Stop silences the buffer without moving its cursor.
  EXPECT_EQ(Step(2), Samples(4, 0));
  EXPECT_EQ(sys::audioBufferPosition(buffer), 4u);
  // Played once from the cursor: the rest of the buffer, then silence.
  sys::audioBufferPlay(buffer, false);
  EXPECT_EQ(Step(3), (Samples{2, -2, 3, -3, 0, 0}));
  // Placed on a frame.
  EXPECT_TRUE(sys::audioBufferSetPosition(buffer, 9));  // inside frame 2
  EXPECT_EQ(sys::audioBufferPosition(buffer), 8u);
  EXPECT_FALSE(sys::audioBufferSetPosition(buffer, 12));
  EXPECT_EQ(sys::audioBufferPosition(buffer), 8u);
  sys::audioBufferPlay(buffer, false);
  EXPECT_EQ(Step(2), (Samples{3, -3, 0, 0}));
}

TEST_F(AudioDeviceTest, PlayingBuffersAreAddedAndTheSumIsClamped) {
  sys::AudioBuffer* a = MakeStereo16({30000, -30000, 100, -100});
  sys::AudioBuffer* b = MakeStereo16({30000, -30000, 23, 7});
  sys::audioBufferPlay(a, false);
  sys::audioBufferPlay(b, false);
  // Left: 30000 + 30000 = 60000, clamped to 32767; right: -60000, clamped to -32768; the second
  // frame sums to 100 + 23 = 123 and -100 + 7 = -93.
  EXPECT_EQ(Step(2), (Samples{32767, -32768, 123, -93}));
}

TEST_F(AudioDeviceTest, OtherRatesAreResampledBetweenFrames) {
  // Half the device rate: every other output frame lies halfway between two
  // source frames; played once, the last frame is held to the end.
  std::vector<uint8_t> bytes;
  for (int16_t sample : {0, 1000, 2000, -3000}) {
    bytes.push_back(static_cast<uint8_t>(sample & 0xFF));
    bytes.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
  }
  sys::AudioBuffer* half = Make({22050, 1, 16}, bytes);
  sys::audioBufferPlay(half, false);
  // At half rate each source frame spans two output frames, and the second of them is the average:
  // (0+1000)/2 = 500 and (2000-3000)/2 = -500; the last frame, -3000, is held for its second
  // output frame, then silence follows.
  const Samples mono{0, 500, 1000, 1500, 2000, -500, -3000, -3000, 0};
  Samples expected;
  for (int16_t sample : mono) expected.insert(expected.end(), {sample, sample});
  EXPECT_EQ(Step(9), expected);
  // Twice the rate in a loop: every other source frame.
  sys::AudioBuffer* twice = Make({88200, 1, 16}, bytes);
  sys::audioBufferPlay(twice, true);
  // At twice the rate each output frame skips one source frame: 0, 2000, then the loop wraps to 0.
  EXPECT_EQ(Step(4), (Samples{0, 0, 2000, 2000, 0, 0, 2000, 2000}));
  sys::audioBufferRelease(twice);
  // Released buffers are gone from the mix and from every call.
  EXPECT_FALSE(sys::audioBufferIsPlaying(twice));
  // The released pointer still answers calls, reporting not playing and size 0.
  EXPECT_EQ(sys::audioBufferSize(twice), 0u);
}

TEST_F(AudioDeviceTest, FormatsAndSizesOutsideTheLimitsAreRefused) {
  struct Case {
    sys::AudioFormat format;
    uint32_t bytes;
    bool made;
  };
  // Accepted: rates from 100 to 200000 Hz, 1 or 2 channels, 8 or 16 bits. Refused: a size of 0, a
  // size that is not a whole number of frames (6 bytes of 4-byte frames, 3 bytes of 2-byte
  // frames), and a size just over 1 GiB.
  const Case cases[] = {
      {{100, 1, 8}, 1, true},        {{200000, 2, 16}, 4, true}, {{99, 2, 16}, 4, false},
      {{200001, 2, 16}, 4, false},   {{44100, 0, 16}, 4, false}, {{44100, 3, 16}, 12, false},
      {{44100, 2, 24}, 12, false},   {{44100, 2, 16}, 0, false}, {{44100, 2, 16}, 6, false},
      {{44100, 1, 16}, 3, false},    {{44100, 2, 16}, (1u << 30) + 4, false},
  };
  for (const Case& c : cases) {
    sys::AudioBuffer* buffer = sys::audioBufferCreate(c.format, c.bytes);
    EXPECT_EQ(buffer != nullptr, c.made) << c.format.rate << " Hz, " << c.format.channels << " x "
                                         << c.format.bitsPerSample << " bits, " << c.bytes << " bytes";
    if (buffer) {
      EXPECT_EQ(sys::audioBufferSize(buffer), c.bytes);
      EXPECT_EQ(sys::audioBufferFormat(buffer).rate, c.format.rate);
    }
    // Refused cases pass null here, so the test relies on release accepting null.
    sys::audioBufferRelease(buffer);
  }
  sys::AudioBuffer* buffer = MakeStereo16({1, 2});
  const uint8_t bytes[4] = {};
  EXPECT_TRUE(sys::audioBufferWrite(buffer, 0, bytes, 4));
  // Offset 1 plus 4 bytes ends at 5, past the 4-byte buffer; 0xFFFFFFFF plus 4 overflows 32 bits
  // and is refused as well.
  EXPECT_FALSE(sys::audioBufferWrite(buffer, 1, bytes, 4));
  EXPECT_FALSE(sys::audioBufferWrite(buffer, 0xFFFFFFFFu, bytes, 4));
  // Without a device nothing is made and nothing is stepped.
  sys::audioDeviceClose();
  EXPECT_EQ(sys::audioBufferCreate({44100, 2, 16}, 4), nullptr);
  EXPECT_FALSE(sys::audioVirtualStep(1));
}

TEST_F(AudioDeviceTest, VolumeAndPanScaleEachSideByTheirDecibels) {
  struct Case {
    int32_t volume;
    int32_t pan;
    int16_t left;
    int16_t right;
  };
  // 20000 scaled by 10^(hundredths of a dB / 2000), truncated toward zero.
  const Case cases[] = {
      {0, 0, 20000, 20000},         {-602, 0, 10000, 10000},    {-2000, 0, 2000, 2000},
      {-10000, 0, 0, 0},            {0, 602, 10000, 20000},     {0, -2000, 20000, 2000},
      {-602, 10000, 0, 10000},      {-602, -10000, 10000, 0},
  };
  sys::AudioBuffer* buffer = MakeStereo16({20000, 20000});
  for (const Case& c : cases) {
    ASSERT_TRUE(sys::audioBufferSetVolume(buffer, c.volume));
    ASSERT_TRUE(sys::audioBufferSetPan(buffer, c.pan));
    // Each case plays its one frame from the start.
    ASSERT_TRUE(sys::audioBufferSetPosition(buffer, 0));
    sys::audioBufferPlay(buffer, false);
    const Samples mixed = Step(1);
    EXPECT_NEAR(mixed[0], c.left, 1) << c.volume << " " << c.pan;
    EXPECT_NEAR(mixed[1], c.right, 1) << c.volume << " " << c.pan;
  }
  // Out of range: refused, the last values stay.
  EXPECT_FALSE(sys::audioBufferSetVolume(buffer, 1));
  EXPECT_FALSE(sys::audioBufferSetVolume(buffer, -10001));
  EXPECT_FALSE(sys::audioBufferSetPan(buffer, 10001));
  EXPECT_FALSE(sys::audioBufferSetPan(buffer, -10001));
  // These are the values left by the table's last case.
  EXPECT_EQ(sys::audioBufferVolume(buffer), -602);
  EXPECT_EQ(sys::audioBufferPan(buffer), -10000);
}

TEST_F(AudioDeviceTest, FrequencyNeedsItsControlAndChangesTheStep) {
  // Flags 0 leave out the frequency control, which the two-argument create used by Make includes.
  sys::AudioBuffer* plain = sys::audioBufferCreate({22050, 1, 16}, 8, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(sys::audioBufferSetFrequency(plain, 44100));
  EXPECT_EQ(sys::audioBufferFrequency(plain), 22050);

  sys::AudioBuffer* buffer = Make({22050, 1, 16}, {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0});
  EXPECT_FALSE(sys::audioBufferSetFrequency(buffer, 99));
  EXPECT_FALSE(sys::audioBufferSetFrequency(buffer, 200001));
  // 22050 Hz data played at 44100 takes one source frame per output frame; mono is copied to both
  // sides.
  ASSERT_TRUE(sys::audioBufferSetFrequency(buffer, 44100));
  EXPECT_EQ(sys::audioBufferFrequency(buffer), 44100);
  sys::audioBufferPlay(buffer, false);
  EXPECT_EQ(Step(4), (Samples{0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40}));
  // 0 returns the buffer to its format's own rate.
  ASSERT_TRUE(sys::audioBufferSetFrequency(buffer, 0));
  EXPECT_EQ(sys::audioBufferFrequency(buffer), 22050);
}

TEST_F(AudioDeviceTest, NotificationsFireAtTheirBytesAtPlayAtZeroAndAtStop) {
  // 8 frames of 16-bit stereo: notifications at frame 0, frame 4 and stop.
  sys::AudioBuffer* buffer = MakeStereo16(Samples(16, 1));
  sys::Event atStart(false), atHalf(false), atStop(false);
  ASSERT_TRUE(sys::audioBufferSetNotifications(buffer, {{0, &atStart}, {16, &atHalf}, {sys::AudioNotifyStop, &atStop}}));
  EXPECT_FALSE(sys::audioBufferSetNotifications(buffer, {{32, &atHalf}}));

  sys::audioBufferPlay(buffer, true);
  EXPECT_TRUE(atStart.isSet());  // play starts on byte 0
  atStart.reset();
  // Three frames bring the cursor to byte 12; the fourth reaches byte 16.
  Step(3);
  EXPECT_FALSE(atHalf.isSet());
  Step(1);
  EXPECT_TRUE(atHalf.isSet());
  atHalf.reset();
  Step(3);
  EXPECT_FALSE(atStart.isSet());
  // The eighth frame wraps the loop to byte 0 and fires the start notification again.
  Step(1);  // wraps to frame 0
  EXPECT_TRUE(atStart.isSet());
  EXPECT_FALSE(atStop.isSet());
  sys::audioBufferStop(buffer);
  EXPECT_TRUE(atStop.isSet());
  atStop.reset();
  // A buffer that plays once notifies its stop at the end.
  sys::audioBufferPlay(buffer, false);
  // Sixteen frames run past the eight in the buffer, so a single play ends and signals stop.
  Step(16);
  EXPECT_TRUE(atStop.isSet());
  EXPECT_FALSE(sys::audioBufferIsPlaying(buffer));
  // Clears the notifications while the local events still exist.
  sys::audioBufferSetNotifications(buffer, {});
}

TEST_F(AudioDeviceTest, ADuplicateSharesTheDataWithItsOwnCursorAndSettings) {
  sys::AudioBuffer* original = MakeStereo16({100, 100, 200, 200, 300, 300});
  ASSERT_TRUE(sys::audioBufferSetVolume(original, -2000));
  sys::AudioBuffer* copy = sys::audioBufferDuplicate(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(sys::audioBufferVolume(copy), -2000);
  ASSERT_TRUE(sys::audioBufferSetVolume(copy, 0));
  sys::audioBufferPlay(original, false);
  Step(1);
  // One frame moves only the original's cursor, by 4 bytes; the duplicate's cursor stays at 0.
  EXPECT_EQ(sys::audioBufferPosition(original), 4u);
  EXPECT_EQ(sys::audioBufferPosition(copy), 0u);
  sys::audioBufferStop(original);
  sys::audioBufferPlay(copy, false);
  // The duplicate's own volume is 0 dB, so it plays at full level while the original keeps -2000.
  EXPECT_EQ(Step(1), (Samples{100, 100}));
  // The data lives on after the original goes.
  sys::audioBufferRelease(original);
  // The copy plays its remaining frames from the shared data after the original is released.
  EXPECT_EQ(Step(2), (Samples{200, 200, 300, 300}));
}

TEST_F(AudioDeviceTest, BuffersWithoutGlobalFocusAreSilentWhileUnfocused) {
  const uint8_t bytes[4] = {0x10, 0, 0x10, 0};
  sys::AudioBuffer* focused = sys::audioBufferCreate({44100, 2, 16}, 4, 0);
  sys::AudioBuffer* global = sys::audioBufferCreate({44100, 2, 16}, 4, sys::AudioBufferGlobalFocus);
  for (sys::AudioBuffer* buffer : {focused, global}) {
    ASSERT_TRUE(sys::audioBufferWrite(buffer, 0, bytes, 4));
    sys::audioBufferPlay(buffer, true);
  }
  sys::audioSetFocus(false);
  // Unfocused, only the global buffer sounds (0x10); once focused, both add up to 0x20.
  EXPECT_EQ(Step(1), (Samples{0x10, 0x10}));
  sys::audioSetFocus(true);
  EXPECT_EQ(Step(1), (Samples{0x20, 0x20}));
}

TEST(AudioBackendTest, TheBackEndIsChosenByNameOrByTheEnvironment) {
  testing_support::DebugOutputCapture capture;
  EXPECT_FALSE(sys::audioDeviceOpen("directsound"));
  EXPECT_NE(capture.text().find("no back end \"directsound\""), std::string::npos) << capture.text();
  EXPECT_FALSE(sys::audioDeviceIsOpen());
  // A failed open leaves no back end name.
  EXPECT_EQ(sys::audioDeviceBackend(), "");

  ASSERT_EQ(setenv("TEV_AUDIO_BACKEND", "virtual", 1), 0);
  // With no name given, the environment variable chooses the back end.
  EXPECT_TRUE(sys::audioDeviceOpen());
  unsetenv("TEV_AUDIO_BACKEND");
  EXPECT_EQ(sys::audioDeviceBackend(), "virtual");
  // A second open is refused while a device is open.
  EXPECT_FALSE(sys::audioDeviceOpen("virtual"));  // one device
  sys::audioDeviceClose();
  EXPECT_FALSE(sys::audioDeviceIsOpen());
}

// SDL's device (the dummy driver in the test environment) mixes on its own
// thread: a sound played once ends by itself, a loop's cursor moves, and
// buffers made, written and released meanwhile never disturb the mix.
TEST(AudioBackendTest, TheSdlDeviceMixesOnItsOwnThread) {
  ASSERT_TRUE(sys::audioDeviceOpen("sdl"));
  EXPECT_EQ(sys::audioDeviceBackend(), "sdl");
  // 4410 frames of four bytes make a tenth of a second at 44100 Hz.
  std::vector<uint8_t> tenth(4410 * 4, 0x11);
  sys::AudioBuffer* once = sys::audioBufferCreate({44100, 2, 16}, static_cast<uint32_t>(tenth.size()));
  ASSERT_NE(once, nullptr);
  ASSERT_TRUE(sys::audioBufferWrite(once, 0, tenth.data(), static_cast<uint32_t>(tenth.size())));
  // 22050 one-byte frames at 22050 Hz: a one-second loop, never written.
  sys::AudioBuffer* loop = sys::audioBufferCreate({22050, 1, 8}, 22050);
  ASSERT_NE(loop, nullptr);
  sys::audioBufferPlay(once, false);
  sys::audioBufferPlay(loop, true);

  // The deadline makes a device that never mixes fail the test instead of hanging it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<uint8_t> chunk(1024, 0x40);
  // On this thread, buffers are created, played and released about every millisecond while SDL's
  // callback thread mixes.
  while (sys::audioBufferIsPlaying(once) && std::chrono::steady_clock::now() < limit) {
    sys::AudioBuffer* passing = sys::audioBufferCreate({32000, 2, 16}, 1024);
    ASSERT_NE(passing, nullptr);
    sys::audioBufferWrite(passing, 0, chunk.data(), 1024);
    sys::audioBufferPlay(passing, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sys::audioBufferRelease(passing);
  }
  EXPECT_FALSE(sys::audioBufferIsPlaying(once));
  EXPECT_EQ(sys::audioBufferPosition(once), 0u);
  EXPECT_TRUE(sys::audioBufferIsPlaying(loop));
  sys::audioDeviceClose();
  // Once the device is closed, stepping is refused.
  EXPECT_FALSE(sys::audioVirtualStep(1));
}

}  // namespace
