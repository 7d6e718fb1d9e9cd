// The sound file parsers on bytes in memory: the WAVE chunk walk, the stream
// file header, the loop-point clamp and the Ogg decoder's memory callbacks.
// The seed files of the sound fuzz targets are made here too: with
// TEV_FUZZ_SEED_DIR set the test writes them to <dir>/<target>/<seed> (the
// committed corpora under fuzz/corpus were made that way).
#include "media/sound/sound_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/sound/sound_fixture.h"

namespace {

using namespace sound_testing;

// The reader copies count bytes at offset out of bytes and fails when that range leaves the
// buffer. Testing offset first keeps bytes.size() - offset from wrapping below zero. The lambda
// holds bytes by reference, so the vector must outlive every call the parser makes through it.
tev::SoundFileReader ReaderOver(const Bytes& bytes) {
  return [&bytes](uint64_t offset, void* out, uint32_t count) {
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, count);
    return true;
  };
}

// Lays out a stream file: a 36-byte header with the entry count at 4 and the loop and end points,
// in units, at 24 and 28. Then come count zeroed 8-byte entries and 18 more bytes, the data size
// word, and pcmBytes of 0x11. With count 2 the size word sits at 70 and the data at 74.
Bytes StreamFile(uint32_t count, uint32_t loopUnits, uint32_t endUnits, uint32_t dataSize, size_t pcmBytes) {
  Bytes file(36, 0);
  sys::ByteWriter header(file.data(), file.size());
  header.putU32(4, count);
  header.putU32(24, loopUnits);
  header.putU32(28, endUnits);
  file.resize(36 + size_t(count) * 8 + 18, 0);
  PutU32(&file, dataSize);
  file.resize(file.size() + pcmBytes, 0x11);
  return file;
}

TEST(WaveParseTest, ChunksAreWalkedToTheFormatAndTheData) {
  struct Case {
    const char* name;
    Bytes file;
    tev::WaveError error;
    uint32_t offset, size;
    bool cut;
  };
  const Bytes pcm(40, 1);
  const Bytes odd(7, 2);
  // Offsets count a 12-byte RIFF header, then an 8-byte header per chunk. Plain: 12 + 8 + 16 (fmt)
  // + 8 = 44. The fact chunk adds 8 + 4 = 12, and the odd 7-byte LIST adds 8 + 8 with its pad
  // byte. An oversized data word is cut to the 40 bytes present and flagged. A size of 42 at
  // 4-byte stereo 16-bit frames is rounded down to 40.
  const Case cases[] = {
      {"plain", RiffWave({{"fmt ", FormatChunk(22050, 1, 16)}, {"data", pcm}}), tev::WaveError::None, 44, 40, false},
      {"fact and odd LIST", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"fact", {1, 0, 0, 0}}, {"LIST", odd}, {"data", pcm}}),
       tev::WaveError::None, 44 + 12 + 16, 40, false},
      {"size past the end", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"data", pcm}}, 0xFFFFFFF0u),
       tev::WaveError::None, 44, 40, true},
      {"size not whole frames", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"data", Bytes(42, 0)}}),
       tev::WaveError::None, 44, 40, false},
      {"not RIFF", Bytes(44, 0), tev::WaveError::NotWave, 0, 0, false},
      {"adpcm", RiffWave({{"fmt ", FormatChunk(44100, 2, 4, 2)}, {"data", pcm}}), tev::WaveError::NotPcm, 0, 0, false},
      {"24-bit", RiffWave({{"fmt ", FormatChunk(44100, 2, 24)}, {"data", pcm}}), tev::WaveError::NotPcm, 0, 0, false},
      {"six channels", RiffWave({{"fmt ", FormatChunk(44100, 6, 16)}, {"data", pcm}}), tev::WaveError::NotPcm, 0, 0, false},
      {"short fmt", RiffWave({{"fmt ", Bytes(8, 0)}, {"data", pcm}}), tev::WaveError::NoFormat, 0, 0, false},
      {"data before fmt", RiffWave({{"data", pcm}, {"fmt ", FormatChunk(44100, 2, 16)}}), tev::WaveError::NoFormat, 0, 0, false},
      {"no data", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"LIST", odd}}), tev::WaveError::NoData, 0, 0, false},
  };
  for (const Case& c : cases) {
    tev::WaveLayout layout;
    EXPECT_EQ(tev::ParseWave(ReaderOver(c.file), c.file.size(), &layout), c.error) << c.name;
    // A failed parse leaves nothing in layout to check.
    if (c.error != tev::WaveError::None) continue;
    EXPECT_EQ(layout.dataOffset, c.offset) << c.name;
    EXPECT_EQ(layout.dataSize, c.size) << c.name;
    EXPECT_EQ(layout.cut, c.cut) << c.name;
  }
  // A chunk whose size word points far beyond the file ends the walk.
  Bytes huge = RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"LIST", Bytes(4, 0)}, {"data", pcm}});
  // Byte 40 is the LIST size word: 12 (RIFF) + 8 + 16 (fmt) = 36 for its id, then 4 more.
  sys::ByteWriter(huge.data(), huge.size()).putU32(40, 0xFFFFFFF0u);
  tev::WaveLayout layout;
  EXPECT_EQ(tev::ParseWave(ReaderOver(huge), huge.size(), &layout), tev::WaveError::NoData);
}

TEST(StreamFileParseTest, LoopPointsComeFromTheHeaderInUnitsAndStayInsideTheFile) {
  struct Case {
    const char* name;
    Bytes file;
    bool parsed;
    uint32_t offset, loopPos, end;
  };
  // Two entries: the data starts at 36 + 16 + 18 + 4 = 74; unit = 800 / 2 = 400.
  const Case cases[] = {
      {"plain", StreamFile(2, 1, 3, 800, 2000), true, 74, 474, 1274},
      {"end beyond the file", StreamFile(2, 1, 100, 800, 2000), true, 74, 474, 2074},
      {"loop not before the end", StreamFile(2, 5, 3, 800, 2000), true, 74, 74, 1274},
      {"no entries", StreamFile(0, 1, 3, 800, 2000), false, 0, 0, 0},
      {"entries past the end",
       [] {
         // The header claims 0x7FFFFFFF entries, far more than the small file holds, so the parse
         // must refuse it rather than read past the end.
         Bytes file = StreamFile(2, 1, 3, 800, 16);
         sys::ByteWriter(file.data(), file.size()).putU32(4, 0x7FFFFFFF);
         return file;
       }(),
       false, 0, 0, 0},
      {"short header", Bytes(20, 0), false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    tev::StreamLayout layout;
    EXPECT_EQ(tev::ParseStreamFile(ReaderOver(c.file), c.file.size(), &layout), c.parsed) << c.name;
    if (!c.parsed) continue;
    EXPECT_EQ(layout.dataOffset, c.offset) << c.name;
    EXPECT_EQ(layout.loopPos, c.loopPos) << c.name;
    EXPECT_EQ(layout.end, c.end) << c.name;
  }
}

TEST(LoopPointTest, PointsOutsideTheSoundAreClampedToWholeFrames) {
  struct Case {
    uint32_t start, loopPos, end;
    uint32_t wantStart, wantLoop, wantEnd;
  };
  // Data from 100 to 500, frames of 4 bytes.
  const Case cases[] = {
      {100, 100, 500, 100, 100, 500}, {200, 300, 400, 200, 300, 400}, {0, 0, 0, 100, 100, 500},
      {100, 600, 700, 100, 100, 500}, {450, 460, 420, 100, 100, 420}, {102, 303, 499, 100, 300, 496},
      {100, 500, 500, 100, 100, 500},
  };
  for (const Case& c : cases) {
    uint32_t start = c.start, loopPos = c.loopPos, end = c.end;
    tev::ClampLoopPoints(100, 500, 4, &start, &loopPos, &end);
    EXPECT_EQ(start, c.wantStart) << c.start << " " << c.loopPos << " " << c.end;
    EXPECT_EQ(loopPos, c.wantLoop) << c.start << " " << c.loopPos << " " << c.end;
    EXPECT_EQ(end, c.wantEnd) << c.start << " " << c.loopPos << " " << c.end;
  }
}

TEST(OggDecoderTest, DecodesFromMemoryAndRefusesSeeksBeyondTheEnd) {
  const std::string ogg = oggwriter::EncodeOggVorbis(Tone(5000), 2, 44100);
  ASSERT_FALSE(ogg.empty());
  auto decoder = tev::OggDecoder::Open(Bytes(ogg.begin(), ogg.end()));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->channels(), 2);
  EXPECT_EQ(decoder->rate(), 44100);
  // 20000 bytes is 5000 stereo 16-bit frames of 4 bytes each.
  EXPECT_EQ(decoder->decodedBytes(), 20000u);
  Bytes first(20000);
  EXPECT_EQ(decoder->Read(first.data(), 20000), 20000u);
  // At the end of the stream a further read gives nothing.
  EXPECT_EQ(decoder->Read(first.data(), 16), 0u);
  // Sample 6000 lies past the 5000 decoded frames.
  EXPECT_FALSE(decoder->SeekSample(6000));
  ASSERT_TRUE(decoder->SeekSample(1000));
  Bytes again(4000);
  // Sample 1000 starts at byte 1000 × 4 = 4000, so the bytes read after the seek match bytes 4000
  // to 8000 of the first pass.
  EXPECT_EQ(decoder->Read(again.data(), 4000), 4000u);
  EXPECT_EQ(again, Bytes(first.begin() + 4000, first.begin() + 8000));
  // Not Ogg, and an Ogg file cut short in its headers.
  EXPECT_EQ(tev::OggDecoder::Open(Bytes(100, 7)), nullptr);
  // Sixty bytes end inside the Ogg headers, so opening fails.
  EXPECT_EQ(tev::OggDecoder::Open(Bytes(ogg.begin(), ogg.begin() + 60)), nullptr);
}

TEST(SoundFuzzSeedsTest, SeedsParseAsExpectedAndAreWrittenOnRequest) {
  struct Seed {
    std::string target, name;
    Bytes bytes;
  };
  const std::string ogg = oggwriter::EncodeOggVorbis(Tone(2000), 2, 44100);
  const std::string oggMono = oggwriter::EncodeOggVorbis(Samples(1500, 300), 1, 22050);
  // Every seed must pass its own target's parser before it is written, so the corpora only start
  // from inputs that parse.
  const std::vector<Seed> seeds = {
      {"wave_file", "pcm16", Wave16(Ramp(16))},
      {"wave_file", "pcm8_mono", RiffWave({{"fmt ", FormatChunk(11025, 1, 8)}, {"data", Bytes(9, 0x80)}})},
      {"wave_file", "fact_list", RiffWave({{"fmt ", FormatChunk(44100, 2, 16)}, {"fact", {4, 0, 0, 0}}, {"LIST", Bytes(5, 1)}, {"data", Bytes(16, 3)}})},
      {"stream_file", "plain", StreamFile(2, 1, 3, 800, 1600)},
      {"ogg_memory", "stereo", Bytes(ogg.begin(), ogg.end())},
      {"ogg_memory", "mono", Bytes(oggMono.begin(), oggMono.end())},
  };
  // Without the variable the seeds are only checked, never written.
  const char* folder = std::getenv("TEV_FUZZ_SEED_DIR");
  for (const Seed& seed : seeds) {
    if (seed.target == "wave_file") {
      tev::WaveLayout layout;
      EXPECT_EQ(tev::ParseWave(ReaderOver(seed.bytes), seed.bytes.size(), &layout), tev::WaveError::None) << seed.name;
    } else if (seed.target == "stream_file") {
      tev::StreamLayout layout;
      EXPECT_TRUE(tev::ParseStreamFile(ReaderOver(seed.bytes), seed.bytes.size(), &layout));
    } else {
      EXPECT_NE(tev::OggDecoder::Open(seed.bytes), nullptr) << seed.name;
    }
    if (!folder) continue;
    const std::filesystem::path directory = std::filesystem::path(folder) / seed.target;
    // Each target gets its own directory, made as needed. The seed file is overwritten in binary
    // mode with the bytes exactly as built.
    std::filesystem::create_directories(directory);
    std::ofstream(directory / seed.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
  }
}

}  // namespace
