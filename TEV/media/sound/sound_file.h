// The sound file formats: RIFF WAVE, the raw stream file with loop points,
// and Ogg Vorbis decoded by libvorbisfile from a counted copy of the file in
// memory. The parsers read through a SoundFileReader, so the same code runs
// on an open file and, in the fuzz targets, on bytes in memory; every offset
// and length taken from a file is checked against the file's size.
//
// Any thread; a decoder belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sys/audio_device.h"

namespace tev {

// Reads bytes at offset of the file; false unless all of them were read.
using SoundFileReader = std::function<bool(uint64_t offset, void* out, uint32_t bytes)>;

// Where a WAVE file's sample data lies, and its format.
struct WaveLayout {
  sys::AudioFormat format;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;
  // The "data" size passed the file's end and was cut to it.
  bool cut = false;
};

enum class WaveError {
  None,
  NotWave,       // no "RIFF" ... "WAVE" header
  NoFormat,      // no whole "fmt " chunk before the data
  NotPcm,        // a format other than 8- or 16-bit PCM, mono or stereo, 100..200000 Hz
  NoData,        // no "data" chunk inside the file
};

// Walks the chunks of a WAVE file of fileSize bytes to "fmt " and "data"
// (other chunks such as "fact" and "LIST" are skipped).
WaveError ParseWave(const SoundFileReader& read, uint64_t fileSize, WaveLayout* out);

// A stream file: 44.1 kHz 16-bit stereo PCM after a header with loop points.
struct StreamLayout {
  uint32_t dataOffset = 0;  // the first byte of the PCM data (start)
  uint32_t loopPos = 0;     // file positions
  uint32_t end = 0;
};

// Reads a stream file's header: u32 N at 4, L at 24, E at 28 of a 36-byte
// header, N x 8 + 18 bytes skipped, then u32 D; with unit = D / N, the loop
// point is L x unit and the end E x unit bytes into the data. False for a
// file too short for its header or N = 0. The loop points are clamped to the
// file (see ClampLoopPoints).
bool ParseStreamFile(const SoundFileReader& read, uint64_t fileSize, StreamLayout* out);

// Loop points inside the sound: dataBegin <= start < end <= dataEnd and
// dataBegin <= loopPos < end, every one a whole number of frameBytes from
// dataBegin. An end beyond the data, or not after the start, becomes the
// data's end; a start or loop point not before the end becomes dataBegin.
// Nothing changes for an empty sound beyond end := start := loopPos := dataBegin.
void ClampLoopPoints(uint32_t dataBegin, uint32_t dataEnd, uint32_t frameBytes, uint32_t* start, uint32_t* loopPos,
                     uint32_t* end);

// An Ogg Vorbis decoder over a counted copy of a file (libvorbisfile with
// memory callbacks: read, seek from the start, the current position or the
// end, positions beyond the end refused, tell, and a close that frees the
// copy).
class OggDecoder {
 public:
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  // Opens the decoder over bytes; null when they are no Ogg Vorbis stream.
  static std::unique_ptr<OggDecoder> Open(std::vector<uint8_t> bytes);

  int32_t channels() const { return channels_; }
  int32_t rate() const { return rate_; }
  // The decoded size: samples x channels x 2 bytes.
  uint64_t decodedBytes() const { return decodedBytes_; }
  // Decodes up to bytes of 16-bit signed little-endian PCM; the bytes given
  // (fewer at the end of the stream or on a decoding error).
  uint32_t Read(void* out, uint32_t bytes);
  // Positions the decoder at a sample; false when refused.
  bool SeekSample(uint64_t sample);

 private:
  OggDecoder();
  struct State;
  std::unique_ptr<State> state_;
  int32_t channels_ = 0;
  int32_t rate_ = 0;
  uint64_t decodedBytes_ = 0;
};

}  // namespace tev
