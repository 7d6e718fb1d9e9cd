// Opening a movie: the short look at its first moments gives the same movie,
// picture for picture and sound block for sound block, as the wide look (the
// reference), reads little before the first picture, and looks further when
// a system stream's header names a stream the short look did not meet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/video/movie_decoder.h"
#include "movie_fixture.h"
#include "support/files.h"
#include "sys/file.h"

namespace movie_testing {
namespace {

namespace fs = std::filesystem;

struct Picture {
  int64_t timeMs, endMs;
  std::vector<uint32_t> pixels;
};
struct Sound {
  int64_t timeMs;
  std::vector<int16_t> samples;
};
struct Decoded {
  bool opened = false;
  int32_t width = 0, height = 0;
  bool audio = false;
  int64_t durationMs = 0;
  uint64_t bytesBeforeFirstPicture = 0;
  std::vector<Picture> pictures;
  std::vector<Sound> sounds;
};

class MovieDecoderTest : public ::testing::Test {
 protected:
  void TearDown() override { tev::MovieDecoderUseWideLook(false); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
  }

  // Decodes the whole movie as its playback does: open, a seek to the start,
  // then every step to the end.
  static Decoded Decode(const std::string& path, bool wideLook) {
    tev::MovieDecoderUseWideLook(wideLook);
    Decoded out;
    const sys::FileHandle file = sys::fileOpen(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
    const int64_t size = sys::fileSize(file);
    auto decoder = tev::MovieDecoder::OpenRange({file, 0, static_cast<uint64_t>(size)}, path.c_str());
    tev::MovieDecoderUseWideLook(false);
    if (!decoder || !decoder->Seek(0)) return out;
    out.opened = true;
    out.width = decoder->Width();
    out.height = decoder->Height();
    out.audio = decoder->HasAudio();
    out.durationMs = decoder->DurationMs();
    for (int step = 0; step < 1000000; ++step) {
      const tev::MovieDecodeResult result = decoder->Step();
      if (result == tev::MovieDecodeResult::Video) {
        if (out.pictures.empty()) out.bytesBeforeFirstPicture = decoder->BytesRead();
        Picture picture{decoder->VideoTimeMs(), decoder->VideoEndMs(), {}};
        picture.pixels.resize(size_t(out.width) * size_t(out.height));
        EXPECT_TRUE(decoder->ConvertVideo(picture.pixels.data(), out.width));
        decoder->PopVideo();
        out.pictures.push_back(std::move(picture));
      } else if (result == tev::MovieDecodeResult::Audio) {
        out.sounds.push_back({decoder->AudioTimeMs(), decoder->AudioSamples()});
      } else if (result != tev::MovieDecodeResult::Nothing) {
        EXPECT_EQ(result, tev::MovieDecodeResult::End) << path;
        break;
      }
    }
    return out;
  }

  // Both decodes of one movie, picture by picture and block by block; audio:
  // whether the movie has sound.
  static void ExpectSameMovie(const std::string& path, const std::string& what, bool audio) {
    const Decoded wide = Decode(path, true);
    const Decoded fast = Decode(path, false);
    ASSERT_TRUE(wide.opened) << what;
    ASSERT_TRUE(fast.opened) << what;
    EXPECT_EQ(wide.audio, audio) << what;
    EXPECT_EQ(fast.width, wide.width) << what;
    EXPECT_EQ(fast.height, wide.height) << what;
    EXPECT_EQ(fast.audio, wide.audio) << what;
    EXPECT_EQ(fast.durationMs, wide.durationMs) << what;
    ASSERT_EQ(fast.pictures.size(), wide.pictures.size()) << what;
    ASSERT_FALSE(wide.pictures.empty()) << what;
    for (size_t i = 0; i < wide.pictures.size(); ++i) {
      EXPECT_EQ(fast.pictures[i].timeMs, wide.pictures[i].timeMs) << what << " picture " << i;
      EXPECT_EQ(fast.pictures[i].endMs, wide.pictures[i].endMs) << what << " picture " << i;
      EXPECT_TRUE(fast.pictures[i].pixels == wide.pictures[i].pixels) << what << " picture " << i;
    }
    ASSERT_EQ(fast.sounds.size(), wide.sounds.size()) << what;
    for (size_t i = 0; i < wide.sounds.size(); ++i) {
      EXPECT_EQ(fast.sounds[i].timeMs, wide.sounds[i].timeMs) << what << " sound " << i;
      EXPECT_TRUE(fast.sounds[i].samples == wide.sounds[i].samples) << what << " sound " << i;
    }
  }

  testing_support::TempFolder folder_{"movie_decoder"};
};

// Every frame a different picture, which the encoder cannot squeeze: a
// movie of about 600 KiB a second.
Bytes NoisyMovie(int seconds, bool tone, bool windowsMedia = false) {
  moviewriter::MovieSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.frames = seconds * 25;
  spec.tone = tone;
  spec.windowsMedia = windowsMedia;
  spec.painter = [](int frame, uint32_t* pixels, int width, int height) {
    uint32_t state = 2463534242u + uint32_t(frame) * 2654435761u;
    for (int i = 0; i < width * height; ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      pixels[i] = 0xFF000000u | (state & 0xFFFFFFu);
    }
  };
  return moviewriter::EncodeMpeg1(spec);
}

// The packets of an MPEG-1 system stream: each pack header, system header
// and stream packet with its offset and start-code byte.
struct Packet {
  size_t offset, size;
  uint8_t code;
};
std::vector<Packet> SystemStreamPackets(const Bytes& movie) {
  std::vector<Packet> packets;
  size_t at = 0;
  while (at + 6 <= movie.size() && movie[at] == 0 && movie[at + 1] == 0 && movie[at + 2] == 1) {
    const uint8_t code = movie[at + 3];
    size_t size = 4;  // the end code
    if (code == 0xBA) size = 12;
    else if (code != 0xB9) size = 6 + (size_t(movie[at + 4]) << 8 | movie[at + 5]);
    packets.push_back({at, size, code});
    at += size;
  }
  return packets;
}

// The movie with the packets of the given kind before the offset made
// padding (which every reader passes over).
Bytes Padded(Bytes movie, size_t before, uint8_t firstCode, uint8_t lastCode) {
  for (const Packet& packet : SystemStreamPackets(movie))
    if (packet.offset < before && packet.code >= firstCode && packet.code <= lastCode) movie[packet.offset + 3] = 0xBE;
  return movie;
}

TEST_F(MovieDecoderTest, SystemStreamPacketsCoverTheWholeFile) {
  // What the cases below rely on to change a movie.
  const Bytes movie = Movie(32, 32, 10, true);
  const std::vector<Packet> packets = SystemStreamPackets(movie);
  ASSERT_GE(packets.size(), 4u);
  EXPECT_EQ(packets[0].code, 0xBA);
  EXPECT_EQ(packets[1].code, 0xBB);
  EXPECT_EQ(packets.back().offset + packets.back().size, movie.size());
}

TEST_F(MovieDecoderTest, TheShortLookDecodesEveryFrameAsTheWideLookDoes) {
  // Ten seconds: more than the wide look's 4 MiB. The late sound starts two
  // seconds in, inside the wide look and past the short one.
  const Bytes noisy = NoisyMovie(10, true);
  ASSERT_GT(noisy.size(), size_t{5} << 20);
  const Bytes withLateSound = Padded(noisy, noisy.size() / 5, 0xC0, 0xDF);
  struct Case {
    std::string what, path;
    bool audio;
  };
  const Case cases[] = {
      {"the demo's opening movie", std::string(TEV_BUILD_DIR) + "/demo/movie/OPENING.mpg", true},
      {"ten seconds of noise with a tone", Write("noisy.mpg", noisy), true},
      {"a silent movie", Write("silent.mpg", Movie(64, 48, 60, false)), false},
      {"a movie whose sound starts two seconds in", Write("late.mpg", withLateSound), true},
      {"Windows Media", Write("film.wmv", NoisyMovie(2, true, true)), true},
  };
  for (const Case& c : cases) ExpectSameMovie(c.path, c.what, c.audio);
}

TEST_F(MovieDecoderTest, TheShortLookReadsLittleBeforeTheFirstPicture) {
  const Bytes noisy = NoisyMovie(10, true);
  Bytes headerless = noisy;
  ASSERT_EQ(SystemStreamPackets(headerless)[1].code, 0xBB);
  headerless[SystemStreamPackets(headerless)[1].offset + 3] = 0xBE;
  struct Case {
    const char* what;
    Bytes movie;
    bool wideLook;
    bool little;
  };
  const Case cases[] = {
      {"short look", noisy, false, true},
      {"wide look", noisy, true, false},
      // Without its system header a system stream cannot tell that the
      // short look met every stream.
      {"no system header", headerless, false, false},
      {"sound two seconds in", Padded(noisy, noisy.size() / 5, 0xC0, 0xDF), false, false},
  };
  const std::string path = (folder_ / "movie.mpg").string();
  for (const Case& c : cases) {
    Write("movie.mpg", c.movie);
    const Decoded decoded = Decode(path, c.wideLook);
    ASSERT_TRUE(decoded.opened) << c.what;
    // The short look reads the first half second and the end the length is
    // measured from; the wide look at least the 4 MiB of its window.
    if (c.little)
      EXPECT_LT(decoded.bytesBeforeFirstPicture, uint64_t{1536} << 10) << c.what;
    else
      EXPECT_GE(decoded.bytesBeforeFirstPicture, uint64_t{4} << 20) << c.what;
  }
}

}  // namespace
}  // namespace movie_testing
