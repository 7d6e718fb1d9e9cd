// Arbitrary bytes as a pack archive: look-ups of fixed names, of the names
// found in the first entries and of longer names that begin with them always
// end, never read outside the archive, and a found entry lies inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/pack_archive.h"
#include "core/pack_archive_format.h"

namespace {

struct Bytes {
  const uint8_t* data;
  size_t size;
};

int64_t ReadAt(void* context, uint64_t offset, void* buffer, size_t size) {
  auto* bytes = static_cast<Bytes*>(context);
  if (offset >= bytes->size) return 0;
  size_t n = bytes->size - offset < size ? bytes->size - offset : size;
  std::memcpy(buffer, bytes->data + offset, n);
  return static_cast<int64_t>(n);
}

void LookUp(const Bytes& bytes, const std::string& name) {
  tev::PacSource source{ReadAt, const_cast<Bytes*>(&bytes), bytes.size};
  tev::PacLocation found{};
  if (!tev::PacArchiveFind(source, tev::PacUpperName(name), &found)) return;
  if (uint64_t{found.offset} + found.size > bytes.size) std::abort();
  volatile uint8_t touch = 0;
  for (uint32_t i = 0; i < found.size; i += 4096) touch = touch ^ bytes.data[found.offset + i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes{data, size};
  for (const char* name : {"A.TXT", "BG01.PNG", "SCRIPT.SRC", "", "\xFF" "X", "Z"}) LookUp(bytes, name);
  LookUp(bytes, std::string(40, 'N'));
  for (size_t index = 0; index < 8; ++index) {
    size_t position = tev::PacEntryTableOffset + index * sizeof(tev::PacEntry);
    if (position + tev::PacNameBytes > size) break;
    const char* name = reinterpret_cast<const char*>(data + position);
    std::string stored(name, strnlen(name, tev::PacNameBytes));
    LookUp(bytes, stored);
    // A name of 32 bytes is also what a longer name is compared on.
    LookUp(bytes, stored + "_LONGER.PNG");
  }
  return 0;
}
