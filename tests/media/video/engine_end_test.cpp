// The engine ending while a game still has a movie sprite playing: the movie
// must stop and give back its sound buffer before the sound device closes
// and the renderer goes, or its decode thread would go on writing into both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TEV.h"
#include "media/video/movie_playback.h"
#include "media/video/movie_sprite.h"
#include "movie_writer.h"
#include "support/engine_host.h"
#include "sys/audio_device.h"

namespace {

using engine_host::EngineHostTest;
using engine_host::g_first;

class EngineEndTest : public EngineHostTest {
 protected:
  void SetUp() override {
    // The virtual device: its time stands still, so the movie cannot end by
    // itself before the engine does.
    setenv("TEV_AUDIO_BACKEND", "virtual", 1);
    EngineHostTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() / ("tev_movie_end_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    moviewriter::MovieSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.frames = 100;
    spec.tone = true;
    const std::vector<uint8_t> movie = moviewriter::EncodeMpeg1(spec);
    std::ofstream(folder_ / "tone.mpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
  }
  void TearDown() override {
    EngineHostTest::TearDown();
    std::filesystem::remove_all(folder_);
    unsetenv("TEV_AUDIO_BACKEND");
  }
  std::filesystem::path folder_;
};

TEST_F(EngineEndTest, AMovieSpriteStillPlayingStopsBeforeTheSoundDeviceCloses) {
  TevRender* render = nullptr;
  SpriteRecord* sprite = nullptr;
  std::atomic<bool> soundWritten{false};
  g_first = [&] {
    EXPECT_EQ(TevSystemPathSet(folder_.string().c_str()), 1);
    render = TevRenderInit();
    sprite = TevMSpriteLoad(render, "tone.mpg", 0);
    if (!sprite) {
      ADD_FAILURE() << "the movie did not load";
    } else {
      TevSpriteViewCtrl(sprite, 1);
      EXPECT_EQ(TevMSpritePlay(sprite, 1), 1);
      auto* record = static_cast<tev::MovieRecord*>(TevMSpriteCheck(sprite));
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (record->playback->SoundFramesAhead() == 0 && std::chrono::steady_clock::now() < limit) usleep(1000);
      soundWritten = record->playback->SoundFramesAhead() > 0;
    }
    // The game ends without releasing the sprite.
    TevEnd();
    return 1;
  };
  EXPECT_EQ(Run(), 0);
  ASSERT_NE(sprite, nullptr);
  EXPECT_TRUE(soundWritten.load());
  auto* record = static_cast<tev::MovieRecord*>(TevMSpriteCheck(sprite));
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->playback->Playing());
  EXPECT_EQ(record->playback->SoundBuffer(), nullptr);
  EXPECT_EQ(TevMSpriteGetState(sprite), 2u);
  EXPECT_FALSE(sys::audioDeviceIsOpen());
  // What the game left behind goes now; the movie's part touches nothing of
  // the engine that has ended.
  EXPECT_EQ(TevSpriteRelease(render, sprite), 1);
  EXPECT_EQ(TevRenderUninit(render), 1);
}

}  // namespace
