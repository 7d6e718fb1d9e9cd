// make_demo_sounds: writes the demo game's sounds into a folder: its music
// "BGM01.ogg", a four-second phrase of soft chords that loops without a seam
// (Ogg Vorbis through libvorbisenc), and its effect "SE01.wav", a short bell
// (16-bit stereo WAVE).
//
//   make_demo_sounds <folder>
//
// Exit code 0 on success, 1 with a message on standard error otherwise.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ogg_writer.h"

namespace {

constexpr int Rate = 44100;
constexpr double Pi = 3.14159265358979323846;

bool WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

int16_t Sample(double value) {
  const double clamped = value > 1.0 ? 1.0 : value < -1.0 ? -1.0 : value;
  return static_cast<int16_t>(std::lround(clamped * 32767.0));
}

// Four chords of one second each; every note rises and falls inside its own
// second, so the phrase starts and ends in silence and loops without a click.
std::vector<int16_t> Music() {
  const double chords[4][3] = {
      {261.63, 329.63, 392.00},  // C
      {220.00, 261.63, 329.63},  // Am
      {174.61, 220.00, 261.63},  // F
      {196.00, 246.94, 293.66},  // G
  };
  std::vector<int16_t> samples;
  for (const auto& chord : chords) {
    for (int i = 0; i < Rate; ++i) {
      const double t = double(i) / Rate;
      const double envelope = std::sin(Pi * t);  // 0 at both ends of the second
      double left = 0, right = 0;
      for (int n = 0; n < 3; ++n) {
        const double tone = std::sin(2 * Pi * chord[n] * t);
        left += tone * (n == 2 ? 0.6 : 1.0);
        right += tone * (n == 0 ? 0.6 : 1.0);
      }
      samples.push_back(Sample(0.12 * envelope * left));
      samples.push_back(Sample(0.12 * envelope * right));
    }
  }
  return samples;
}

// A bell of 0.4 s: two partials dying away.
std::vector<uint8_t> Effect() {
  const int frames = Rate * 4 / 10;
  std::vector<uint8_t> data;
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / Rate;
    const double decay = std::exp(-8.0 * t) * std::fmin(1.0, t * 400.0);
    const int16_t value = Sample(0.35 * decay * (std::sin(2 * Pi * 880 * t) + 0.5 * std::sin(2 * Pi * 1320 * t)));
    for (int channel = 0; channel < 2; ++channel) {
      data.push_back(uint8_t(uint16_t(value)));
      data.push_back(uint8_t(uint16_t(value) >> 8));
    }
  }
  std::vector<uint8_t> file;
  auto text = [&](const char* s) { file.insert(file.end(), s, s + 4); };
  auto u32 = [&](uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(uint8_t(v >> shift));
  };
  auto u16 = [&](uint16_t v) {
    file.push_back(uint8_t(v));
    file.push_back(uint8_t(v >> 8));
  };
  text("RIFF");
  u32(uint32_t(36 + data.size()));
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(Rate);
  u32(Rate * 4);
  u16(4);
  u16(16);
  text("data");
  u32(uint32_t(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_sounds <folder>\n");
    return 1;
  }
  const std::string folder = argv[1];
  const std::string music = oggwriter::EncodeOggVorbis(Music(), 2, Rate);
  if (music.empty() || !WriteFile(folder + "/BGM01.ogg", music.data(), music.size())) {
    std::fprintf(stderr, "make_demo_sounds: cannot write %s/BGM01.ogg\n", folder.c_str());
    return 1;
  }
  const std::vector<uint8_t> effect = Effect();
  if (!WriteFile(folder + "/SE01.wav", effect.data(), effect.size())) {
    std::fprintf(stderr, "make_demo_sounds: cannot write %s/SE01.wav\n", folder.c_str());
    return 1;
  }
  return 0;
}
