// What the pack archive targets share: the input as an archive's bytes, and
// the names every target looks up in it: fixed names, the names stored in
// the first entries and longer names that begin with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "core/pack_archive.h"
#include "core/pack_archive_format.h"

namespace fuzz {

// Bytes in memory as a pack archive's source.
struct PackBytes {
  const uint8_t* data;
  size_t size;

  static int64_t ReadAt(void* context, uint64_t offset, void* buffer, size_t size) {
    auto* bytes = static_cast<PackBytes*>(context);
    if (offset >= bytes->size) return 0;
    size_t n = bytes->size - offset < size ? bytes->size - offset : size;
    std::memcpy(buffer, bytes->data + offset, n);
    return static_cast<int64_t>(n);
  }
  tev::PacSource source() { return {ReadAt, this, size}; }
};

// Calls lookUp with every name to try on the archive of bytes.
inline void ForEachPackName(const PackBytes& bytes, const std::function<void(const std::string&)>& lookUp) {
  for (const char* name : {"A.TXT", "BG01.PNG", "SCRIPT.SRC", "", "\xFF" "X", "Z"}) lookUp(name);
  lookUp(std::string(40, 'N'));
  for (size_t index = 0; index < 8; ++index) {
    size_t position = tev::PacEntryTableOffset + index * sizeof(tev::PacEntry);
    if (position + tev::PacNameBytes > bytes.size) break;
    const char* name = reinterpret_cast<const char*>(bytes.data + position);
    std::string stored(name, strnlen(name, tev::PacNameBytes));
    lookUp(stored);
    // A name of 32 bytes is also what a longer name is compared on.
    lookUp(stored + "_LONGER.PNG");
  }
}

}  // namespace fuzz
