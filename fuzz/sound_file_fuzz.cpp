// Arbitrary bytes through one of the sound file parsers (chosen at build time
// by TEV_FUZZ_SOUND: 1 WAVE, 2 stream file, 3 Ogg Vorbis through the memory
// callbacks): nothing is read outside the file, an accepted layout lies
// inside it, and the decoder reads and seeks within its stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/sound/sound_file.h"

namespace {

tev::SoundFileReader ReaderOver(const uint8_t* data, size_t size) {
  return [data, size](uint64_t offset, void* out, uint32_t bytes) {
    if (offset > size || bytes > size - offset) return false;
    if (bytes) std::memcpy(out, data + offset, bytes);
    return true;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if TEV_FUZZ_SOUND == 1
  tev::WaveLayout layout;
  if (tev::ParseWave(ReaderOver(data, size), size, &layout) == tev::WaveError::None) {
    if (uint64_t{layout.dataOffset} + layout.dataSize > size) std::abort();
    const uint32_t frame = uint32_t(layout.format.channels * layout.format.bitsPerSample / 8);
    if (frame == 0 || layout.dataSize % frame != 0) std::abort();
  }
#elif TEV_FUZZ_SOUND == 2
  tev::StreamLayout layout;
  if (tev::ParseStreamFile(ReaderOver(data, size), size, &layout)) {
    if (layout.dataOffset > size || layout.end > size || layout.end < layout.dataOffset) std::abort();
    if (layout.loopPos < layout.dataOffset || (layout.loopPos >= layout.end && layout.end > layout.dataOffset))
      std::abort();
  }
#elif TEV_FUZZ_SOUND == 3
  auto decoder = tev::OggDecoder::Open(std::vector<uint8_t>(data, data + size));
  if (decoder) {
    // Read a bounded stretch, seek into the middle and past the end, read again.
    std::vector<uint8_t> pcm(1 << 16);
    decoder->Read(pcm.data(), uint32_t(pcm.size()));
    const uint64_t samples = decoder->decodedBytes() / 2 / uint64_t(decoder->channels());
    decoder->SeekSample(samples / 2);
    decoder->SeekSample(samples + 1000);
    decoder->Read(pcm.data(), 4096);
  }
#else
#error "TEV_FUZZ_SOUND must name a parser"
#endif
  return 0;
}
