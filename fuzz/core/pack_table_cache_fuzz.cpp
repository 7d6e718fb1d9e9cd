// Arbitrary bytes as a pack archive file on disk, looked up through the
// reader that keeps the archive's header and tables in memory: every look-up
// gives what the same look-up gives on the bytes themselves, and reads that
// begin in the kept tables and end past them give the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/pack_archive.h"
#include "core/pack_table_cache.h"
#include "support/fuzz_support.h"
#include "support/pack_lookups.h"
#include "sys/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemoryFile file;
  static const bool keepRecent = [] {
    tev::PacTablesKeepRecentChanges(true);
    return true;
  }();
  (void)keepRecent;
  tev::PacTablesDrop();
  if (!file.Fill({data, size})) return 0;
  const sys::File opened(file.path(), sys::GenericRead, sys::FileShareRead, sys::OpenExisting, 0);
  if (!opened) return 0;
  tev::PacArchiveReader reader(opened.handle());
  if (size > 0 && tev::PacTablesKept() != 1) std::abort();

  fuzz::PackBytes bytes{data, size};
  tev::PacSource kept = reader.source();
  fuzz::ForEachPackName(bytes, [&](const std::string& name) {
    const std::string upper = tev::PacUpperName(name);
    tev::PacLocation direct{}, cached{};
    const bool inBytes = tev::PacArchiveFind(bytes.source(), upper, &direct);
    const bool inFile = tev::PacArchiveFind(kept, upper, &cached);
    if (inBytes != inFile || (inBytes && (direct.offset != cached.offset || direct.size != cached.size))) std::abort();
  });

  // Reads across the end of the kept tables and the end of the file.
  std::vector<uint8_t> read(64);
  for (uint64_t offset : {uint64_t{0}, tev::PacEntryTableOffset - 8, uint64_t{size} - 32, uint64_t{size}}) {
    if (offset > size) continue;
    const int64_t n = kept.readAt(kept.context, offset, read.data(), read.size());
    const size_t expected = std::min<size_t>(read.size(), size - offset);
    if (n != static_cast<int64_t>(expected) || std::memcmp(read.data(), data + offset, expected) != 0) std::abort();
  }
  return 0;
}
