// The data-file reader on arbitrary bytes: the filter and the field split
// that open_file runs, and the image they give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "interface/data_file.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const adv::DataFileImage image = adv::AdvDataFileParse(data, size);
  if (image.wordBytes % 4 != 0 || image.wordBytes > image.bytes.size()) std::abort();
  // The string area is packed entries that end exactly at the image's end,
  // one per string field at most, each at most 511 bytes long. (A negative
  // number has bit 31 set as a string reference has: the script knows which
  // fields are strings, so the words are not checked one by one.)
  size_t entries = 0;
  for (size_t at = image.wordBytes; at < image.bytes.size(); ++entries) {
    if (at + 2 > image.bytes.size()) std::abort();
    const size_t length = image.bytes[at] | image.bytes[at + 1] << 8;
    if (length > 511 || at + 2 + length > image.bytes.size()) std::abort();
    at += 2 + length;
  }
  if (entries > image.wordBytes / 4) std::abort();
  return 0;
}
