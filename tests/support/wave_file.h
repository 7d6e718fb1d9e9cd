// A RIFF WAVE file for tests that play sound: 44.1 kHz 16-bit stereo, the
// format music must have, holding a steady signal that is easy to tell from
// silence in a recorded mix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A 16-bit stereo WAVE file of frames frames of a steady nonzero signal
// (level on the left, -level on the right).
inline std::vector<uint8_t> Wave(uint32_t frames, int16_t level = 4000) {
  using Bytes = std::vector<uint8_t>;
  auto putU32 = [](Bytes* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(uint8_t(value >> shift));
  };
  auto putU16 = [](Bytes* out, uint16_t value) {
    out->push_back(uint8_t(value));
    out->push_back(uint8_t(value >> 8));
  };
  Bytes data;
  for (uint32_t i = 0; i < frames; ++i) {
    putU16(&data, uint16_t(level));
    putU16(&data, uint16_t(-level));
  }
  Bytes file = {'R', 'I', 'F', 'F'};
  putU32(&file, uint32_t(36 + data.size()));
  for (char c : std::string("WAVEfmt ")) file.push_back(uint8_t(c));
  putU32(&file, 16);
  putU16(&file, 1);
  putU16(&file, 2);
  putU32(&file, 44100);
  putU32(&file, 44100 * 4);
  putU16(&file, 4);
  putU16(&file, 16);
  for (char c : std::string("data")) file.push_back(uint8_t(c));
  putU32(&file, uint32_t(data.size()));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace testing_support
