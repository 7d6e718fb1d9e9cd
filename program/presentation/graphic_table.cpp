// Reading "graphic.dat" (see graphic_table.h for its layout and limits).
#include "presentation/graphic_table.h"

#include <cstring>

#include "TEV.h"
#include "host/script_files.h"
#include "host/script_format.h"
#include "host/script_image.h"
#include "host/script_log.h"

namespace adv {

GraphicTable& AdvGraphicTableGet() {
  static GraphicTable table{};
  return table;
}

int32_t AdvGraphicTableInstall(uint8_t* block, uint32_t fileSize) {
  AdvGraphicTableFree();
  if (!block) return 0;
  if (fileSize < GraphicTableHeadSize) {
    AdvLog(LogKeyError, "%s: %u bytes is shorter than its header", GraphicTableFileName, fileSize);
    TevMemoryFree(block);
    return 0;
  }
  if (block[0] == ScrambleMarker) UnscrambleBuffer(block + TableHeaderSize, fileSize - TableHeaderSize);
  GraphicTable& table = AdvGraphicTableGet();
  const uint8_t* bucket = block + TableHeaderSize;
  for (uint32_t i = 0; i < GraphicBucketCount; ++i, bucket += sizeof(GraphicBucket)) {
    table.buckets[i].count = static_cast<uint16_t>(bucket[0] | bucket[1] << 8);
    table.buckets[i].unused = static_cast<uint16_t>(bucket[2] | bucket[3] << 8);
    table.buckets[i].offset = ReadLe32(bucket + 4);
  }
  table.block = block;
  table.fileSize = fileSize;
  table.recordArea = block + GraphicTableHeadSize;
  table.recordAreaSize = fileSize - GraphicTableHeadSize;
  table.loaded = 1;
  return 1;
}

int32_t AdvGraphicTableLoad() {
  uint32_t size = 0;
  uint8_t* block = AdvFileReadWhole(GraphicTableFileName, 1, &size);
  if (!block) {
    AdvGraphicTableFree();
    return 0;  // a game without named graphics
  }
  return AdvGraphicTableInstall(block, size);
}

void AdvGraphicTableFree() {
  GraphicTable& table = AdvGraphicTableGet();
  TevMemoryFree(table.block);
  std::memset(&table, 0, sizeof(table));
}

}  // namespace adv
