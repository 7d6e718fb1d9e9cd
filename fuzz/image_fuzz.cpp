// Arbitrary bytes through one of the engine's image decoders (chosen at
// build time by TEV_FUZZ_DECODER): nothing is read or written outside the
// buffers, every refusal leaves no pixel block behind, and an accepted image
// has the size it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "media/image/bmp_tga.h"
#include "media/image/ge_image.h"
#include "media/image/image_codec.h"
#include "media/image/lz_decoder.h"
#include "media/image/pgd_delta.h"
#include "media/pixels/pixel_buffer.h"
#include "sys/debug_output.h"

namespace {

// The renderer-owned scratch block, and the load-buffer halves of a delta.
std::span<uint8_t> Block(size_t which) {
  static std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(tev::MaxUnpackedSize),
                                           std::vector<uint8_t>(tev::MaxUnpackedSize)};
  return blocks[which];
}

[[maybe_unused]] void Check(bool decoded, const tev::PixelBuffer& image) {
  if (!decoded) {
    if (image.pixels) std::abort();
    return;
  }
  if (!image.pixels || image.byteSize != image.width * image.height * 4) std::abort();
  // Touch the first and last pixel so a short block shows.
  volatile uint32_t ends = image.pixels[0] ^ image.pixels[image.width * image.height - 1];
  (void)ends;
}

[[maybe_unused]] void DecodeDelta(std::span<const uint8_t> file) {
  // The base is as large as the delta's rectangle needs (within reason), so
  // that the reconstruction runs as often as the head allows.
  tev::PgdDeltaHead head;
  if (!tev::PgdReadHead(file, &head)) return;
  int32_t width = head.x + head.width, height = head.y + head.height;
  if (int64_t(width) * height > (1 << 20) || width == 0 || height == 0) width = height = 64;
  std::vector<uint32_t> base(size_t(width) * height, 0x80808080);
  tev::PgdDecodeOntoBase(file, {base.data(), width, height, width}, Block(0), Block(1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sys::setDebugOutputSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  tev::ScopedPixelBuffer image;
#if TEV_FUZZ_DECODER == 1
  Check(tev::GeDecodeImage(file, Block(0), image.get()), *image);
#elif TEV_FUZZ_DECODER == 2
  DecodeDelta(file);
#elif TEV_FUZZ_DECODER == 3
  Check(tev::ReadBmpTga(image.get(), file), *image);
#elif TEV_FUZZ_DECODER == 4
  Check(tev::DecodePng(file, image.get()), *image);
#elif TEV_FUZZ_DECODER == 5
  Check(tev::DecodeJpeg(file, image.get()), *image);
#else
#error "TEV_FUZZ_DECODER selects the decoder"
#endif
  return 0;
}
