// Movie sprites: opening through the file layer and archives, the picture
// copy, looping and ending, the loop points and the volume rules.
#include <algorithm>
#include <cmath>

#include "media/video/movie_decoder.h"
#include "movie_fixture.h"
#include "pack_writer.h"
#include "reference_decode.h"
#include "sys/file.h"

namespace movie_testing {
namespace {

using MovieSpriteTest = MovieTest;

// The sprite comes back hidden with state 0 and takes the movie's own size; only TevSpriteViewCtrl
// and play bring it to state 1. Ten frames at 25 a second last 400 ms.
TEST_F(MovieSpriteTest, LoadsHiddenWithTheMovieSizeAndPlaysEveryFrameInOrder) {
  Write("clip.mpg", Movie(64, 48, 10, false));
  SpriteRecord* sprite = Load("clip.mpg");
  ASSERT_NE(sprite, nullptr);
  SpriteInfo info{};
  TevSpriteGetInfo(sprite, &info);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 48);
  EXPECT_EQ(sprite->visible, 0);
  EXPECT_EQ(TevMSpriteGetState(sprite), 0u);
  TevSpriteViewCtrl(sprite, 1);
  ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  EXPECT_EQ(TevMSpriteGetState(sprite), 1u);
  // Frames seen are never out of order; the movie ends in state 6 on its last.
  int last = -1;
  // Each try draws first, so the picture is copied before it is read. The centre (32, 24) of the
  // 64 by 48 movie is read. FrameAt gives -1 while the sprite has no pixels, and such reads are
  // skipped so they cannot count as a step backwards.
  ASSERT_TRUE(WaitFor([&] { return TevMSpriteGetState(sprite) == 6u; },
                      [&] {
                        Draw(sprite);
                        const int seen = FrameAt(sprite, 32, 24);
                        if (seen >= 0) {
                          EXPECT_GE(seen, last);
                          last = seen;
                        }
                      }));
  // The ended sprite keeps its last picture: frame 9, as frames are numbered from 0.
  EXPECT_EQ(FrameAt(sprite, 32, 24), 9);
}

TEST_F(MovieSpriteTest, ALoopingMovieRestartsAtItsLoopStartAndStaysPlaying) {
  Write("loop.mpg", Movie(32, 32, 20, false));
  SpriteRecord* sprite = Load("loop.mpg");
  ASSERT_NE(sprite, nullptr);
  TevSpriteViewCtrl(sprite, 1);
  // Frame 12 begins at 480 ms.
  ASSERT_EQ(TevMSpriteSetLoopPoint(sprite, 480, 0), 1);
  // Play with 1 loops, so the state should never reach 6. Every draw checks that it stays 1.
  ASSERT_EQ(TevMSpritePlay(sprite, 1), 1);
  int last = -1;
  int restarts = 0;
  ASSERT_TRUE(WaitFor([&] { return restarts >= 2; },
                      [&] {
                        Draw(sprite);
                        EXPECT_EQ(TevMSpriteGetState(sprite), 1u);
                        const int seen = FrameAt(sprite, 16, 16);
                        if (seen < 0) return;
                        // A lower frame number than the last one seen marks a restart. Two
                        // restarts are waited for, so a second pass must also start again at the
                        // loop start.
                        if (seen < last) {
                          // Back to the loop start, never to the beginning.
                          EXPECT_GE(seen, 12);
                          ++restarts;
                        }
                        last = seen;
                      }));
}

// A loop restart shows first the picture at the loop start, as a plain
// decode of the file from its first byte has it, wherever the key picture it
// is decoded from lies: in MPEG-1 and MPEG-2 program streams with B pictures
// and open groups of pictures (at 23.976, 30 and 60 pictures a second), in an
// elementary stream and in ASF, each loop start inside a group.
struct LoopCase {
  const char* name;
  moviewriter::MovieSpec spec;
  int frame;  // the picture at the loop start, 1000 ms
};

// The rate of each movie is framesPerSecond / rateDivisor; 24000 / 1001 is the 23.976 case. With
// groups of 12 or 18, the pictures at 1000 ms (30 of 24..35, 60 of 54..71) lie inside a group and
// not on its key picture.
std::vector<LoopCase> LoopCases() {
  std::vector<LoopCase> cases;
  moviewriter::MovieSpec spec = GroupedMovie(72, 24000, 1001, 12);
  spec.mpeg2 = true;
  cases.push_back({"mpeg2_film.mpg", spec, 24});
  cases.push_back({"mpeg1_b_pictures.mpg", GroupedMovie(60, 30, 1, 12), 30});
  spec = GroupedMovie(100, 60, 1, 18);
  spec.mpeg2 = true;
  cases.push_back({"mpeg2_60.mpg", spec, 60});
  // An elementary stream carries no times: a plain decode counts them from
  // the decoding order, which puts every picture after the first one picture
  // late (picture 29 at 1000 ms).
  spec = GroupedMovie(50, 30, 1, 12);
  spec.elementaryStream = true;
  cases.push_back({"elementary.mpg", spec, 29});
  spec = GroupedMovie(50, 30, 1, 12);
  spec.windowsMedia = true;
  cases.push_back({"windows_media.wmv", spec, 30});
  return cases;
}

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class LoopStartTest : public MovieTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopStartTest, TheRestartShowsThePictureAtTheLoopStart) {
  const LoopCase& c = GetParam();
  Write(c.name, moviewriter::EncodeMpeg1(c.spec));
  const ReferenceMovie reference = DecodeReference((folder_ / c.name).string());
  const ReferencePicture* want = reference.At(1000);
  ASSERT_NE(want, nullptr);
  // Frame numbers are compared modulo 64, here and in every check below. This check holds the
  // case's expected frame to what the plain decode has at 1000 ms, before the sprite is judged by
  // it.
  ASSERT_EQ(moviewriter::FrameNumberOf(want->pixels[want->pixels.size() / 2]), c.frame % 64);
  const int centreX = c.spec.width / 2;
  const int centreY = c.spec.height / 2;

  // The clock is installed before the load. These movies have no sound, so their pictures advance
  // only when the test calls clockAdvance.
  FakeClock clock;
  SpriteRecord* sprite = Load(c.name);
  ASSERT_NE(sprite, nullptr);
  TevSpriteViewCtrl(sprite, 1);
  ASSERT_EQ(TevMSpriteSetLoopPoint(sprite, 1000, 0), 1);
  ASSERT_EQ(TevMSpritePlay(sprite, 1), 1);
  tev::MoviePlayback& playback = *RecordOf(sprite)->playback;
  // The first play runs to its end as the clock moves; no draw takes its end.
  ASSERT_TRUE(WaitFor([&] { return !playback.Playing(); }, [] { sys::clockAdvance(20); }));
  const int last = FrameAt(sprite, centreX, centreY);
  // If the last picture already matched the loop start, the wait below could not see the restart.
  ASSERT_NE(last, c.frame % 64);
  // A draw restarts it; with the clock standing still its first picture
  // stays.
  ASSERT_TRUE(WaitFor([&] {
    Draw(sprite);
    return FrameAt(sprite, centreX, centreY) != last;
  }));
  // Times may differ by a rounding of a millisecond.
  EXPECT_NEAR(playback.PositionMs(), want->timeMs, 1);
  // The frame lock is held while the whole picture is compared. The sprite's pitch comes from
  // SpriteLockPixels, while the reference rows are spec.width pixels apart.
  tev::MovieRecord* record = RecordOf(sprite);
  std::lock_guard<std::mutex> guard(record->frameLock);
  int32_t pitch = 0;
  uint32_t* pixels = tev::SpriteLockPixels(sprite, &pitch, nullptr);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(moviewriter::FrameNumberOf(pixels[size_t(centreY) * pitch + centreX]), c.frame % 64);
  int differing = 0;
  for (int y = 0; y < c.spec.height; ++y)
    for (int x = 0; x < c.spec.width; ++x)
      if (pixels[size_t(y) * pitch + x] != want->pixels[size_t(y) * c.spec.width + x]) ++differing;
  tev::SpriteUnlockPixels(sprite);
  // Every pixel must equal the plain decode, not only the centre one.
  EXPECT_EQ(differing, 0);
}

// Each test is named by its file name without the extension.
INSTANTIATE_TEST_SUITE_P(Containers, LoopStartTest, ::testing::ValuesIn(LoopCases()),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                           std::string name = info.param.name;
                           return name.substr(0, name.find('.'));
                         });

// After a load, loopEnd holds the movie's length: 10 frames at 25 a second, about 400 ms. The
// cases run in order on one sprite, so the third keeps the end of 200 that the second one set.
TEST_F(MovieSpriteTest, LoopPointsWithEndZeroChangeOnlyTheStart) {
  Write("clip.mpg", Movie(32, 32, 10, false));
  SpriteRecord* sprite = Load("clip.mpg");
  ASSERT_NE(sprite, nullptr);
  tev::MovieRecord* record = RecordOf(sprite);
  const int32_t length = record->loopEnd;
  EXPECT_GE(length, 360);
  EXPECT_LE(length, 440);
  struct Case {
    int32_t start, end;
    int32_t wantStart, wantEnd;
  };
  const Case cases[] = {{100, 0, 100, length}, {40, 200, 40, 200}, {80, 0, 80, 200}};
  for (const Case& c : cases) {
    EXPECT_EQ(TevMSpriteSetLoopPoint(sprite, c.start, c.end), 1);
    EXPECT_EQ(record->loopStart, c.wantStart);
    EXPECT_EQ(record->loopEnd, c.wantEnd);
  }
}

// Rows are indexed by the pitch the lock returns. A copy that stepped rows by a wrong width would
// drift the bar sideways row by row, and column 31 would leave it.
TEST_F(MovieSpriteTest, AMovieWidthNotAMultipleOfFourIsCopiedWithoutShear) {
  moviewriter::MovieSpec spec;
  spec.width = 66;
  spec.height = 48;
  spec.frames = 4;
  spec.tone = false;
  // A white bar over columns 24..39 of every row.
  spec.painter = [](int frame, uint32_t* pixels, int width, int height) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[y * width + x] = (x >= 24 && x < 40) ? 0xFFF0F0F0u : moviewriter::FrameColour(frame);
  };
  Write("wide.mpg", moviewriter::EncodeMpeg1(spec));
  SpriteRecord* sprite = Load("wide.mpg");
  ASSERT_NE(sprite, nullptr);
  TevSpriteViewCtrl(sprite, 1);
  ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  ASSERT_TRUE(WaitFor([&] { return TevMSpriteGetState(sprite) == 6u; }, [&] { Draw(sprite); }));
  tev::MovieRecord* record = RecordOf(sprite);
  std::lock_guard<std::mutex> guard(record->frameLock);
  int32_t pitch = 0;
  uint32_t* pixels = tev::SpriteLockPixels(sprite, &pitch, nullptr);
  ASSERT_NE(pixels, nullptr);
  for (int y = 0; y < 48; ++y) {
    const uint32_t bar = pixels[size_t(y) * pitch + 31];
    // The red byte of column 31, inside the bar, must stay near white, with room for coding loss.
    EXPECT_GE((bar >> 16) & 0xFF, 0xD0u) << "row " << y;
    // Columns 8 and 56 lie on either side of the bar and show frame 3, the last of 4. The alpha
    // byte must be opaque.
    EXPECT_EQ(moviewriter::FrameNumberOf(pixels[size_t(y) * pitch + 8]), 3) << "row " << y;
    EXPECT_EQ(moviewriter::FrameNumberOf(pixels[size_t(y) * pitch + 56]), 3) << "row " << y;
    EXPECT_EQ(pixels[size_t(y) * pitch + 8] >> 24, 0xFFu);
  }
  tev::SpriteUnlockPixels(sprite);
}

// The movie is only reachable inside the archive beside the folder, as an entry after another one.
TEST_F(MovieSpriteTest, AnArchivedMoviePlaysAndItsHeaderOnlySpriteHasItsSize) {
  const Bytes movie = Movie(48, 32, 6, true);
  std::string archive;
  std::string error;
  ASSERT_TRUE(tevpack::BuildPackArchive({{"other.txt", std::string(300, 'x')},
                                         {"inside.mpg", std::string(movie.begin(), movie.end())}},
                                        &archive, &error))
      << error;
  // The folder's archive lies beside it.
  const std::string archivePath = folder_.string() + ".pac";
  std::ofstream(archivePath, std::ios::binary).write(archive.data(), std::streamsize(archive.size()));
  // The archive is deleted when the scope ends, even if an ASSERT returns early.
  struct Remove {
    std::string path;
    ~Remove() { std::filesystem::remove(path); }
  } remove{archivePath};
  // Given a name, the info sprite takes the movie's 48 by 32 size over the 1 by 1 passed. With no
  // name, as below, it takes the size passed. Neither sprite is in sprites_, so each one is freed
  // here.
  SpriteRecord* info = TevMSpriteInfoCreate("inside.mpg", 1, 1, 0);
  ASSERT_NE(info, nullptr);
  SpriteInfo values{};
  TevSpriteGetInfo(info, &values);
  EXPECT_EQ(values.width, 48);
  EXPECT_EQ(values.height, 32);
  TevMemoryFree(info);
  SpriteRecord* sized = TevMSpriteInfoCreate(nullptr, 20, 10, 0);
  ASSERT_NE(sized, nullptr);
  TevSpriteGetInfo(sized, &values);
  EXPECT_EQ(values.width, 20);
  EXPECT_EQ(values.height, 10);
  TevMemoryFree(sized);

  SpriteRecord* sprite = Load("inside.mpg");
  ASSERT_NE(sprite, nullptr);
  TevSpriteViewCtrl(sprite, 1);
  ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  // Sound moves the clock: the device mixes while the test waits.
  ASSERT_TRUE(WaitFor([&] { return TevMSpriteGetState(sprite) == 6u; },
                      [&] {
                        Mix(441);
                        Draw(sprite);
                      }));
  // Frame 5, the last of 6, is read at the centre.
  EXPECT_EQ(FrameAt(sprite, 24, 16), 5);
}

// The bad names are: an empty name, a missing file, 5000 equal bytes, an empty file and a movie
// cut after 40 bytes. Both the load and the info create must refuse each one.
TEST_F(MovieSpriteTest, NamesThatAreNoMovieFailAndLeaveNothingBehind) {
  Write("noise.mpg", Bytes(5000, 0x47));
  Write("empty.mpg", Bytes());
  const Bytes movie = Movie(32, 32, 4, false);
  Write("cut.mpg", Bytes(movie.begin(), movie.begin() + 40));
  const char* names[] = {"", "missing.mpg", "noise.mpg", "empty.mpg", "cut.mpg"};
  for (const char* name : names) {
    EXPECT_EQ(TevMSpriteLoad(engine_.render, name, 0), nullptr) << name;
    EXPECT_EQ(TevMSpriteInfoCreate(name, 5, 5, 0), nullptr) << name;
  }
  EXPECT_EQ(TevMSpriteLoad(nullptr, "cut.mpg", 0), nullptr);
}

// The file is 777 filler bytes, then the movie, then 4096 bytes with every fourth byte set. The
// decoder is given just the movie's range.
TEST_F(MovieSpriteTest, ReadsStayInsideTheEntryItWasOpenedOn) {
  // The movie lies between bytes that would confuse the demuxer.
  const Bytes movie = Movie(32, 32, 8, false);
  Bytes file(777 + movie.size() + 4096, 0x00);
  std::fill_n(file.begin(), 777, uint8_t{0xB3});
  std::copy(movie.begin(), movie.end(), file.begin() + 777);
  const size_t tail = 777 + movie.size();
  for (size_t i = tail; i < file.size(); i += 4) file[i] = 0x01;
  Write("wrapped.bin", file);
  const sys::FileHandle handle = sys::fileOpen((folder_ / "wrapped.bin").string(), sys::GenericRead,
                                               sys::FileShareRead, sys::OpenExisting, 0);
  ASSERT_NE(handle, sys::InvalidFile);
  auto decoder = tev::MovieDecoder::OpenRange({handle, 777, movie.size()}, "wrapped");
  ASSERT_NE(decoder, nullptr);
  std::vector<int> numbers;
  std::vector<uint32_t> pixels(32 * 32);
  // Step is called until End, and any Error fails the test. Every queued picture is converted into
  // the 32-pixel-pitch buffer, read at its centre and popped, so the list holds each picture once,
  // in decode output order.
  for (tev::MovieDecodeResult result; (result = decoder->Step()) != tev::MovieDecodeResult::End;) {
    ASSERT_NE(result, tev::MovieDecodeResult::Error);
    while (decoder->QueuedVideo()) {
      ASSERT_TRUE(decoder->ConvertVideo(pixels.data(), 32));
      numbers.push_back(moviewriter::FrameNumberOf(pixels[16 * 32 + 16]));
      decoder->PopVideo();
    }
  }
  // Exactly 8 pictures, and none decoded from the bytes after the range.
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// At 25 a second each frame lasts 40 ms, so Seek(frame * 40) asks for that frame's start.
TEST_F(MovieSpriteTest, ASeekLandsExactlyOnTheFrameOfItsTime) {
  Write("seek.mpg", Movie(32, 32, 30, false));
  auto decoder = tev::MovieDecoder::OpenFileLayer("seek.mpg");
  ASSERT_NE(decoder, nullptr);
  std::vector<uint32_t> pixels(32 * 32);
  // Key frames every 6 frames: 7, 13 and 20 lie after one, 0 and 24 on one.
  for (int frame : {13, 7, 24, 0, 20}) {
    ASSERT_TRUE(decoder->Seek(frame * 40));
    tev::MovieDecodeResult result;
    // Steps run until one gives anything but Nothing. The picture queued then must carry exactly
    // the requested time and colour.
    while ((result = decoder->Step()) == tev::MovieDecodeResult::Nothing) {
    }
    ASSERT_EQ(decoder->QueuedVideo() > 0, true) << frame;
    EXPECT_EQ(decoder->VideoTimeMs(), frame * 40);
    ASSERT_TRUE(decoder->ConvertVideo(pixels.data(), 32));
    EXPECT_EQ(moviewriter::FrameNumberOf(pixels[0]), frame);
  }
}

TEST_F(MovieSpriteTest, VolumeExportsFollowTheirFormulasAndGiveZeroWithoutSound) {
  Write("silent.mpg", Movie(32, 32, 4, false));
  Write("tone.mpg", Movie(32, 32, 25, true));
  SpriteRecord* silent = Load("silent.mpg");
  SpriteRecord* tone = Load("tone.mpg");
  ASSERT_NE(silent, nullptr);
  ASSERT_NE(tone, nullptr);
  // A movie without sound refuses both setters with 0.
  EXPECT_EQ(TevMSpriteSetVolume(silent, 100), 0);
  EXPECT_EQ(TevMSpriteSetVolumeEx(silent, 100), 0);
  sys::AudioBuffer* buffer = RecordOf(tone)->playback->SoundBuffer();
  ASSERT_NE(buffer, nullptr);
  struct Case {
    int32_t volume, typeVolume, master;
    bool ex;
    int32_t want;  // the volume the attenuation is made from
  };
  // Plain: volume * typeVolume / 100 * master / 10000, with integer steps in that order; 33, 7777,
  // 9999 gives 2566, then 2565. Ex: volume * master * 100 / 10000, with the type volume left out;
  // 50 and 5000 give 2500, and a type volume of 0 still gives 10000.
  const Case cases[] = {
      {100, 10000, 10000, false, 10000}, {50, 10000, 10000, false, 5000}, {50, 8000, 5000, false, 2000},
      {33, 7777, 9999, false, 33 * 7777 / 100 * 9999 / 10000},           {0, 10000, 10000, false, 0},
      {50, 1000, 5000, true, 50 * 5000 * 100 / 10000},                   {100, 0, 10000, true, 10000},
  };
  for (const Case& c : cases) {
    TevSoundSetVolume(c.typeVolume, 4);
    TevSoundSetPrimaryVolume(c.master);
    EXPECT_EQ(c.ex ? TevMSpriteSetVolumeEx(tone, c.volume) : TevMSpriteSetVolume(tone, c.volume), 1);
    // The attenuation is in hundredths of a dB, 2000 * log10(want / 10000), truncated toward zero;
    // 5000 gives -602 and 2000 gives -1397. A want of 0 maps to -10000.
    const int32_t want = c.want == 0 ? -10000 : int32_t(2000.0 * std::log10(c.want / 10000.0));
    EXPECT_EQ(sys::audioBufferVolume(buffer), want) << c.volume << " " << c.typeVolume << " " << c.master;
  }
}

TEST_F(MovieSpriteTest, TheToneSoundsAtTheVolumeItWasGiven) {
  Write("tone.mpg", Movie(32, 32, 50, true));
  SpriteRecord* sprite = Load("tone.mpg");
  ASSERT_NE(sprite, nullptr);
  TevSoundSetVolume(10000, 4);
  TevSoundSetPrimaryVolume(10000);
  // With the type and master volumes at 10000, Ex with 50 gives 5000, so the attenuation is -602.
  ASSERT_EQ(TevMSpriteSetVolumeEx(sprite, 50), 1);  // -602 hundredths of a dB
  ASSERT_EQ(TevMSpritePlay(sprite, 0), 1);
  // Mixes in 100 ms steps, each once the decode thread has seen the last
  // mix and written ahead of it.
  tev::MoviePlayback& playback = *RecordOf(sprite)->playback;
  std::vector<int16_t> mixed;
  // Six steps of 4410 frames give 600 ms of sound. Before each step the decode thread must be 6615
  // frames, a step and a half, ahead.
  for (uint64_t step = 0; step < 6; ++step) {
    ASSERT_TRUE(WaitFor([&] {
      return playback.SoundFramesPlayed() >= step * 4410 && playback.SoundFramesAhead() >= 6615;
    })) << playback.SoundFramesAhead() << " step " << step;
    std::vector<int16_t> part = Mix(4410);
    mixed.insert(mixed.end(), part.begin(), part.end());
  }
  int peak = 0;
  // The peak is taken from left samples only (every second value), starting at sample 35280, 400
  // ms in, clear of the start.
  for (size_t i = 2 * 44100 * 4 / 10; i < mixed.size(); i += 2) peak = std::max(peak, std::abs(int(mixed[i])));
  // The expected peak is 0.5 * 32767 * 10^(-0.301), about 8200, with 8% allowed.
  const double expected = 0.5 * 32767.0 * std::pow(10.0, -602 / 2000.0);
  EXPECT_NEAR(peak, expected, expected * 0.08);
}

TEST_F(MovieSpriteTest, StoppedAndReleasedWhilePlaying) {
  Write("clip.mpg", Movie(32, 32, 50, false));
  // The sprite is loaded directly, not through Load, because the test releases it itself. TearDown
  // must not release it a second time.
  SpriteRecord* sprite = TevMSpriteLoad(engine_.render, "clip.mpg", 0);
  ASSERT_NE(sprite, nullptr);
  TevSpriteViewCtrl(sprite, 1);
  ASSERT_EQ(TevMSpritePlay(sprite, 1), 1);
  ASSERT_TRUE(WaitFor([&] { return FrameAt(sprite, 4, 4) >= 1; }, [&] { Draw(sprite); }));
  EXPECT_EQ(TevMSpriteStop(sprite), 1);
  // A stopped sprite reports state 2, and play, lock, unlock and pause still succeed afterwards.
  EXPECT_EQ(TevMSpriteGetState(sprite), 2u);
  EXPECT_EQ(TevMSpritePlay(sprite, 1), 1);
  EXPECT_EQ(TevMSpriteLock(sprite), 1);
  EXPECT_EQ(TevMSpriteUnlock(sprite), 1);
  EXPECT_EQ(TevMSpritePause(sprite), 1);
  EXPECT_EQ(TevMSpriteIsLoop(sprite), 0u);
  EXPECT_EQ(TevSpriteRelease(engine_.render, sprite), 1);
  // Calls with a null sprite give 0 or null.
  EXPECT_EQ(TevMSpritePlay(nullptr, 0), 0);
  EXPECT_EQ(TevMSpriteCheck(nullptr), nullptr);
}

}  // namespace
}  // namespace movie_testing
