// The table of named graphics, "graphic.dat", read whole when the script is
// loaded. Layout (little-endian):
//   0-15     header; byte 0 "$" when everything from byte 16 on is scrambled
//   16-2055  255 buckets of 8 bytes {u16 record count, u16 unused, u32 offset
//            of the bucket's first record, counted from byte 2056}; a name's
//            bucket is its first byte
//   2056 on  GraphicRecord entries (132 bytes each)
// Limits: a file shorter than its 2056-byte head or larger than the script
// files' limit is refused (no graphic records, logged). Bucket counts and
// offsets are not trusted: a bucket whose records would reach past the end of
// the file finds nothing, and so does a name whose first byte (255) has no
// bucket. The look-up and the application of a record are declared with the
// layer objects (layer_object.h).
//
// Loaded and freed on the game thread; read by the layer code.
#pragma once

#include <cstdint>

namespace adv {

inline constexpr uint32_t GraphicBucketCount = 255;
inline constexpr uint32_t GraphicRecordSize = 132;
inline constexpr uint32_t GraphicTableHeadSize = 16 + GraphicBucketCount * 8;  // 2056

struct GraphicBucket {
  uint16_t count;
  uint16_t unused;
  uint32_t offset;  // from the start of the record area
};
static_assert(sizeof(GraphicBucket) == 8);

struct GraphicTable {
  GraphicBucket buckets[GraphicBucketCount];
  uint8_t* block;  // the whole file and one zero byte (counted block)
  uint32_t fileSize;
  const uint8_t* recordArea;  // block + 2056
  uint32_t recordAreaSize;
  int32_t loaded;
};

// The program's one graphic table.
GraphicTable& AdvGraphicTableGet();
// Installs a "graphic.dat" image: block holds fileSize bytes and one more, the
// table takes it over (and frees it when it is refused). 1, or 0 for a file
// shorter than its head.
int32_t AdvGraphicTableInstall(uint8_t* block, uint32_t fileSize);
// Reads "graphic.dat" through the file layer and installs it; 1, or 0 when
// the file is missing or refused (look-ups then find nothing).
int32_t AdvGraphicTableLoad();
// Frees the table and records it as not loaded.
void AdvGraphicTableFree();

}  // namespace adv
