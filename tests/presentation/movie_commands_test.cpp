// The movie commands, run from assembled scripts: the full-window movie's
// extensions and skips, the movie volume words, movie sprites on layers with
// their waits, states and volumes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "media/sound/sound.h"
#include "media/sprite/sprite.h"
#include "media/video/movie_playback.h"
#include "media/video/movie_sprite.h"
#include "media/video/video.h"
#include "movie_writer.h"
#include "presentation/layer_fixture.h"
#include "shell/program_values.h"
#include "text/sound_state.h"

namespace {

using layer_testing::LayerTest;

std::vector<uint8_t> Movie(int frames, bool windowsMedia = false) {
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 24;
  spec.frames = frames;
  spec.tone = false;
  spec.windowsMedia = windowsMedia;
  return moviewriter::EncodeMpeg1(spec);
}

// A server on 127.0.0.1 that counts the connections it is offered and
// closes each at once, so that a client reaching it fails soon.
class CountingServer {
 public:
  CountingServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept(socket_, nullptr, nullptr);
        if (connection < 0) continue;
        connections_.fetch_add(1);
        ::close(connection);
      }
    });
  }
  ~CountingServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
  }
  int Port() const { return port_; }
  // Connections accepted so far, and any still waiting to be.
  int Connections() const {
    pollfd waiting{socket_, POLLIN, 0};
    return connections_.load() + (::poll(&waiting, 1, 0) > 0 ? 1 : 0);
  }

 private:
  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

class MovieCommandsTest : public LayerTest {
 protected:
  void SetUp() override {
    setenv("TEV_AUDIO_BACKEND", "virtual", 1);
    LayerTest::SetUp();
    ASSERT_TRUE(tev::SoundInit());
  }
  void TearDown() override {
    if (tev::VideoPlayer* player = tev::g_system->video.player.get()) tev::VideoGraphRelease(player);
    tev::g_system->moviePlaying.store(0);
    TevInputClear();
    ctx_->sceneSkip = 0;
    adv::AdvProgramValues().movieSkipFlag = 0;
    // The movie sprites (and their sound buffers) go before the mixer.
    adv::AdvRunExecute(ctx_);
    adv::AdvLayerInitAll(ctx_->spriteLayers);
    while (adv::LayerObject* object = adv::AdvLayerObjectFirst()) adv::AdvLayerObjectReleaseNow(object);
    adv::AdvRunExecute(ctx_);
    tev::SoundRelease();
    LayerTest::TearDown();
    unsetenv("TEV_AUDIO_BACKEND");
  }
  int32_t Reg(int n) const { return ctx_->registers[n]; }
  tev::MovieRecord* RecordOf(int layer) { return static_cast<tev::MovieRecord*>(TevMSpriteCheck(SpriteOf(layer))); }
  // The frame number the movie on the layer shows (-1 before its first
  // picture), read under the movie's frame lock.
  int Shown(int layer) {
    tev::MovieRecord* record = RecordOf(layer);
    if (!record) return -1;
    std::lock_guard<std::mutex> guard(record->frameLock);
    int32_t pitch = 0;
    uint32_t* pixels = tev::SpriteLockPixels(SpriteOf(layer), &pitch, nullptr);
    const uint32_t pixel = pixels ? pixels[size_t(12) * pitch + 16] : 0;
    const int number = pixel >> 24 == 0xFF ? moviewriter::FrameNumberOf(pixel) : -1;
    tev::SpriteUnlockPixels(SpriteOf(layer));
    return number;
  }
  // Waits (real time, the clock standing) until the movie on the layer shows
  // a picture that passes test; false after limitMs.
  bool ShowsSoon(int layer, const std::function<bool(int)>& test, int limitMs = 30000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!test(Shown(layer))) {
      if (std::chrono::steady_clock::now() > limit) return false;
      usleep(1000);
    }
    return true;
  }
  // Frames (16 ms of the fake clock each) until done(), at most limitMs of real time.
  bool FramesUntil(const std::function<bool()>& done, int limitMs = 30000) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      Frame(16);
      usleep(1000);
    }
    return true;
  }
};

TEST_F(MovieCommandsTest, MoviePlayTriesWindowsMediaFirstThenMpeg) {
  WriteImage("film.mpg", Movie(100));
  WriteImage("film.wmv", Movie(100, true));
  struct Case {
    int32_t movieWmv;
    int kind;
  };
  for (const Case& c : {Case{1, 2}, Case{0, 1}}) {
    tev::g_system->params.movieWmv = c.movieWmv;
    Script(R"(
        .file "AAA"
        movie_play(0, file("film.mpg"))
        movie_get_volume() -> r3
    )");
    EXPECT_EQ(IsMovie(), 1) << c.movieWmv;
    EXPECT_EQ(tev::g_system->video.player->kind, c.kind);
    // The frame ended at the command.
    EXPECT_EQ(Reg(3), 0);
    tev::VideoGraphRelease(tev::g_system->video.player.get());
    tev::g_system->moviePlaying.store(0);
  }
}

TEST_F(MovieCommandsTest, MoviePlayDoesNothingWhileFastForwardingOrWithMovieSkip) {
  WriteImage("film.mpg", Movie(100));
  ctx_->systemMemory[507] = 7000;
  struct Case {
    int32_t sceneSkip, movieSkip;
  };
  for (const Case& c : {Case{1, 0}, Case{0, 1}}) {
    ctx_->sceneSkip = c.sceneSkip;
    adv::AdvProgramValues().movieSkipFlag = c.movieSkip;
    Script(R"(
        .file "AAA"
        movie_play(1, file("film"))
        movie_get_volume() -> r3
    )");
    EXPECT_EQ(IsMovie(), 0);
    EXPECT_EQ(Reg(3), 70);  // the script went on in the same frame
  }
}

// A movie starts with the music at music volume x enable when auto volume is
// on, undoing the lowering for a voice; auto volume off, a fast-forward or
// the movie-skip switch leave the music type's volume alone.
TEST_F(MovieCommandsTest, MoviePlayUndoesTheMusicLoweringWhileAutoVolumeIsOn) {
  WriteImage("film.mpg", Movie(100));
  struct Case {
    const char* name;
    int32_t autoOn, enable, sceneSkip, movieSkip;
    int32_t expected;
  };
  const Case cases[] = {
      {"auto volume on", 1, 1, 0, 0, 8000},
      {"music disabled", 1, 0, 0, 0, 0},
      {"auto volume off", 0, 1, 0, 0, 2400},
      {"fast-forward", 1, 1, 1, 0, 2400},
      {"movie skip switch", 1, 1, 0, 1, 2400},
  };
  for (const Case& c : cases) {
    adv::SoundState& sound = ctx_->soundState;
    sound.volumes[adv::VolumeBgm] = 8000;
    sound.enables[adv::VolumeBgm] = c.enable;
    sound.bgmAuto[adv::BgmAutoOn] = c.autoOn;
    sound.bgmAuto[adv::BgmAutoPercentage] = 30;
    sound.bgmAuto[adv::BgmAutoUnmuted] = 1;
    // As a voice leaves it: 30 % of 8000.
    TevSoundSetVolume(2400, adv::SoundTypeBgm);
    ctx_->sceneSkip = c.sceneSkip;
    adv::AdvProgramValues().movieSkipFlag = c.movieSkip;
    Script(R"(
        .file "AAA"
        movie_play(0, file("film"))
    )");
    int32_t volume = -1;
    TevSoundGetVolume(&volume, adv::SoundTypeBgm);
    EXPECT_EQ(volume, c.expected) << c.name;
    EXPECT_EQ(IsMovie(), c.sceneSkip || c.movieSkip ? 0 : 1) << c.name;
    if (tev::VideoPlayer* player = tev::g_system->video.player.get()) tev::VideoGraphRelease(player);
    tev::g_system->moviePlaying.store(0);
  }
}

TEST_F(MovieCommandsTest, MovieThatCannotPlayLetsTheScriptGoOn) {
  WriteImage("broken.mpg", std::vector<uint8_t>(3000, 0x5A));
  ctx_->systemMemory[507] = 1000;
  Script(R"(
      .file "AAA"
      movie_play(0, file("broken"))
      movie_get_volume() -> r3
  )");
  EXPECT_EQ(IsMovie(), 0);
  Frame();
  EXPECT_EQ(Reg(3), 10);
}

// Playlists and manifests named like a movie: the reader plays only movie
// containers from the game's own files, so none of them reaches the server
// (or any file) they name; the movie fails with its lines and the script
// goes on.
TEST_F(MovieCommandsTest, AManifestInAMovieFileReachesNothingItNames) {
  // Each manifest names a file on the server at url.
  struct Case {
    const char* kind;
    std::function<std::string(const std::string& url)> text;
  };
  const Case cases[] = {
      {"DASH",
       [](const std::string& url) {
         return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" type=\"static\" "
                "mediaPresentationDuration=\"PT4S\" minBufferTime=\"PT1S\"><Period><AdaptationSet "
                "mimeType=\"video/mp4\"><Representation id=\"1\" bandwidth=\"100000\" width=\"32\" "
                "height=\"24\"><BaseURL>" +
                url + "/video.mp4</BaseURL><SegmentBase indexRange=\"0-100\"/></Representation></AdaptationSet>"
                      "</Period></MPD>\n";
       }},
      {"HLS",
       [](const std::string& url) {
         return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:4.0,\n" + url +
                "/part.ts\n#EXT-X-ENDLIST\n";
       }},
      {"concat", [](const std::string& url) { return "ffconcat version 1.0\nfile '" + url + "/part.mpg'\n"; }},
  };
  ctx_->systemMemory[507] = 1000;
  for (const Case& c : cases) {
    CountingServer server;
    ASSERT_NE(server.Port(), 0);
    const std::string text = c.text("http://127.0.0.1:" + std::to_string(server.Port()));
    WriteImage("feed.mpg", std::vector<uint8_t>(text.begin(), text.end()));
    testing_support::DebugOutputCapture output;
    ctx_->registers[3] = 0;
    Script(R"(
        .file "AAA"
        movie_play(0, file("feed"))
        movie_get_volume() -> r3
    )");
    EXPECT_EQ(server.Connections(), 0) << c.kind;
    EXPECT_EQ(IsMovie(), 0) << c.kind;
    EXPECT_NE(output.text().find("Video Mpeg : ConnectFilter [0x0001] \nVideo : Load \nerror movie_play [FEED]\n"),
              std::string::npos)
        << c.kind << "\n" << output.text();
    Frame();
    EXPECT_EQ(Reg(3), 10) << c.kind;
  }
}

TEST_F(MovieCommandsTest, VolumeAndMuteWords) {
  Script(R"(
      movie_mute(1)
      movie_set_volume(50)
      movie_get_volume() -> r1
  )");
  int32_t volume = -1;
  EXPECT_EQ(ctx_->systemMemory[507], 5000);
  EXPECT_EQ(Reg(1), 50);
  TevSoundGetVolume(&volume, 0);
  EXPECT_EQ(volume, 0);
  Script(R"(
      movie_mute(0)
  )");
  TevSoundGetVolume(&volume, 0);
  EXPECT_EQ(volume, 5000);
  EXPECT_EQ(ctx_->systemMemory[508], 0);
  Script(R"(
      movie_set_volume_type(3)
      movie_set_volume(20)
  )");
  TevSoundGetVolume(&volume, 0);
  EXPECT_EQ(volume, 2000);
  EXPECT_EQ(TevSetVideoVolumeType(0), 3);
}

TEST_F(MovieCommandsTest, MspWaitEndsALoopingMovieAtItsEnd) {
  WriteImage("clip.mpg", Movie(10));
  Script(R"(
      .file "AAA"
      msp_set(0, 0, 1, 0, 0, 0, 5, file("clip")) -> r1
      run_no_wait()
      msp_wait(5)
      msp_get_state(5) -> r2
  )");
  EXPECT_EQ(Reg(1), 1);
  ASSERT_NE(RecordOf(5), nullptr);
  EXPECT_EQ(RecordOf(5)->loop, 0);  // switched off by the wait
  EXPECT_EQ(Layer(5).movieLoop, 1);
  EXPECT_NE(Layer(5).flags & adv::LayerFlagMovie, 0u);
  ASSERT_TRUE(FramesUntil([&] { return Reg(2) != 0; }));
  EXPECT_EQ(Reg(2), 6);
  EXPECT_EQ(ctx_->movieWait, 0);
}

// The first play runs from the movie's start; only its end takes a looping
// movie back to the loop start, so the intro before the loop start is seen
// once (and a movie that does not loop plays it and ends).
TEST_F(MovieCommandsTest, AMovieSpriteFirstPlaysFromItsStartThenLoopsFromTheLoopStart) {
  WriteImage("intro.mpg", Movie(40));
  for (const int loop : {1, 0}) {
    // Loop end 0, loop start 800 ms (frame 20).
    Script(std::string(R"(
        .file "AAA"
        msp_set(0, 800, )") + std::to_string(loop) + R"(, 0, 0, 0, 5, file("intro")) -> r1
        run_no_wait()
    )");
    ASSERT_EQ(Reg(1), 1);
    ASSERT_TRUE(ShowsSoon(5, [](int frame) { return frame >= 0; }));
    EXPECT_EQ(Shown(5), 0) << "loop " << loop;
    std::vector<int> seen{0};
    ASSERT_TRUE(FramesUntil([&] {
      const int frame = Shown(5);
      if (frame >= 0 && frame != seen.back()) seen.push_back(frame);
      // Looping: until it is back at the loop start; else until it ends.
      if (loop) return seen.size() >= 2 && seen.back() < seen[seen.size() - 2];
      return TevMSpriteGetState(SpriteOf(5)) == 6u;
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end() - loop)) << "loop " << loop;
    EXPECT_EQ(seen[seen.size() - 1 - loop], 39) << "loop " << loop;
    if (loop) {
      EXPECT_GE(seen.back(), 20);
    }
    adv::AdvLayerRelease(&Layer(5));
    adv::AdvRunExecute(ctx_);
  }
}

// msp_play after msp_stop goes on from where the movie stopped: not from
// its start, not from its loop start.
TEST_F(MovieCommandsTest, MspPlayAfterMspStopGoesOnWhereTheMovieStopped) {
  WriteImage("long.mpg", Movie(60));
  Script(R"(
      .file "AAA"
      msp_set(0, 2000, 1, 0, 0, 0, 5, file("long")) -> r1
      run_no_wait()
  )");
  ASSERT_EQ(Reg(1), 1);
  ASSERT_TRUE(FramesUntil([&] { return Shown(5) >= 5; }));
  Script(R"(
      msp_stop(5)
      msp_get_state(5) -> r2
  )");
  EXPECT_EQ(Reg(2), 2);
  const int stopped = Shown(5);
  // The clock goes on; the stopped movie does not.
  for (int frame = 0; frame < 20; ++frame) Frame();
  EXPECT_EQ(Shown(5), stopped);
  Script(R"(
      msp_play(1, 5)
      msp_get_state(5) -> r2
  )");
  EXPECT_EQ(Reg(2), 1);
  ASSERT_TRUE(FramesUntil([&] { return Shown(5) != stopped; }));
  EXPECT_GT(Shown(5), stopped);
  EXPECT_LT(Shown(5), 50);
}

// The end comes once the last picture has been shown its full time: the
// state turns 6 and msp_wait ends only when the movie's length has passed.
TEST_F(MovieCommandsTest, AMovieEndsAfterItsLastFrameWasShownItsFullTime) {
  WriteImage("clip.mpg", Movie(10));  // 400 ms
  Script(R"(
      .file "AAA"
      msp_set(0, 0, 0, 0, 0, 0, 5, file("clip")) -> r1
      run_no_wait()
      msp_wait(5)
      msp_get_state(5) -> r2
  )");
  ASSERT_EQ(Reg(1), 1);
  // The clock stands until the first picture is there, so the movie's time
  // starts now; each frame then waits for the picture of its time.
  ASSERT_TRUE(ShowsSoon(5, [](int frame) { return frame == 0; }));
  const uint32_t start = sys::timeMs();
  uint32_t ended = 0;
  uint32_t waited = 0;
  ASSERT_TRUE(FramesUntil([&] {
    const uint32_t elapsed = sys::timeMs() - start;
    const int due = std::min<int>(9, int(elapsed / 40));
    EXPECT_TRUE(ShowsSoon(5, [due](int frame) { return frame == due; })) << elapsed;
    if (!ended && TevMSpriteGetState(SpriteOf(5)) == 6u) ended = elapsed;
    if (!waited && ctx_->movieWait == 0) waited = elapsed;
    return Reg(2) != 0;
  }));
  EXPECT_GE(ended, 400u);
  EXPECT_GE(waited, 400u);
  EXPECT_EQ(Reg(2), 6);
}

// The wait holds while the movie plays and nothing is pressed; a click or
// the layer's release ends it in that frame. Like every waiting command it
// ends its frame, so the next command runs in the frame after.
TEST_F(MovieCommandsTest, MspWaitEndsOnAClickOrWhenItsLayerIsCleared) {
  WriteImage("long.mpg", Movie(250));
  for (const char* interrupt : {"click", "clear"}) {
    ctx_->registers[2] = 0;
    Script(R"(
        .file "AAA"
        msp_set(0, 0, 1, 0, 0, 0, 5, file("long")) -> r1
        run_no_wait()
        msp_wait(5)
        msp_get_state(5) -> r2
    )");
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_NE(ctx_->movieWait, 0) << interrupt;
    EXPECT_EQ(Reg(2), 0) << interrupt;
    if (std::string(interrupt) == "click") {
      TevInputSetKeyPush(TEV_KEY_MOUSE_PRIMARY);
      Frame();
      TevInputClear();
      EXPECT_EQ(ctx_->movieWait, 0) << interrupt;
      Frame();
      EXPECT_EQ(Reg(2), 1) << interrupt;  // the movie goes on playing
    } else {
      TevMSpriteStop(SpriteOf(5));
      adv::AdvLayerRelease(&Layer(5));
      adv::AdvRunExecute(ctx_);
      Frame();
      EXPECT_EQ(ctx_->movieWait, 0) << interrupt;
      Frame();
      EXPECT_EQ(Reg(2), -1) << interrupt;
    }
  }
}

TEST_F(MovieCommandsTest, StateAndVolumeOfLayers) {
  WriteImage("clip.mpg", Movie(10));
  WriteGe("pic.pgd", 4, 4, 0xFFFF0000u);
  Script(R"(
      .file "AAA"
      msp_set(0, 0, 0, 0, 0, 0, 5, file("clip")) -> r1
      sp_set_ex(0, 0, 0, 6, file("pic"))
      run_no_wait()
      msp_get_state(200) -> r2
      msp_get_state(7) -> r3
      msp_get_state(6) -> r4
      msp_get_state(5) -> r5
      msp_set_volume(50, -1) -> r6
      msp_set_volume(50, 7) -> r7
      msp_set_volume(50, 6) -> r8
      msp_set_volume(50, 5) -> r9
      msp_stop(5)
      msp_get_state(5) -> r10
  )");
  EXPECT_EQ(Reg(1), 1);
  EXPECT_EQ(Reg(2), -1);
  EXPECT_EQ(Reg(3), -1);
  EXPECT_EQ(Reg(4), 0);
  EXPECT_EQ(Reg(5), 1);
  EXPECT_EQ(Reg(6), -1);
  EXPECT_EQ(Reg(7), -1);
  EXPECT_EQ(Reg(8), 0);
  EXPECT_EQ(Reg(9), 1);
  EXPECT_EQ(Reg(10), 2);
}

TEST_F(MovieCommandsTest, MspSetVolumeClampsToZeroToHundred) {
  WriteImage("clip.mpg", [] {
    moviewriter::MovieSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.frames = 10;
    return moviewriter::EncodeMpeg1(spec);
  }());
  TevSoundSetPrimaryVolume(10000);
  Script(R"(
      .file "AAA"
      msp_set(0, 0, 0, 0, 0, 0, 5, file("clip")) -> r1
  )");
  ASSERT_NE(RecordOf(5), nullptr);
  struct Case {
    int32_t given, used;
  };
  for (const Case& c : {Case{-20, 0}, Case{0, 0}, Case{37, 37}, Case{100, 100}, Case{250, 100}}) {
    Script("msp_set_volume(" + std::to_string(c.given) + ", 5) -> r2\n");
    EXPECT_EQ(Reg(2), 1);
    EXPECT_EQ(RecordOf(5)->playback->Attenuation(), tev::MovieVolumeToAttenuation(c.used * 100)) << c.given;
  }
}

}  // namespace
