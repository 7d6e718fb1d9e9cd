// Data files opened by the script (open_file), kept on the open-data-file list
// of ScriptContext, and the data-file commands of group 0x12 (open_file,
// read_file, file_string, set_file_pointer, close_file).
//
// A data file is text: numbers and double-quoted strings separated by commas
// or line ends, with "//" comments. It is parsed whole into an image: the
// word area (one u32 per field, in file order: the number, or 0x80000000 |
// the offset of the field's entry in the string area) followed by the string
// area (each string field as a u16 length and its bytes).
//
// Limits: a data file larger than MaxDataFileSize is refused; a field is at
// most 511 bytes (a longer one is split) and a string at most 511 bytes. The
// script gets a 32-bit id from a table of the open files, never a pointer;
// an id that is not open is refused like 0.
//
// Interpreter thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/script_context.h"

namespace adv {

inline constexpr uint32_t MaxDataFileSize = 16u << 20;
inline constexpr int32_t DataFileListId = 256;

// One open data file (allocated with TevMemoryAlloc, on the open-data-file
// list); id is what the script holds.
struct DataFileHandle {
  uint8_t* pData;   // the image (TevMemoryAlloc), null for an empty one
  uint32_t dwPos;   // read position in bytes from the start of the word area
  uint32_t dwSize;  // bytes of the whole image
  uint32_t dwWords; // bytes of the word area
  uint32_t id;
};

// The parsed image of a data file's text and the size of its word area.
struct DataFileImage {
  std::vector<uint8_t> bytes;
  uint32_t wordBytes = 0;
  uint32_t splitFields = 0;  // fields longer than a field holds, read on as the next field
};

// The text with white space, empty lines and "//" comments removed (quoted
// sections kept as they are), line ends as single LFs.
std::vector<char> AdvDataFileFilter(const uint8_t* text, size_t size);
// Parses a data file's text into its image.
DataFileImage AdvDataFileParse(const uint8_t* text, size_t size);

// The open data file with that id, or null (0 and ids not open).
DataFileHandle* AdvDataFileFind(ScriptContext* ctx, uint32_t id);
// Frees every open data file; the list stays (script reset).
void AdvDataFileFreeAll(ScriptContext* ctx);
// Frees every open data file and the list itself (script release).
void AdvDataFileCloseAll(ScriptContext* ctx);
// Binds the data-file commands of group 0x12.
void AdvDataFileCommandsBind();

}  // namespace adv
