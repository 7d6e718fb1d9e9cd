// The full-window movie: which names play, the skip keys, the fade-out after
// a skip, the end, the rebuild after a window change and the volume rules.
#include "movie_fixture.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <sstream>
#include <thread>

#include "core/engine_messages.h"
#include "media/render/render_device.h"
#include "media/video/ffmpeg_functions.h"
#include "media/video/movie_decoder.h"
#include "pack_writer.h"
#include "reference_decode.h"
#include "support/capture.h"
#include "sys/cursor.h"
#include "sys/thread_queue.h"
#include "support/stub_gpu_device.h"

namespace movie_testing {
namespace {

class VideoTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    tev::VideoSetFadingPresenter(true);
    TevEffectEnable(1);
  }
  void TearDown() override {
    TevInputClear();
    tev::VideoSetFadingPresenter(true);
    MovieTest::TearDown();
  }
  tev::VideoPlayer* Player() { return tev::g_system->video.player.get(); }
  int32_t SkipMode() { return tev::g_system->video.skip.skipMode.load(); }
  // One frame of the game thread while the movie plays, then the UI thread's
  // turn at the movie's events.
  void Frame(uint32_t keysPushed = 0, uint32_t keysHeld = 0) {
    if (keysPushed) TevInputSetKeyPush(keysPushed);
    if (keysHeld) TevInputSetKeyOn(keysHeld);
    tev::VideoUpdate(Player());
    TevInputClear();
    tev::VideoGraphEvents(Player());
  }
};

TEST_F(VideoTest, OnlyMpegAndAllowedWindowsMediaNamesPlay) {
  Write("film.mpg", Movie(32, 32, 4, false));
  Write("film.wmv", Movie(32, 32, 4, false));
  struct Case {
    const char* name;
    int32_t movieWmv;
    int32_t played;
  };
  const Case cases[] = {
      {"film.mpg", 0, 1}, {"FILM.MPG", 0, 1}, {"film.WMV", 0, 0}, {"film.wmv", 0, 0},
      {"film.avi", 1, 0}, {"film", 0, 0},     {"none.mpg", 0, 0}, {"none.wmv", 1, 0},
  };
  for (const Case& c : cases) {
    tev::g_system->params.movieWmv = c.movieWmv;
    EXPECT_EQ(TevVideoPlay(c.name, 0), c.played) << c.name;
    EXPECT_EQ(IsMovie(), c.played) << c.name;
    if (Player()) tev::VideoGraphRelease(Player());
    tev::g_system->moviePlaying.store(0);
  }
}

// A movie that cannot be opened logs the text of the step that failed, then
// the load's; a Windows Media name that finds no file is tried quietly.
TEST_F(VideoTest, AFailedOpenLogsTheTextOfItsStep) {
  Write("noise.mpg", Bytes(4000, 0x5A));
  Write("noise.wmv", Bytes(4000, 0x5A));
  struct Case {
    const char* name;
    int32_t movieWmv;
    const char* lines;  // every line of the log that begins with "Video"
  };
  const Case cases[] = {
      {"none.mpg", 0, "Video Mpeg : CreateFile \nVideo : Load \n"},
      {"noise.mpg", 0, "Video Mpeg : ConnectFilter [0x0001] \nVideo : Load \n"},
      {"noise.wmv", 1, "Video WMV : Load \nVideo : Load \n"},
      {"none.wmv", 1, ""},
      {"noise.wmv", 0, ""},
  };
  for (const Case& c : cases) {
    tev::g_system->params.movieWmv = c.movieWmv;
    testing_support::DebugOutputCapture output;
    EXPECT_EQ(TevVideoPlay(c.name, 0), 0) << c.name;
    EXPECT_EQ(IsMovie(), 0) << c.name;
    std::string lines;
    std::istringstream text(output.text());
    for (std::string line; std::getline(text, line);)
      if (line.rfind("Video", 0) == 0) lines += line + "\n";
    EXPECT_EQ(lines, c.lines) << c.name;
  }
  tev::g_system->params.movieWmv = 0;
}

// The movie's first picture is shown by the start itself, not at the next
// frame's step: the start waits for it up to one frame period (a second at
// one frame a second). With sound it does not wait for the sound's clock to
// reach the picture's time (the virtual device's clock stands still here, so
// the first picture is the one shown); silent, a machine so busy that the
// next picture came before the start took the first may show a later one.
// One play a test: a present on the harness's window fails and stops drawing
// until the window is shown again.
class FirstPictureTest : public VideoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FirstPictureTest, TheStartShowsTheFirstPictureAtOnce) {
  const bool tone = GetParam();
  // Frame n is painted in the colour of n + 5, so that the presenter's black
  // (which reads as colour 0) is told apart from any picture.
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.frames = 25;
  spec.tone = tone;
  spec.painter = [](int frame, uint32_t* pixels, int width, int height) {
    std::fill_n(pixels, size_t(width) * size_t(height), moviewriter::FrameColour(frame + 5));
  };
  Write("film.mpg", moviewriter::EncodeMpeg1(spec));
  tev::g_system->params.frameRate = 1;
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  tev::g_system->params.frameRate = 60;
  tev::VideoPlayer* player = Player();
  std::lock_guard<std::mutex> guard(player->lock);
  ASSERT_NE(player->image, nullptr);
  EXPECT_GE(player->imageSerial, 1u);
  tev::RenderDevice* renderer = tev::ActiveRenderer();
  int32_t pitch = 0;
  const uint32_t* pixels = renderer->LockPixels(player->image, &pitch);
  ASSERT_NE(pixels, nullptr);
  const int shown = moviewriter::FrameNumberOf(pixels[size_t(Height / 2) * pitch + Width / 2]);
  renderer->UnlockPixels(player->image);
  if (tone) {
    EXPECT_EQ(shown, 5);
  } else {
    EXPECT_GE(shown, 5);
    EXPECT_LT(shown, 5 + 25);
  }
}

INSTANTIATE_TEST_SUITE_P(SilentAndWithSound, FirstPictureTest, ::testing::Bool());

// Once the movie libraries are loaded, an idle moment of the game thread
// makes the first movie's picture block; that movie's start takes it (the
// very block) and shows its first picture in it, and no block is made again
// once a movie has played.
TEST_F(VideoTest, ThePictureBlockMadeAheadIsTakenByTheFirstMovieAndMadeOnce) {
  moviewriter::MovieSpec spec;
  spec.width = 32;
  spec.height = 32;
  spec.frames = 25;
  spec.painter = [](int frame, uint32_t* pixels, int width, int height) {
    std::fill_n(pixels, size_t(width) * size_t(height), moviewriter::FrameColour(frame + 5));
  };
  Write("film.mpg", moviewriter::EncodeMpeg1(spec));
  ASSERT_NE(tev::Ffmpeg(), nullptr);
  tev::VideoState& video = tev::g_system->video;
  const size_t pixels = size_t(tev::g_system->params.virtualWidth) * size_t(tev::g_system->params.virtualHeight);
  tev::VideoFrameIdle();
  const uint32_t* made = nullptr;
  {
    std::lock_guard<std::mutex> guard(video.blockAheadLock);
    ASSERT_EQ(video.blockAhead.size(), pixels);
    made = video.blockAhead.data();
  }
  tev::g_system->params.frameRate = 1;
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  tev::g_system->params.frameRate = 60;
  {
    std::lock_guard<std::mutex> guard(video.blockAheadLock);
    EXPECT_TRUE(video.blockAhead.empty());
  }
  tev::VideoPlayer* player = Player();
  {
    std::lock_guard<std::mutex> guard(player->frameLock);
    EXPECT_EQ(player->frame.data(), made);
    ASSERT_GE(player->frameSerial, 1u);
    const int shown = moviewriter::FrameNumberOf(player->frame[pixels / 2]);
    EXPECT_GE(shown, 5);
    EXPECT_LT(shown, 5 + 25);
  }
  tev::VideoFrameIdle();
  std::lock_guard<std::mutex> guard(video.blockAheadLock);
  EXPECT_TRUE(video.blockAhead.empty()) << "made again after a movie";
}

TEST_F(VideoTest, AMovieEndsByItselfAndIsMovieFalls) {
  Write("film.mpg", Movie(32, 32, 6, false));
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  EXPECT_EQ(IsMovie(), 1);
  EXPECT_EQ(SkipMode(), 1);
  ASSERT_TRUE(WaitFor([] { return IsMovie() == 0; }, [&] { Frame(); }));
}

TEST_F(VideoTest, SkipKeysDependOnTheFlagsAndAltEnterNeverSkips) {
  Write("film.mpg", Movie(32, 32, 250, false));
  TevEffectEnable(0);
  struct Case {
    int32_t flags;
    uint32_t pushed, held;
    bool skips;
  };
  const Case cases[] = {
      {0, TEV_KEY_ESC, 0, true},
      {0, TEV_KEY_MOUSE_SECONDARY, 0, true},
      {0, TEV_KEY_SPACE, 0, false},
      {0, TEV_KEY_RETURN, 0, false},
      {0, TEV_KEY_MOUSE_PRIMARY, 0, false},
      {1, TEV_KEY_SPACE, 0, true},
      {1, TEV_KEY_RETURN, 0, true},
      {1, TEV_KEY_MOUSE_PRIMARY, 0, true},
      {1, TEV_KEY_CONTROL, 0, false},
      {1, TEV_KEY_RETURN, TEV_KEY_ALT, false},
      {0, TEV_KEY_ESC, TEV_KEY_ALT | TEV_KEY_RETURN, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(TevVideoPlay("film.mpg", c.flags), 1);
    Frame(c.pushed, c.held);
    EXPECT_EQ(IsMovie(), c.skips ? 0 : 1) << c.flags << " " << c.pushed << " " << c.held;
    EXPECT_EQ(SkipMode(), c.skips ? 3 : 1);
    tev::VideoGraphRelease(Player());
    tev::g_system->moviePlaying.store(0);
  }
}

TEST_F(VideoTest, ASkipWithTransitionsOnFadesOverOneSecondThenEnds) {
  Write("film.mpg", Movie(32, 32, 250, true));
  TevSoundSetVolume(10000, 3);
  TevSoundSetPrimaryVolume(10000);
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  tev::g_system->frameClock.store(5000);
  Frame(TEV_KEY_ESC);
  ASSERT_EQ(SkipMode(), 2);
  sys::AudioBuffer* buffer = Player()->playback->SoundBuffer();
  ASSERT_NE(buffer, nullptr);
  struct Case {
    uint32_t elapsed;
    int32_t c;
  };
  const Case cases[] = {{0, 100}, {1, 100}, {10, 99}, {255, 75}, {999, 1}};
  for (const Case& c : cases) {
    tev::g_system->frameClock.store(5000 + c.elapsed);
    Frame();
    EXPECT_EQ(IsMovie(), 1) << c.elapsed;
    EXPECT_EQ(sys::audioBufferVolume(buffer), tev::MovieVolumeToAttenuation(10000 * c.c / 100)) << c.elapsed;
  }
  tev::g_system->frameClock.store(6000);
  Frame();
  EXPECT_EQ(IsMovie(), 0);
}

TEST_F(VideoTest, ASkipEndsAtOnceWithTransitionsOffOrWithoutTheFadingPresenter) {
  Write("film.mpg", Movie(32, 32, 250, false));
  struct Case {
    int32_t effects;
    bool fadingPresenter;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{0, false}}) {
    TevEffectEnable(c.effects);
    tev::VideoSetFadingPresenter(c.fadingPresenter);
    ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
    Frame(TEV_KEY_ESC);
    EXPECT_EQ(SkipMode(), 3);
    EXPECT_EQ(IsMovie(), 0);
    // The abort was sent once: a later frame finds nothing more to do.
    Frame();
  }
}

TEST_F(VideoTest, AWindowChangeRebuildsTheMovieAtTheKeptPosition) {
  Write("film.mpg", Movie(32, 32, 100, false));
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  ASSERT_TRUE(WaitFor([&] { return Player()->currentPos >= 400 * 10000; }, [&] { Frame(); }));
  tev::VideoGraphRelease(Player());
  EXPECT_EQ(IsMovie(), 1);
  const int64_t kept = Player()->currentPos;
  EXPECT_GE(kept, 400 * 10000);
  ASSERT_EQ(tev::VideoRestoreGraph(Player()), 1);
  EXPECT_EQ(IsMovie(), 1);
  // The first picture after the rebuild is the kept one or a later one.
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> guard(Player()->frameLock);
    serial = Player()->frameSerial;
  }
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(Player()->frameLock);
    return Player()->frameSerial != serial;
  }));
  std::lock_guard<std::mutex> guard(Player()->frameLock);
  const int seen = moviewriter::FrameNumberOf(Player()->frame[Player()->frame.size() / 2]);
  EXPECT_GE(seen, int(kept / 10000 / 40) % 64);
}

// The rebuild after a window change shows first the picture that was kept,
// as a plain decode of the file has it at that time, though it lies inside a
// group of pictures with B pictures.
TEST_F(VideoTest, ARebuildShowsFirstThePictureItKept) {
  Write("film.mpg", moviewriter::EncodeMpeg1(GroupedMovie(60, 30, 1, 12)));
  const ReferenceMovie reference = DecodeReference((folder_ / "film.mpg").string(), Width, Height);
  FakeClock clock;
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  // Pictures come as the clock moves, until one at 1000 ms or later shows.
  ASSERT_TRUE(WaitFor([&] { return Player()->playback->PositionMs() >= 1000; }, [] { sys::clockAdvance(5); }));
  tev::VideoGraphRelease(Player());
  const int64_t kept = Player()->currentPos / 10000;
  // Times may differ by a rounding of a millisecond.
  const ReferencePicture* want = reference.At(kept - 1);
  ASSERT_NE(want, nullptr);
  ASSERT_NEAR(want->timeMs, kept, 1);
  ASSERT_EQ(tev::VideoRestoreGraph(Player()), 1);
  // With the clock standing still the rebuild's first picture stays.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(Player()->frameLock);
    return Player()->frameSerial != 0;
  }));
  EXPECT_EQ(Player()->playback->PositionMs(), kept);
  std::lock_guard<std::mutex> guard(Player()->frameLock);
  ASSERT_EQ(Player()->frame.size(), want->pixels.size());
  EXPECT_EQ(moviewriter::FrameNumberOf(Player()->frame[Player()->frame.size() / 2 + Width / 2]),
            moviewriter::FrameNumberOf(want->pixels[want->pixels.size() / 2 + Width / 2]));
  EXPECT_TRUE(std::equal(want->pixels.begin(), want->pixels.end(), Player()->frame.begin()));
}

// A rebuild whose seek to the kept position fails logs the seek's own error
// code and plays the movie from its start.
TEST_F(VideoTest, ARebuildThatCannotSeekLogsTheErrorAndPlaysFromTheStart) {
  Write("film.mpg", Movie(32, 32, 100, false));
  ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
  ASSERT_TRUE(WaitFor([&] { return Player()->currentPos >= 800 * 10000; }, [&] { Frame(); }));
  tev::VideoGraphRelease(Player());
  testing_support::DebugOutputCapture output;
  tev::MovieDecoderInjectSeekFailure(AVERROR(EIO));
  ASSERT_EQ(tev::VideoRestoreGraph(Player()), 1);
  EXPECT_NE(output.text().find("Error : SetPositions hr = fffffffb"), std::string::npos) << output.text();
  EXPECT_EQ(IsMovie(), 1);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(Player()->frameLock);
    return Player()->frameSerial != 0;
  }));
  std::lock_guard<std::mutex> guard(Player()->frameLock);
  EXPECT_LT(moviewriter::FrameNumberOf(Player()->frame[Player()->frame.size() / 2]), 20);
}

TEST_F(VideoTest, VolumeTypesAndTheirChangeBits) {
  struct Step {
    int32_t type;
    int32_t changed;
  };
  const Step steps[] = {{0, 0}, {3, 3}, {1, 2}, {6, 3}, {2, 0}, {-1, 1}};
  for (const Step& step : steps) EXPECT_EQ(TevSetVideoVolumeType(step.type), step.changed) << step.type;
  TevSoundSetVolume(6000, 3);
  TevSoundSetVolume(2500, 0);
  struct Case {
    int32_t type;
    int32_t volume;
  };
  const Case cases[] = {{0, 6000}, {1, 2500}, {2, 1500}, {3, 3500}};
  for (const Case& c : cases) {
    TevSetVideoVolumeType(c.type);
    EXPECT_EQ(tev::VideoVolume(), c.volume) << c.type;
  }
  TevSoundSetVolume(1000, 3);
  TevSetVideoVolumeType(3);
  EXPECT_EQ(tev::VideoVolume(), 0);
  TevSetVideoVolumeType(0);
}

// Starting a movie hides the cursor only when it is shown: one the game
// had hidden gets no second hide.
TEST_F(VideoTest, PlayHidesTheCursorOnlyWhenItIsShown) {
  Write("film.mpg", Movie(32, 32, 250, false));
  ASSERT_TRUE(engine_.StartWindow(32, 32));
  tev::g_system->mainWindow = engine_.window;
  const auto setCount = [](int32_t count) {
    while (sys::cursorDisplayCount() < count) sys::cursorShowCount(true);
    while (sys::cursorDisplayCount() > count) sys::cursorShowCount(false);
  };
  // The hide messages posted to the window since the last call.
  const auto hides = [&] {
    int count = 0;
    for (sys::Message message{}; sys::peekMessage(&message);)
      if (message.window == engine_.window && message.message == tev::EngineMsgShowCursor && message.wParam == 0)
        ++count;
    return count;
  };
  for (int32_t displayCount : {0, 2, -1, -3}) {
    setCount(displayCount);
    hides();
    ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
    EXPECT_EQ(hides(), displayCount >= 0 ? 1 : 0) << displayCount;
    tev::VideoGraphRelease(Player());
    tev::g_system->moviePlaying.store(0);
  }
  setCount(0);
  hides();
  tev::g_system->mainWindow = nullptr;
}

// The device check after a movie starts: the software renderer's window
// handles it at once; under the GPU renderer it goes to the drawing thread
// (here the test's own), whose change bracket lends the GL context to the
// window for it; the window alone could not have the context.
TEST_F(VideoTest, TheDeviceCheckAfterAStartGoesThroughTheDrawingThreadUnderTheGpuRenderer) {
  Write("film.mpg", Movie(32, 32, 250, false));
  ASSERT_TRUE(engine_.StartWindow(32, 32));
  tev::g_system->mainWindow = engine_.window;
  testing_support::StubGpuDevice gpu;
  for (const bool underGpu : {false, true}) {
    SCOPED_TRACE(underGpu ? "GPU renderer" : "software renderer");
    tev::g_system->direct3dRenderer = underGpu ? &gpu : nullptr;
    ASSERT_EQ(TevVideoPlay("film.mpg", 0), 1);
    int windowRestores = 0, threadRequests = 0;
    for (sys::Message message{}; sys::peekMessage(&message);) {
      if (message.window == engine_.window && message.message == tev::EngineMsgDeviceRestore) {
        EXPECT_EQ(message.lParam, 6);
        ++windowRestores;
      }
      if (!message.window && message.message == tev::EngineMsgDeviceLost) {
        EXPECT_EQ(message.lParam, 6);
        ++threadRequests;
      }
    }
    EXPECT_EQ(windowRestores, underGpu ? 0 : 1);
    EXPECT_EQ(threadRequests, underGpu ? 1 : 0);
    tev::VideoGraphRelease(Player());
    tev::g_system->moviePlaying.store(0);
  }
  tev::g_system->direct3dRenderer = nullptr;
  tev::g_system->mainWindow = nullptr;
}

TEST_F(VideoTest, SaveAndRestoreStateCarryTheSkipWords) {
  tev::VideoSkipState& skip = tev::g_system->video.skip;
  skip.skipMode.store(2);
  skip.fadeStart.store(1234);
  skip.fadeTime.store(1000);
  TevVideoSaveState();
  skip.skipMode.store(1);
  skip.fadeStart.store(0);
  skip.fadeTime.store(7);
  TevVideoRestoreState();
  EXPECT_EQ(skip.skipMode.load(), 2);
  EXPECT_EQ(skip.fadeStart.load(), 1234u);
  EXPECT_EQ(skip.fadeTime.load(), 1000u);
}

// The bytes this process has read so far (its "rchar").
uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A skip of the full-window movie and a stop of a movie sprite are heard
// while the decode thread reads: with the reads unbounded (as every read once
// was), a movie followed by almost 4 GiB of zeros is read on past its last
// picture, and the skip or the stop ends that read at once rather than after
// the rest of the file (half a minute's work).
TEST_F(VideoTest, ASkipOrAStopIsHeardWhileTheReaderReadsPastTheMovie) {
  Bytes movie = Movie(32, 32, 25, false);
  const uint64_t size = UINT32_MAX;
  Write("long.mpg", movie);
  std::filesystem::resize_file(folder_ / "long.mpg", size);
  struct Unbounded {
    Unbounded() { tev::MovieDecoderSetStepReadBytes(UINT64_MAX); }
    ~Unbounded() { tev::MovieDecoderSetStepReadBytes(0); }
  } unbounded;
  TevEffectEnable(0);
  // Past the movie's bytes and its open's look at the end of the file.
  const uint64_t readingZeros = 64 << 20;

  uint64_t before = BytesReadSoFar();
  ASSERT_EQ(TevVideoPlay("long.mpg", 0), 1);
  EXPECT_TRUE(WaitFor([&] { return BytesReadSoFar() - before > readingZeros; }, [&] { Frame(); }));
  Frame(TEV_KEY_ESC);
  EXPECT_EQ(IsMovie(), 0);
  EXPECT_LT(BytesReadSoFar() - before, size / 4) << "the skip waited for the read";

  before = BytesReadSoFar();
  SpriteRecord* sprite = Load("long.mpg");
  ASSERT_NE(sprite, nullptr);
  ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  EXPECT_TRUE(WaitFor([&] { return BytesReadSoFar() - before > readingZeros; }));
  EXPECT_EQ(TevMSpriteStop(sprite), 1);
  EXPECT_EQ(TevMSpriteGetState(sprite), 2);
  EXPECT_LT(BytesReadSoFar() - before, size / 4) << "the stop waited for the read";
}

// A game whose folders hold a movie, plainly or in a folder's archive, has
// the movie libraries loaded ahead; one without is told so and loads nothing.
TEST_F(VideoTest, PreloadLooksForMoviesInTheFoldersAndTheirArchives) {
  struct Case {
    const char* what;
    std::vector<std::string> plain;     // files in the search folder
    std::vector<std::string> archived;  // files in the folder's archive (none: no archive)
    int32_t found;
  };
  const Case cases[] = {
      {"a plain movie", {"bg.png", "OPENING.mpg"}, {}, 1},
      {"a Windows Media movie in any case", {"opening.WMV"}, {}, 1},
      {"an archived movie", {}, {"BG.PNG", "OPENING.MPG"}, 1},
      {"no movie", {"bg.png", "notes.mpg.txt"}, {"BG.PNG", "MPG", "SOUND.OGG"}, 0},
      {"nothing at all", {}, {}, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::filesystem::path folder = folder_ / ("game" + std::to_string(index++));
    std::filesystem::create_directories(folder);
    for (const std::string& name : c.plain) std::ofstream(folder / name) << "x";
    if (!c.archived.empty()) {
      std::vector<tevpack::PackFile> files;
      for (const std::string& name : c.archived) files.push_back({name, "x"});
      std::string archive, error;
      ASSERT_TRUE(tevpack::BuildPackArchive(files, &archive, &error)) << error;
      std::ofstream(folder.string() + ".pac", std::ios::binary) << archive;
    }
    // Only the folder given is searched (beside the program's own folder).
    TevSystemPathClear();
    ASSERT_EQ(TevSystemPathSet(folder.string().c_str()), 1);
    EXPECT_EQ(TevVideoPreload(), c.found) << c.what;
  }
  EXPECT_TRUE(tev::FfmpegLoadBegun());
  // Every asker waits for the one load and gets its functions.
  std::vector<const tev::FfmpegFunctions*> got(4, nullptr);
  std::vector<std::thread> askers;
  for (auto& functions : got) askers.emplace_back([&functions] { functions = tev::Ffmpeg(); });
  for (std::thread& asker : askers) asker.join();
  ASSERT_NE(got[0], nullptr);
  for (const tev::FfmpegFunctions* functions : got) EXPECT_EQ(functions, got[0]);
}

}  // namespace
}  // namespace movie_testing
