// A fixture for movie sprites and the full-window movie: the engine with a
// software renderer and a render object, the file layer on a folder the
// tests write their movies into (made in memory by the movie writer), and the
// sound mixer on the virtual audio back end, whose time stands still until a
// test mixes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/sound/sound.h"
#include "media/sprite/sprite.h"
#include "media/video/movie_playback.h"
#include "media/video/movie_sprite.h"
#include "media/video/video.h"
#include "movie_writer.h"
#include "support/engine_harness.h"
#include "sys/audio_device.h"
#include "sys/clock.h"

namespace movie_testing {

using Bytes = std::vector<uint8_t>;

// Waits (real time, at most limitMs) for done(), calling step() between tries.
inline bool WaitFor(const std::function<bool()>& done, const std::function<void()>& step = {},
                    int limitMs = 30000) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    if (step) step();
    usleep(1000);
  }
  return true;
}

// A movie of frames at 25 per second, each in its frame colour.
inline Bytes Movie(int width, int height, int frames, bool tone) {
  moviewriter::MovieSpec spec;
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  spec.tone = tone;
  return moviewriter::EncodeMpeg1(spec);
}

// A movie of frames in their frame colours coded in groups of keyFrames
// pictures with two B pictures between references (open groups), at
// framesPerSecond / rateDivisor, without sound.
inline moviewriter::MovieSpec GroupedMovie(int frames, int framesPerSecond, int rateDivisor, int keyFrames) {
  moviewriter::MovieSpec spec;
  spec.width = 48;
  spec.height = 32;
  spec.frames = frames;
  spec.framesPerSecond = framesPerSecond;
  spec.rateDivisor = rateDivisor;
  spec.keyFrameInterval = keyFrames;
  spec.bFrames = 2;
  spec.tone = false;
  return spec;
}

// Installs the fake clock while alive: a movie without sound plays by it, so
// its pictures come only as a test moves the clock.
struct FakeClock {
  FakeClock() { sys::clockInstallFake(1000); }
  ~FakeClock() { sys::clockRemoveFake(); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
};

class MovieTest : public ::testing::Test {
 protected:
  static constexpr int32_t Width = 160;
  static constexpr int32_t Height = 120;

  void SetUp() override {
    setenv("TEV_AUDIO_BACKEND", "virtual", 1);
    folder_ = std::filesystem::temp_directory_path() / ("tev_movie_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(engine_.StartState());
    ASSERT_TRUE(engine_.StartTasks());
    ASSERT_TRUE(engine_.StartFileLayer(folder_.string()));
    ASSERT_TRUE(engine_.StartLoadBuffer());
    ASSERT_TRUE(engine_.StartSoftwareRenderer(Width, Height));
    ASSERT_TRUE(engine_.StartRender());
    ASSERT_TRUE(tev::SoundInit());
  }
  void TearDown() override {
    for (SpriteRecord* sprite : sprites_) TevSpriteRelease(engine_.render, sprite);
    sprites_.clear();
    if (tev::g_system && tev::g_system->video.player) {
      tev::VideoGraphRelease(tev::g_system->video.player.get());
      tev::g_system->moviePlaying.store(0);
    }
    tev::SoundRelease();
    engine_.Stop();
    std::filesystem::remove_all(folder_);
    unsetenv("TEV_AUDIO_BACKEND");
  }

  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  SpriteRecord* Load(const char* name) {
    SpriteRecord* sprite = TevMSpriteLoad(engine_.render, name, 0);
    if (sprite) sprites_.push_back(sprite);
    return sprite;
  }
  static tev::MovieRecord* RecordOf(SpriteRecord* sprite) {
    return static_cast<tev::MovieRecord*>(TevMSpriteCheck(sprite));
  }
  // One draw of the sprite as the frame render makes it.
  void Draw(SpriteRecord* sprite) { tev::SpriteDraw(TevGetCore(), sprite); }
  // The frame number the sprite's image shows at (x, y), read under the
  // movie's frame lock.
  static int FrameAt(SpriteRecord* sprite, int x, int y) {
    tev::MovieRecord* record = RecordOf(sprite);
    std::lock_guard<std::mutex> guard(record->frameLock);
    int32_t pitch = 0;
    uint32_t* pixels = tev::SpriteLockPixels(sprite, &pitch, nullptr);
    const int number = pixels ? moviewriter::FrameNumberOf(pixels[size_t(y) * pitch + x]) : -1;
    tev::SpriteUnlockPixels(sprite);
    return number;
  }
  // Mixes frames of the virtual device; the samples mixed.
  static std::vector<int16_t> Mix(uint32_t frames) {
    EXPECT_TRUE(sys::audioVirtualStep(frames));
    return sys::audioVirtualTakeMixed();
  }

  testing_support::EngineHarness engine_;
  std::filesystem::path folder_;
  std::vector<SpriteRecord*> sprites_;
};

}  // namespace movie_testing
