// Reading "graphic.dat" (see graphic_table.h for its layout and limits), the
// look-up of a named graphic and the application of its record.
#include "presentation/graphic_table.h"

#include <cstring>

#include "TEV.h"
#include "script/script_files.h"
#include "format/script_format.h"
#include "format/script_image.h"
#include "script/script_log.h"
#include "presentation/anime.h"
#include "presentation/layer_object.h"
#include "sys/byte_stream.h"

namespace adv {

// One table for the whole program, zero-initialised on first use; the functions below read and
// reset it in place.
GraphicTable& AdvGraphicTableGet() {
  static GraphicTable table{};
  return table;
}

int32_t AdvGraphicTableInstall(uint8_t* block, uint32_t fileSize) {
  // Any earlier table is dropped before the new block is examined, so a failed install leaves no
  // table loaded.
  AdvGraphicTableFree();
  if (!block) return 0;
  // A short block is freed here. On success the table keeps the block until AdvGraphicTableFree.
  if (fileSize < GraphicTableHeadSize) {
    AdvLog(LogKeyError, "%s: %u bytes is shorter than its header", GraphicTableFileName, fileSize);
    TevMemoryFree(block);
    return 0;
  }
  // A leading marker byte means the bytes after the table header are scrambled; they are restored
  // in place before any bucket is read.
  if (block[0] == ScrambleMarker) UnscrambleBuffer(block + TableHeaderSize, fileSize - TableHeaderSize);
  GraphicTable& table = AdvGraphicTableGet();
  const sys::ByteReader file(block, fileSize);
  for (uint32_t i = 0; i < GraphicBucketCount; ++i) {
    // Buckets sit back to back after the table header, each read as two u16 fields and a u32
    // offset into the record area.
    const size_t at = TableHeaderSize + size_t{i} * sizeof(GraphicBucket);
    table.buckets[i].count = file.u16(at);
    table.buckets[i].unused = file.u16(at + 2);
    table.buckets[i].offset = file.u32(at + 4);
  }
  table.block = block;
  table.fileSize = fileSize;
  table.recordArea = block + GraphicTableHeadSize;
  // Bucket offsets and counts are checked against this size at look-up time, not here.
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
  // Zeroing also clears loaded, so later look-ups fail until the next install.
  std::memset(&table, 0, sizeof(table));
}

int32_t AdvGraphicFind(const char* name, GraphicRecord* record) {
  // The record is zeroed first, so every failing path leaves it empty.
  std::memset(record, 0, sizeof(*record));
  const GraphicTable& table = AdvGraphicTableGet();
  if (!table.loaded || !name) return 0;
  // A name's bucket is its first byte; the byte 255 has none.
  const auto first = static_cast<uint8_t>(name[0]);
  if (first >= GraphicBucketCount) return 0;
  const GraphicBucket& bucket = table.buckets[first];
  // The bucket's records must lie inside the record area, whatever its count
  // and offset say.
  const uint64_t begin = bucket.offset;
  // Counted in 64 bits so that a large offset plus count cannot wrap around and pass the bound
  // check.
  const uint64_t end = begin + uint64_t{bucket.count} * GraphicRecordSize;
  if (end > table.recordAreaSize) return 0;
  for (uint64_t at = begin; at < end; at += GraphicRecordSize) {
    const uint8_t* entry = table.recordArea + at;
    // A match needs every byte of the fixed-size name field to be equal; the whole record is then
    // copied out.
    if (std::memcmp(entry, name, sizeof(record->name)) == 0) {
      std::memcpy(record, entry, sizeof(*record));
      return 1;
    }
  }
  return 0;
}

GraphicFileName AdvGraphicImageFile(const char* name, const GraphicRecord* found) {
  GraphicFileName file{};
  const size_t limit = sizeof(GraphicRecord::fileName);
  // The record's own file name wins when it is non-empty; otherwise the looked-up name is used,
  // copied at most up to the field's length.
  const char* source = found && found->fileName[0] ? found->fileName : name;
  if (source) std::memcpy(file.text, source, strnlen(source, limit));
  return file;
}

void AdvGraphicApply(LayerObject* object, const GraphicRecord* record, uint32_t mask) {
  // A record without flags changes nothing, not even the object's stored graphic.
  if (!object || !record || record->flags == 0) return;
  // The record may be the object's own copy.
  const GraphicRecord applied = *record;
  object->graphic = applied;
  // Only the parts that are both flagged in the record and allowed by the caller's mask are
  // applied.
  const uint32_t bits = applied.flags & mask;
  SpriteRecord* sprite = object->hSprite;
  if (bits & GraphicRenderMode) TevSpriteSetRenderMode(sprite, applied.renderMode + 1);
  if (bits & GraphicAnime) {
    // One extra zero byte terminates a name that fills the whole field.
    char anime[sizeof(applied.animeName) + 1] = {};
    std::memcpy(anime, applied.animeName, sizeof(applied.animeName));
    AdvAnimeLoad(anime, object);
  }
  if (bits & GraphicColour) TevSpriteSetColor(sprite, applied.colour);
  if (bits & GraphicScale) {
    // A percentage of 150 becomes a scale of 1.5 on both axes.
    const float scale = static_cast<float>(applied.scalePercent) / 100.0f;
    TevSpriteSetScale(sprite, scale, scale);
  }
  if (bits & GraphicPosition)
    TevSpriteMovePos(sprite, static_cast<float>(applied.x), static_cast<float>(applied.y), 0.0f);
  if (bits & GraphicCenter) TevSpriteSetCenterOffset(sprite, applied.centerX, applied.centerY);
}

}  // namespace adv
