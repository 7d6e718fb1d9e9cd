// Bounded views of "Script.src" and its table files (see script_image.h for
// the limits). Everything here works on caller-owned bytes.
#include "format/script_image.h"

#include <cstring>

#include "sys/byte_stream.h"

namespace adv {

// Checks and addresses the compiled script and its table files in caller-owned buffers, testing
// every offset against the buffer size before it is read. ScriptImageCheck validates the header of
// Script.src. The table helpers work on a table file's bytes once TableImageSizeOk passes and
// TableImageDescramble has run. They count records, find a File.dat name by halving search, test
// Text.dat offsets, and address Mem.dat words and Point.dat labels. Record counts come from the
// size, except TableImageCount, which returns the stored header count as it stands.
bool ScriptImageCheck(const uint8_t* data, size_t size, ScriptImageInfo* info) {
  if (!data || size < sizeof(ScriptHeader) || size > MaxScriptFileSize) return false;
  if (std::memcmp(data, ScriptMagic, sizeof(ScriptMagic)) != 0) return false;
  const sys::ByteReader bytes(data, size);
  uint32_t stamp = bytes.u32(offsetof(ScriptHeader, buildStamp));
  uint32_t start = bytes.u32(offsetof(ScriptHeader, startOffset));
  // The first instruction lies in the code; a start offset equal to the size
  // is an empty script, which the loop ends at once.
  if (start < LabelBase || start > size) return false;
  if (info) *info = {stamp, start};
  return true;
}

bool TableImageSizeOk(size_t size) { return size >= TableHeaderSize && size <= MaxScriptFileSize; }

void TableImageDescramble(uint8_t* data, size_t size) {
  // The 16-byte header stays unscrambled, so its marker and count can still be read; a file of
  // exactly 16 bytes has no body to descramble.
  if (!data || size <= TableHeaderSize || data[0] != ScrambleMarker) return;
  UnscrambleBuffer(data + TableHeaderSize, size - TableHeaderSize);
}

uint32_t TableImageCount(const uint8_t* data, size_t size) {
  if (!data || size < TableHeaderSize) return 0;
  return sys::ByteReader(data, size).u32(TableCountOffset);
}

// A partial record at the end is not counted; for example, a size of 86 gives (86 - 16) / 32 = 2
// records.
uint32_t FileListRecordCount(size_t size) {
  return size < TableHeaderSize ? 0 : static_cast<uint32_t>((size - TableHeaderSize) / FileRecordSize);
}

const uint8_t* FileListRecord(const uint8_t* data, size_t size, uint32_t record) {
  if (!data || record >= FileListRecordCount(size)) return nullptr;
  return data + TableHeaderSize + static_cast<size_t>(record) * FileRecordSize;
}

int32_t FileListSearch(const uint8_t* data, size_t size, const uint8_t name[FileNameSize]) {
  if (!data || !name) return -1;
  // Halving search over [low, high): every name present is found.
  uint32_t low = 0;
  uint32_t high = FileListRecordCount(size);
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    // memcmp compares unsigned bytes, which matches File.dat's sort order, so a name is found only
    // in a list sorted that way. The middle index is always below the count, so the record pointer
    // is never null.
    int order = std::memcmp(name, FileListRecord(data, size, middle), FileRecordSize);
    if (order == 0) return static_cast<int32_t>(middle);
    if (order < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return -1;
}

bool TextListOffsetOk(size_t size, uint32_t offset) {
  // An offset must leave 4 bytes for the text id; a size of 24 allows offsets 16 to 20. The size
  // >= 4 test keeps size - 4 from wrapping.
  return offset >= TableHeaderSize && size >= 4 && offset <= size - 4;
}

uint32_t MemListWordCount(size_t size) {
  return size < TableHeaderSize ? 0 : static_cast<uint32_t>((size - TableHeaderSize) / 4);
}

// The pointer is writable, so a caller can change a Mem.dat word in place.
uint8_t* MemListWord(uint8_t* data, size_t size, uint32_t word) {
  if (!data || word >= MemListWordCount(size)) return nullptr;
  return data + TableHeaderSize + static_cast<size_t>(word) * 4;
}

uint32_t PointListLabelCount(size_t size) { return MemListWordCount(size); }

bool PointListLabel(const uint8_t* data, size_t size, uint32_t label, uint32_t* offset) {
  // Labels count back from the end, with label 1 at the last 4 bytes. Because the count excludes
  // the header, no label reaches below byte 16; for example, a size of 24 allows labels 1 and 2,
  // and label 2 is read at byte 16.
  if (!data || label == 0 || label > PointListLabelCount(size)) return false;
  *offset = sys::ByteReader(data, size).u32(size - static_cast<size_t>(label) * 4);
  return true;
}

}  // namespace adv
