// Arbitrary bytes as a movie file: opened through the reader the file layer
// gives (a descriptor and the entry's bounds, here an entry in the middle of
// a file with bytes on both sides), probed, and a few frames decoded and
// converted. Nothing may read outside the entry, crash or leak.
#include <cstdint>
#include <vector>

#include "support/fuzz_support.h"
#include "media/video/movie_decoder.h"
#include "sys/file.h"

namespace {

constexpr size_t MaxConvertedPixels = size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  static fuzz::MemoryFile memory;
  constexpr size_t Margin = 64;
  std::vector<uint8_t> file(Margin, 0x47);
  file.insert(file.end(), data, data + size);
  file.insert(file.end(), Margin, 0xB3);
  if (!memory.Fill(file)) return 0;
  // The decoder owns the handle from here on.
  const sys::FileHandle handle =
      sys::fileOpen(memory.path(), sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
  if (handle == sys::InvalidFile) return 0;
  auto decoder = tev::MovieDecoder::OpenRange({handle, Margin, size}, "fuzz");
  if (!decoder) return 0;
  // A frame is converted whole only up to a million pixels: a damaged file
  // claims sizes up to 4096 x 4096, and filling such a picture for every
  // input would cost more than the rest of the run. The scaled conversion
  // runs on every frame.
  const size_t area = size_t(decoder->Width()) * size_t(decoder->Height());
  std::vector<uint32_t> pixels(area <= MaxConvertedPixels ? area : 0);
  std::vector<uint32_t> fitted(64 * 48);
  for (int step = 0; step < 24; ++step) {
    const tev::MovieDecodeResult result = decoder->Step();
    if (result == tev::MovieDecodeResult::End || result == tev::MovieDecodeResult::Error) break;
    while (decoder->QueuedVideo() > 0) {
      if (!pixels.empty()) decoder->ConvertVideo(pixels.data(), decoder->Width());
      decoder->ConvertVideoScaled(fitted.data(), 64, 48);
      decoder->PopVideo();
    }
  }
  decoder->Seek(0);
  decoder->Step();
  return 0;
}
