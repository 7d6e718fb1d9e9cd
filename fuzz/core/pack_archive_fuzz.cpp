// Arbitrary bytes as a pack archive: look-ups of fixed names, of the names
// found in the first entries and of longer names that begin with them always
// end, never read outside the archive, and a found entry lies inside it; so
// does the scan of every name for an extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/pack_archive.h"
#include "support/pack_lookups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PackBytes bytes{data, size};
  fuzz::ForEachPackName(bytes, [&](const std::string& name) {
    tev::PacLocation found{};
    if (!tev::PacArchiveFind(bytes.source(), tev::PacUpperName(name), &found)) return;
    if (uint64_t{found.offset} + found.size > bytes.size) std::abort();
    volatile uint8_t touch = 0;
    for (uint32_t i = 0; i < found.size; i += 4096) touch = touch ^ bytes.data[found.offset + i];
  });
  tev::PacArchiveHoldsExtension(bytes.source(), {".MPG", ".WMV"});
  return 0;
}
