// Look-up of a name in a pack archive (layout in pack_archive_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tev {

// The bytes of an archive: size in total, read through readAt.
struct PacSource {
  // Reads up to size bytes at offset into buffer; the number read (fewer at
  // the end of the archive) or -1 on an error.
  int64_t (*readAt)(void* context, uint64_t offset, void* buffer, size_t size);
  void* context;
  uint64_t size;
};

// Where an entry's bytes lie in the archive.
struct PacLocation {
  uint32_t offset;
  uint32_t size;
};

// Looks up an upper-cased file name (see PacUpperName). Finds it when an
// entry's 32 name bytes equal the name's first 32 bytes, zero-padded (so a
// name of 32 bytes or more matches the entry that holds its first 32), and
// the entry's bytes lie inside the archive (and below 4 GiB). A damaged
// table (buckets or entries outside the archive) ends in not found.
bool PacArchiveFind(const PacSource& source, std::string_view upperName, PacLocation* found);

// True when the name of an entry ends in one of the upper-cased extensions
// (".MPG"). Reads the entry table once, as far as its buckets reach and the
// archive holds; a name cut to 32 bytes has lost its extension.
bool PacArchiveHoldsExtension(const PacSource& source, const std::vector<std::string>& upperExtensions);

}  // namespace tev
