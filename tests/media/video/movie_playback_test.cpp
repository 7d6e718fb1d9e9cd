// The movie's sound on the movie's clock: each block placed by its time
// stamp as the pictures are, measured on the virtual device's recorded mix
// against a plain decode of the same file, for a movie sprite and the
// full-window movie, from the start, after a loop restart and after a
// rebuild.
#include <algorithm>
#include <cmath>

#include "movie_fixture.h"
#include "reference_decode.h"

namespace movie_testing {
namespace {

constexpr size_t Window = 441;  // 10 ms at 44.1 kHz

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

class SoundPlacementTest : public MovieTest, public ::testing::WithParamInterface<SoundCase> {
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
};

TEST_P(SoundPlacementTest, TheSoundLiesAtItsTimeOnTheMovieClock) {
  const SoundCase& c = GetParam();
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.frames = 100;  // 4 s
  spec.toneSpans = c.spans;
  Write(c.name, moviewriter::EncodeMpeg1(spec));
  const ReferenceMovie reference = DecodeReference((folder_ / c.name).string());
  ASSERT_FALSE(reference.sound.empty());

  tev::MoviePlayback* playback = nullptr;
  SpriteRecord* sprite = nullptr;
  int64_t start = 0;
  int mixMs = 3800;
  // Every sound at its full volume: the mix is the movie's sound as decoded.
  TevSoundSetPrimaryVolume(10000);
  TevSoundSetVolume(10000, 4);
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
  const std::vector<int16_t> mixed = MixPlaying(*playback, mixMs);
  std::vector<float> left(mixed.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = mixed[2 * i] / 32768.0f;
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
    [](const ::testing::TestParamInfo<SoundCase>& info) {
      std::string name = info.param.name;
      return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace movie_testing
