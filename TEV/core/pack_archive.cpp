// Look-up of a name in a pack archive: the bucket of the name's first byte,
// then a halving probe over the bucket's sorted entries; and the scan of all
// names for an extension. Nothing is kept here; each look-up reads one bucket
// and O(log n) entries through its source, a scan the entry table once (the
// file layer serves them from a copy of the tables, pack_table_cache.h).
// Any thread.
//
// Every position comes from the archive's own bytes, so each read is bounded
// by the archive: a read that falls outside it returns fewer bytes than an
// entry, such a probe never matches, and the search ends with not found.
#include "core/pack_archive.h"

#include <algorithm>
#include <cstring>

#include "core/pack_archive_format.h"
#include "sys/byte_stream.h"

namespace tev {
namespace {

bool ReadWhole(const PacSource& source, uint64_t offset, void* buffer, size_t size) {
  if (offset > source.size || source.size - offset < size) return false;
  return source.readAt(source.context, offset, buffer, size) == static_cast<int64_t>(size);
}

}  // namespace

bool PacArchiveFind(const PacSource& source, std::string_view upperName, PacLocation* found) {
  // Names are compared on their first 32 bytes: an entry stored cut to 32
  // bytes is found by its long name.
  if (upperName.empty()) return false;
  const auto firstByte = static_cast<unsigned char>(upperName[0]);
  if (firstByte >= PacBucketCount) return false;  // byte 255 has no bucket

  unsigned char bucket[8];
  if (!ReadWhole(source, PacBucketTableOffset + uint64_t{firstByte} * 8, bucket, sizeof(bucket))) return false;
  const sys::ByteReader bucketFields(bucket, sizeof(bucket));
  uint32_t n = bucketFields.u32(4);
  if (n == 0) return false;

  char wanted[PacNameBytes];
  PacPadName(upperName, wanted);
  uint32_t half = n / 2;
  int64_t probe = int64_t{bucketFields.u32(0)} + half;
  for (;;) {
    unsigned char entry[sizeof(PacEntry)];
    int order;  // the wanted name against the probed entry's
    if (probe >= 0 && ReadWhole(source, PacEntryTableOffset + uint64_t(probe) * sizeof(PacEntry), entry,
                                sizeof(entry))) {
      order = std::memcmp(wanted, entry, PacNameBytes);
      if (order == 0) {
        const sys::ByteReader entryFields(entry, sizeof(entry));
        uint32_t size = entryFields.u32(offsetof(PacEntry, size));
        uint32_t offset = entryFields.u32(offsetof(PacEntry, offset));
        uint64_t end = uint64_t{offset} + size;
        if (end > source.size || end > UINT32_MAX) return false;
        *found = {offset, size};
        return true;
      }
    } else {
      // Unreadable: step back towards the table when past its end.
      order = probe < 0 ? 1 : -1;
    }
    n = half > 0 ? n - half : n - 1;
    half = n / 2;
    if (n == 0) return false;
    uint32_t step = half > 0 ? half : 1;
    probe = order < 0 ? probe - step : probe + step;
  }
}

bool PacArchiveHoldsExtension(const PacSource& source, const std::vector<std::string>& upperExtensions) {
  unsigned char buckets[PacBucketCount * sizeof(PacBucket)];
  if (!ReadWhole(source, PacBucketTableOffset, buckets, sizeof(buckets))) return false;
  const sys::ByteReader bucketFields(buckets, sizeof(buckets));
  uint64_t entries = 0;
  for (uint32_t k = 0; k < PacBucketCount; ++k)
    entries = std::max(entries, uint64_t{bucketFields.u32(k * 8)} + bucketFields.u32(k * 8 + 4));
  if (source.size <= PacEntryTableOffset) return false;
  entries = std::min(entries, (source.size - PacEntryTableOffset) / sizeof(PacEntry));
  // In blocks, so that a table read from the file costs few reads.
  constexpr uint64_t BlockEntries = 256;
  unsigned char block[BlockEntries * sizeof(PacEntry)];
  for (uint64_t first = 0; first < entries; first += BlockEntries) {
    const uint64_t count = std::min(BlockEntries, entries - first);
    if (!ReadWhole(source, PacEntryTableOffset + first * sizeof(PacEntry), block, count * sizeof(PacEntry)))
      return false;
    for (uint64_t i = 0; i < count; ++i) {
      const char* name = reinterpret_cast<const char*>(block + i * sizeof(PacEntry));
      const std::string_view stored(name, strnlen(name, PacNameBytes));
      for (const std::string& extension : upperExtensions)
        if (stored.size() > extension.size() && stored.ends_with(extension)) return true;
    }
  }
  return false;
}

}  // namespace tev
