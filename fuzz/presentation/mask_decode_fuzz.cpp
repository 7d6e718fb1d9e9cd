// The game program's mask reader (BMP and TGA) from arbitrary bytes: a
// filled record must hold width x height pixels of its byte size, and a
// refused one no pixel block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "TEV.h"
#include "presentation/mask_decode.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size > (1u << 22)) return 0;
  TevPixelBuffer record{};
  if (adv::AdvBmpDecode(&record, std::span<const uint8_t>(data, size)) == 0) {
    if (record.pixels) std::abort();
    return 0;
  }
  if (!record.pixels || record.width <= 0 || record.height <= 0 ||
      int64_t{record.byteSize} != int64_t{record.width} * record.height * 4)
    std::abort();
  volatile uint32_t sink = record.pixels[size_t(record.width) * size_t(record.height) - 1];
  (void)sink;
  adv::AdvBmpRelease(&record);
  return 0;
}
