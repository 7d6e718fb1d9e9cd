// Bounded views of the script files: every size, offset, index and record
// number that comes from "Script.src" or a table file is checked here, in one
// place per format, before anything is read. The loader, the operand look-ups,
// the disassembler and the fuzz targets all go through these functions.
//
// Limits and refusals:
// - A file larger than MaxScriptFileSize is refused (the loader reports it).
// - "Script.src" shorter than its 12-byte header, with another magic, or with
//   a start offset outside [12, file size] is refused.
// - A table file shorter than its 16-byte header is refused.
// - Look-ups outside a table (a File.dat record past the last whole record, a
//   Text.dat offset that is not inside the body with room for its text id, a
//   Mem.dat word past the last whole word, a Point.dat label past the body)
//   find nothing; the callers turn that into 0, an empty text or an empty name.
// Pure functions on caller-owned bytes; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/script_format.h"

namespace adv {

inline constexpr uint32_t MaxScriptFileSize = 256u << 20;

// ---- "Script.src" ----

struct ScriptImageInfo {
  uint32_t buildStamp = 0;
  uint32_t startOffset = 0;
};
// True when the image is a usable script; fills info.
bool ScriptImageCheck(const uint8_t* data, size_t size, ScriptImageInfo* info);

// ---- Table files ----

// True when a table file of this size has its whole header and is not too large.
bool TableImageSizeOk(size_t size);
// Descrambles the body in place when byte 0 is the scramble marker.
void TableImageDescramble(uint8_t* data, size_t size);
// The u32 count of the header (File.dat records, Text.dat text ids); 0 when
// the header is incomplete.
uint32_t TableImageCount(const uint8_t* data, size_t size);

// File.dat: the number of whole records, record r (null past the end), and
// the binary search for a 32-byte zero-padded name (-1 when absent).
uint32_t FileListRecordCount(size_t size);
const uint8_t* FileListRecord(const uint8_t* data, size_t size, uint32_t record);
int32_t FileListSearch(const uint8_t* data, size_t size, const uint8_t name[FileNameSize]);

// Text.dat: true when a record may start at offset (inside the body, with its
// four-byte text id before the end of the file).
bool TextListOffsetOk(size_t size, uint32_t offset);

// Mem.dat: the number of whole words, and word w (null past the end).
uint32_t MemListWordCount(size_t size);
uint8_t* MemListWord(uint8_t* data, size_t size, uint32_t word);

// Point.dat: label n >= 1 is the u32 at (size - 4n) as long as that lies in
// the body; false for n = 0 and past the body.
bool PointListLabel(const uint8_t* data, size_t size, uint32_t label, uint32_t* offset);
// The number of labels the body holds.
uint32_t PointListLabelCount(size_t size);

}  // namespace adv
