// The pack archive (".pac") layout, shared by the engine's reader and the
// archive writer tool. Little-endian throughout.
//
//   0     12 bytes      header (magic "PACK", entry count, version); the
//                       reader does not interpret it
//   12    255 x 8       bucket table: bucket k = {first entry index, entry
//                       count} of the entries whose name begins with byte k
//   2052  40 per entry  entry table: {name[32] upper case and zero-padded,
//                       size, offset}, sorted by name in unsigned byte order
//   ...                 each entry's data: size bytes at the absolute offset
//
// Limits: a stored name is 1 to 32 bytes (a name of 32 bytes has no zero
// after it); a name beginning with byte 255 has no bucket; an entry must end
// within the archive and below 4 GiB. A look-up compares the first 32 bytes
// of the wanted name, zero-padded: archive tools that cut long names to 32
// bytes store them so, and the game asks for them by their long names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tev {

struct PacHeader {
  char magic[4];        // "PACK"
  uint32_t entryCount;  // written for tools; the reader ignores it
  uint32_t version;     // PacVersion
};

struct PacBucket {
  uint32_t first;  // index of the bucket's first entry
  uint32_t count;  // number of entries in the bucket
};

struct PacEntry {
  char name[32];  // upper case, zero-padded
  uint32_t size;
  uint32_t offset;  // absolute position in the archive
};

inline constexpr char PacMagic[4] = {'P', 'A', 'C', 'K'};
inline constexpr uint32_t PacVersion = 1;
inline constexpr uint32_t PacBucketCount = 255;
inline constexpr size_t PacNameBytes = 32;
inline constexpr size_t PacNameLimit = PacNameBytes;  // longest name an entry can hold
inline constexpr uint64_t PacBucketTableOffset = 12;
inline constexpr uint64_t PacEntryTableOffset = PacBucketTableOffset + PacBucketCount * 8;

static_assert(sizeof(PacHeader) == 12);
static_assert(sizeof(PacBucket) == 8);
static_assert(sizeof(PacEntry) == 40);
static_assert(offsetof(PacEntry, size) == 32 && offsetof(PacEntry, offset) == 36);
static_assert(PacEntryTableOffset == 2052);

// The form in which names are stored and looked up: ASCII letters a to z
// upper-cased; a byte of 0x80 or above is taken as a double-byte lead byte and
// the byte after it is left as it is.
inline std::string PacUpperName(std::string_view name) {
  std::string upper(name);
  for (size_t i = 0; i < upper.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(upper[i]);
    if (c >= 0x80)
      ++i;
    else if (c >= 'a' && c <= 'z')
      upper[i] = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The 32-byte zero-padded form of a name; a longer name gives its first 32
// bytes.
inline void PacPadName(std::string_view name, char (&padded)[PacNameBytes]) {
  std::memset(padded, 0, PacNameBytes);
  std::memcpy(padded, name.data(), name.size() < PacNameBytes ? name.size() : PacNameBytes);
}

}  // namespace tev
