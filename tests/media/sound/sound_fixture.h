// A fixture for the sound mixer on the virtual audio back end: an engine
// state with the mixer started (its sound thread runs), a search folder the
// tests write their sound files into, and helpers that step the virtual
// device and wait for the sound thread to catch up.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/sound/sound.h"
#include "ogg_writer.h"
#include "sys/audio_device.h"
#include "sys/byte_stream.h"
#include "sys/clock.h"

namespace sound_testing {

using Samples = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// A chunk of a RIFF file: id and body.
struct Chunk {
  std::string id;
  Bytes body;
};

inline void PutU32(Bytes* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(uint8_t(value >> shift));
}
inline void PutU16(Bytes* out, uint16_t value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

inline Bytes FormatChunk(int rate, int channels, int bits, uint16_t tag = 1) {
  Bytes ordered;
  PutU16(&ordered, tag);
  PutU16(&ordered, uint16_t(channels));
  PutU32(&ordered, uint32_t(rate));
  PutU32(&ordered, uint32_t(rate * channels * bits / 8));
  PutU16(&ordered, uint16_t(channels * bits / 8));
  PutU16(&ordered, uint16_t(bits));
  return ordered;
}

// A RIFF WAVE file of the chunks in order; a chunk's size word is its body's
// size unless sizeOverride (for the data chunk) says otherwise.
inline Bytes RiffWave(const std::vector<Chunk>& chunks, int64_t dataSizeOverride = -1) {
  Bytes body;
  for (const Chunk& chunk : chunks) {
    body.insert(body.end(), chunk.id.begin(), chunk.id.end());
    const bool overridden = chunk.id == "data" && dataSizeOverride >= 0;
    PutU32(&body, overridden ? uint32_t(dataSizeOverride) : uint32_t(chunk.body.size()));
    body.insert(body.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() % 2) body.push_back(0);
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  PutU32(&file, uint32_t(body.size() + 4));
  file.insert(file.end(), {'W', 'A', 'V', 'E'});
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

inline Bytes SampleBytes(const Samples& samples) {
  Bytes bytes;
  for (int16_t sample : samples) PutU16(&bytes, uint16_t(sample));
  return bytes;
}

inline Bytes Wave16(const Samples& samples, int rate = 44100, int channels = 2) {
  return RiffWave({{"fmt ", FormatChunk(rate, channels, 16)}, {"data", SampleBytes(samples)}});
}

// A stereo ramp that never repeats within frames frames (so a gap or a
// repeated stretch shows), starting at seed.
inline Samples Ramp(size_t frames, int seed = 0) {
  Samples samples;
  for (size_t i = 0; i < frames; ++i) {
    samples.push_back(int16_t((int(i) * 7 + seed) % 20000 - 10000));
    samples.push_back(int16_t((int(i) * 3 + seed) % 16000 - 8000));
  }
  return samples;
}

// A stereo tone for the Ogg encoder.
inline Samples Tone(size_t frames) {
  Samples samples;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100.0;
    samples.push_back(int16_t(8000 * std::sin(2 * 3.14159265 * 440 * t)));
    samples.push_back(int16_t(6000 * std::sin(2 * 3.14159265 * 660 * t)));
  }
  return samples;
}

// Decodes an Ogg file image whole with libvorbisfile (the reference).
inline Samples DecodeOgg(const std::string& path) {
  OggVorbis_File file;
  Samples out;
  if (ov_fopen(path.c_str(), &file) != 0) return out;
  char buffer[8192];
  int section = 0;
  long got = 0;
  while ((got = ov_read(&file, buffer, sizeof(buffer), 0, 2, 1, &section)) > 0) {
    const size_t old = out.size();
    out.resize(old + size_t(got) / 2);
    std::memcpy(out.data() + old, buffer, size_t(got));
  }
  ov_clear(&file);
  return out;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TEV_AUDIO_BACKEND", "virtual", 1);
    ASSERT_NE(tev::SystemCreate(), nullptr);
    folder_ = std::filesystem::temp_directory_path() / ("tev_sound_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ASSERT_EQ(TevSystemPathInit(), 1);
    ASSERT_EQ(TevSystemPathSet(folder_.string().c_str()), 1);
    ASSERT_TRUE(tev::SoundInit());
    mixer_ = tev::SoundMixerGet();
    ASSERT_NE(mixer_, nullptr);
  }
  void TearDown() override {
    tev::SoundRelease();
    TevSystemPathUninit();
    tev::SystemDestroy();
    std::filesystem::remove_all(folder_);
    unsetenv("TEV_AUDIO_BACKEND");
  }

  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Write(const std::string& name, const std::string& bytes) { Write(name, Bytes(bytes.begin(), bytes.end())); }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // Lets the sound thread finish what it has been told.
  static void Settle() { ASSERT_TRUE(tev::SoundWaitPasses(2, 10000)); }

  // Mixes frames output frames in stretches of 100 ms, letting the sound
  // thread refill between them; the samples mixed.
  static Samples Mix(uint32_t frames) {
    Samples mixed;
    while (frames > 0) {
      const uint32_t step = std::min<uint32_t>(frames, 4410);
      EXPECT_TRUE(sys::audioVirtualStep(step));
      Samples part = sys::audioVirtualTakeMixed();
      mixed.insert(mixed.end(), part.begin(), part.end());
      frames -= step;
      EXPECT_TRUE(tev::SoundWaitPasses(1, 10000));
    }
    return mixed;
  }

  tev::SoundChannel& Channel(SoundChannelHandle handle) {
    static const int PoolOfNibble[8] = {0, 0, 3, 1, 4, 5, 6, 2};
    return mixer_->pools[PoolOfNibble[handle >> 28]][handle & 0x0FFFFFFF];
  }
  int32_t BufferVolume(SoundChannelHandle handle) {
    sys::LockGuard guard(mixer_->lock);
    return sys::audioBufferVolume(Channel(handle).buffer);
  }

  std::filesystem::path folder_;
  tev::SoundMixer* mixer_ = nullptr;
};

}  // namespace sound_testing
