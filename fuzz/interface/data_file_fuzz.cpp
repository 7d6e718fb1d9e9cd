// The data-file reader on arbitrary bytes: the filter and the field split
// that open_file runs, and the image they give. Every word that names a
// string must point at an entry wholly inside the string area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "interface/data_file.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const adv::DataFileImage image = adv::AdvDataFileParse(data, size);
  if (image.wordBytes % 4 != 0 || image.wordBytes > image.bytes.size()) std::abort();
  for (size_t at = 0; at < image.wordBytes; at += 4) {
    const uint8_t* w = image.bytes.data() + at;
    const uint32_t word = w[0] | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24;
    if (!(word & 0x80000000u)) continue;
    const size_t entry = image.wordBytes + (word & 0x7FFFFFFFu);
    if (entry + 2 > image.bytes.size()) std::abort();
    const size_t length = image.bytes[entry] | image.bytes[entry + 1] << 8;
    if (length > 511 || entry + 2 + length > image.bytes.size()) std::abort();
  }
  return 0;
}
