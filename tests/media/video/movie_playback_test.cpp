// The movie's sound on the movie's clock: each block placed by its time
// stamp as the pictures are, measured on the virtual device's recorded mix
// against a plain decode of the same file, for a movie sprite and the
// full-window movie, from the start, after a loop restart and after a
// rebuild; every pass of a loop with an end point plays its sound up to
// that point; the sound plays at the file's own level.
#include <algorithm>
#include <cmath>

#include "movie_fixture.h"
#include "reference_decode.h"

namespace movie_testing {
namespace {

constexpr size_t Window = 441;  // 10 ms at 44.1 kHz

// A case's test name: its movie's file name without the extension.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const std::string name = info.param.name;
  return name.substr(0, name.find('.'));
}

// How the movie plays: from its start as a sprite or over the whole window;
// a looping sprite restarted at its loop start, 2000 ms; the full-window
// movie rebuilt after a window change at the picture it kept (2000 ms or a
// little later).
enum class Way { Sprite, FullWindow, SpriteLoop, FullWindowRebuild };

struct SoundCase {
  const char* name;
  std::vector<moviewriter::MovieSpec::Span> spans;
  Way way;
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class MovieSoundTest : public MovieTest {
 protected:
  // Mixes ms of the movie's sound in 50 ms steps, each once the decode
  // thread has seen the mix before and written 100 ms past it.
  static std::vector<int16_t> MixPlaying(tev::MoviePlayback& playback, int ms) {
    std::vector<int16_t> mixed;
    constexpr uint32_t Step = 2205;
    for (uint64_t done = 0; done < uint64_t(ms) * 441 / 10; done += Step) {
      const bool ready = WaitFor(
          [&] { return playback.SoundFramesPlayed() >= done && playback.SoundFramesAhead() >= 2 * Step; });
      EXPECT_TRUE(ready) << "at frame " << done << ", " << playback.SoundFramesAhead() << " ahead";
      if (!ready) break;
      std::vector<int16_t> part = Mix(Step);
      mixed.insert(mixed.end(), part.begin(), part.end());
    }
    return mixed;
  }
  // Writes the movie and gives a plain decode of it; every sound plays at
  // its full volume, so that the mix is the movie's sound as decoded.
  ReferenceMovie WriteAtFullVolume(const char* name, const moviewriter::MovieSpec& spec) {
    Write(name, moviewriter::EncodeMpeg1(spec));
    TevSoundSetPrimaryVolume(10000);
    TevSoundSetVolume(10000, 4);
    return DecodeReference((folder_ / name).string());
  }
  // One channel (0 left, 1 right) of a stereo mix, -1..1.
  static std::vector<float> Channel(const std::vector<int16_t>& mixed, int channel) {
    std::vector<float> samples(mixed.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = mixed[2 * i + size_t(channel)] / 32768.0f;
    return samples;
  }
};

class SoundPlacementTest : public MovieSoundTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundPlacementTest, TheSoundLiesAtItsTimeOnTheMovieClock) {
  const SoundCase& c = GetParam();
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.frames = 100;  // 4 s
  spec.toneSpans = c.spans;
  const ReferenceMovie reference = WriteAtFullVolume(c.name, spec);
  ASSERT_FALSE(reference.sound.empty());

  tev::MoviePlayback* playback = nullptr;
  SpriteRecord* sprite = nullptr;
  int64_t start = 0;
  int mixMs = 3800;
  if (c.way == Way::Sprite || c.way == Way::SpriteLoop) {
    sprite = Load(c.name);
    ASSERT_NE(sprite, nullptr);
    TevSpriteViewCtrl(sprite, 1);
    playback = RecordOf(sprite)->playback.get();
  } else {
    ASSERT_EQ(TevVideoPlay(c.name, 0), 1);
    playback = tev::g_system->video.player->playback.get();
  }
  if (c.way == Way::Sprite) {
    ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  }
  if (c.way == Way::SpriteLoop) {
    ASSERT_EQ(TevMSpriteSetLoopPoint(sprite, 2000, 0), 1);
    ASSERT_EQ(TevMSpritePlay(sprite, 1), 1);
    // The first play runs to its end as fast as the device is stepped; a
    // draw then restarts it at the loop start.
    ASSERT_TRUE(WaitFor([&] { return !playback->Playing(); }, [] { Mix(4410); }));
    ASSERT_TRUE(WaitFor([&] {
      Draw(sprite);
      return playback->Playing() && playback->PositionMs() >= 2000 && playback->PositionMs() < 3000;
    }));
    start = 2000;
    mixMs = 1500;
  }
  if (c.way == Way::FullWindowRebuild) {
    tev::VideoPlayer* player = tev::g_system->video.player.get();
    MixPlaying(*playback, 2000);
    ASSERT_TRUE(WaitFor([&] { return playback->PositionMs() >= 2000; }, [] { Mix(441); }));
    tev::VideoGraphRelease(player);
    start = player->currentPos / 10000;
    ASSERT_EQ(tev::VideoRestoreGraph(player), 1);
    playback = player->playback.get();
    mixMs = 1500;
  }
  const std::vector<float> left = Channel(MixPlaying(*playback, mixMs), 0);
  const std::vector<float> heard = SoundLevels(left, 0, Window);
  const std::vector<float> want = SoundLevels(reference.sound, size_t(start) * 441 / 10, Window);
  ASSERT_GE(heard.size(), size_t(mixMs / 10) - 5);
  // Each 10 ms matches the plain decode's level at the same time, but where
  // the sound starts or stops within a window or next to it.
  int compared = 0;
  for (size_t i = 1; i + 1 < heard.size() && i + 1 < want.size(); ++i) {
    if (std::abs(want[i - 1] - want[i]) > 0.02f || std::abs(want[i + 1] - want[i]) > 0.02f) continue;
    EXPECT_NEAR(heard[i], want[i], 0.03f) << "at " << start + int64_t(i) * 10 << " ms";
    if (std::abs(heard[i] - want[i]) > 0.03f) break;
    ++compared;
  }
  EXPECT_GT(compared, mixMs / 20);
}

INSTANTIATE_TEST_SUITE_P(
    Movies, SoundPlacementTest,
    ::testing::Values(SoundCase{"late_sprite.mpg", {{2000, 4000}}, Way::Sprite},
                      SoundCase{"late_window.mpg", {{2000, 4000}}, Way::FullWindow},
                      SoundCase{"gap_sprite.mpg", {{0, 1500}, {2500, 4000}}, Way::Sprite},
                      SoundCase{"gap_loop.mpg", {{0, 1500}, {2500, 4000}}, Way::SpriteLoop},
                      SoundCase{"gap_rebuild.mpg", {{0, 1500}, {2500, 4000}}, Way::FullWindowRebuild}),
    CaseName<SoundCase>);

// A looping movie plays its sound up to the loop's end point on every pass,
// though in a file the pictures of a moment lie well ahead of its sound. The
// movie clicks every 200 ms (a 10 ms burst in silence) and paints each
// picture in its frame's colour; it plays once to its end, then three times
// from 1000 to 2500 ms. On every pass each click before the end point is
// heard within 5 ms of its time in a plain decode of the file, no other
// click is heard, and the picture of each moment is the one a plain decode
// has at that time, up to the end point: for an MPEG-2 program stream, an
// MPEG-1 stream of key pictures only, one with B pictures, Windows Media, and
// a movie whose sound stops before the end point.
struct MovieCase {
  const char* name;
  moviewriter::MovieSpec spec;
};

void PrintTo(const MovieCase& c, std::ostream* out) { *out << c.name; }

std::vector<MovieCase> ClickCases() {
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.frames = 100;  // 4 s
  spec.sound = [](int64_t frame) {
    const int64_t sinceClick = (frame - 40 * 441 / 10) % (200 * 441 / 10);
    if (frame < 40 * 441 / 10 || sinceClick >= 441) return 0.0;
    return 0.8 * std::sin(2.0 * M_PI * 1000.0 * double(sinceClick) / 44100.0);
  };
  std::vector<MovieCase> cases;
  moviewriter::MovieSpec kind = spec;
  kind.mpeg2 = true;
  cases.push_back({"mpeg2_program_stream.mpg", kind});
  kind = spec;
  kind.keyFrameInterval = 1;
  cases.push_back({"mpeg1_key_pictures.mpg", kind});
  kind = spec;
  kind.keyFrameInterval = 12;
  kind.bFrames = 2;
  cases.push_back({"mpeg1_b_pictures.mpg", kind});
  kind = spec;
  kind.windowsMedia = true;
  kind.soundLateInFileMs = 1000;
  cases.push_back({"windows_media.wmv", kind});
  // The pass ends at its end point all the same.
  kind = spec;
  kind.toneSpans = {{0, 1800}};
  cases.push_back({"sound_stops_early.mpg", kind});
  return cases;
}

// Where clicks begin (ms from the first sample): the first sample louder
// than a third of full scale, and each after at least 50 ms below it.
std::vector<double> ClickOnsets(const std::vector<float>& samples) {
  std::vector<double> onsets;
  size_t quietSince = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < 0.33f) continue;
    if (onsets.empty() || i - quietSince >= 50 * 441 / 10) onsets.push_back(double(i) * 1000.0 / 44100.0);
    quietSince = i + 1;
  }
  return onsets;
}

class LoopSoundTest : public MovieSoundTest, public ::testing::WithParamInterface<MovieCase> {};

TEST_P(LoopSoundTest, EveryPassPlaysItsSoundUpToTheEndPoint) {
  const MovieCase& c = GetParam();
  const ReferenceMovie reference = WriteAtFullVolume(c.name, c.spec);
  const std::vector<double> clicks = ClickOnsets(reference.sound);
  ASSERT_GE(clicks.size(), 9u);
  bool pictureWrong = false;  // reported once
  constexpr int64_t LoopStart = 1000;
  constexpr int64_t LoopEnd = 2500;
  SpriteRecord* sprite = Load(c.name);
  ASSERT_NE(sprite, nullptr);
  TevSpriteViewCtrl(sprite, 1);
  ASSERT_EQ(TevMSpriteSetLoopPoint(sprite, int32_t(LoopStart), int32_t(LoopEnd)), 1);
  ASSERT_EQ(TevMSpritePlay(sprite, 1), 1);
  tev::MoviePlayback& playback = *RecordOf(sprite)->playback;
  constexpr uint32_t Step = 441;  // 10 ms
  for (int pass = 0; pass < 4; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const int64_t start = pass == 0 ? 0 : LoopStart;
    const int64_t end = pass == 0 ? INT64_MAX : LoopEnd;
    if (pass > 0) {
      // A draw takes the end and restarts the movie at the loop start; the
      // restarted play has counted no sound yet.
      ASSERT_TRUE(WaitFor([&] {
        Draw(sprite);
        return playback.Playing();
      }));
      ASSERT_TRUE(WaitFor([&] { return playback.SoundFramesPlayed() == 0; }));
    }
    // Mixes the pass in 10 ms steps, each once the decode thread has seen
    // the mix before and written 20 ms past it (or all it plays), until the
    // pass ends. Midway through each picture's time the picture is checked.
    std::vector<int16_t> mixed;
    for (uint64_t done = 0;; done += Step) {
      ASSERT_TRUE(WaitFor([&] {
        if (!playback.Playing()) return true;
        const uint64_t played = playback.SoundFramesPlayed();
        return played >= done && (playback.SoundFramesAhead() >= 2 * Step || playback.DecodedToEnd());
      })) << "at " << start + int64_t(done / 441) * 10 << " ms";
      if (!playback.Playing()) break;
      // The picture of this moment: the plain decode's last before it.
      const int64_t clockMs = start + int64_t(done * 10 / 441);
      const ReferencePicture* due = nullptr;
      for (const ReferencePicture& picture : reference.pictures)
        if (picture.timeMs >= 0 && picture.timeMs <= clockMs) due = &picture;
      if (due && clockMs - due->timeMs >= 15 && clockMs - due->timeMs < 25 && clockMs < end && !pictureWrong) {
        const int want = moviewriter::FrameNumberOf(due->pixels[due->pixels.size() / 2]);
        // Shown once the position has reached it (the copy follows).
        const bool shown = WaitFor([&] { return playback.PositionMs() >= due->timeMs - 1; }) &&
                           WaitFor([&] { return FrameAt(sprite, 16, 16) == want; }, {}, 5000);
        if (!shown || std::abs(playback.PositionMs() - due->timeMs) > 1) {
          ADD_FAILURE() << "at " << clockMs << " ms the picture of " << playback.PositionMs() << " ms (frame "
                        << FrameAt(sprite, 16, 16) << "), not of " << due->timeMs << " ms (frame " << want << ")";
          pictureWrong = true;
        }
      }
      const std::vector<int16_t> part = Mix(Step);
      mixed.insert(mixed.end(), part.begin(), part.end());
      ASSERT_LT(done, uint64_t(5 * 44100)) << "the pass does not end";
    }
    // A pass with an end point lasts until it (and one step, mixed while
    // the thread ended it).
    if (pass > 0) {
      EXPECT_GE(mixed.size() / 2, size_t(LoopEnd - LoopStart) * 441 / 10);
      EXPECT_LE(mixed.size() / 2, size_t(LoopEnd - LoopStart) * 441 / 10 + Step);
    }
    std::vector<double> want;
    for (const double click : clicks)
      if (click >= double(start) && click < double(end)) want.push_back(click - double(start));
    const std::vector<double> heard = ClickOnsets(Channel(mixed, 0));
    ASSERT_FALSE(want.empty());
    std::string wanted, got;
    for (const double click : want) wanted += " " + std::to_string(int(click));
    for (const double click : heard) got += " " + std::to_string(int(click));
    ASSERT_EQ(heard.size(), want.size()) << "clicks (ms into the pass) wanted" << wanted << ", heard" << got;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(heard[i], want[i], 5.0) << "click " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoopSoundTest, ::testing::ValuesIn(ClickCases()), CaseName<MovieCase>);

// A movie's sound plays at the file's own level: mono on both sides as the
// engine's mixer plays a mono sound, stereo as it is, and 5.1 mixed down
// without clipping (a tone alike in every channel comes out at the level of
// one channel), each side's level against a plain decode of the file.
std::vector<MovieCase> LevelCases() {
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.frames = 50;  // 2 s
  std::vector<MovieCase> cases;
  for (const int channels : {1, 2}) {
    for (const bool windowsMedia : {false, true}) {
      moviewriter::MovieSpec kind = spec;
      kind.channels = channels;
      kind.windowsMedia = windowsMedia;
      const char* names[2][2] = {{"mono_mp2.mpg", "mono_wma.wmv"}, {"stereo_mp2.mpg", "stereo_wma.wmv"}};
      cases.push_back({names[channels - 1][windowsMedia], kind});
    }
  }
  moviewriter::MovieSpec kind = spec;
  kind.channels = 6;
  kind.mpeg2 = true;
  kind.toneAmplitude = 0.6;
  cases.push_back({"surround_ac3.mpg", kind});
  return cases;
}

class SoundLevelTest : public MovieSoundTest, public ::testing::WithParamInterface<MovieCase> {};

TEST_P(SoundLevelTest, TheSoundPlaysAtTheFilesOwnLevel) {
  const MovieCase& c = GetParam();
  const ReferenceMovie reference = WriteAtFullVolume(c.name, c.spec);
  SpriteRecord* sprite = Load(c.name);
  ASSERT_NE(sprite, nullptr);
  ASSERT_TRUE(RecordOf(sprite)->playback->HasAudio());
  ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  const std::vector<int16_t> mixed = MixPlaying(*RecordOf(sprite)->playback, 1500);
  // The level over 200 to 1400 ms, clear of the start.
  constexpr size_t From = 200 * 441 / 10, Length = 1200 * 441 / 10;
  ASSERT_GE(reference.sound.size(), From + Length);
  const float want = SoundLevels(reference.sound, From, Length)[0];
  ASSERT_GT(want, 0.3f);
  for (const int channel : {0, 1}) {
    const std::vector<float> side = Channel(mixed, channel);
    ASSERT_GE(side.size(), From + Length);
    EXPECT_NEAR(SoundLevels(side, From, Length)[0] / want, 1.0f, 0.02f) << (channel ? "right" : "left");
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SoundLevelTest, ::testing::ValuesIn(LevelCases()), CaseName<MovieCase>);

}  // namespace
}  // namespace movie_testing
