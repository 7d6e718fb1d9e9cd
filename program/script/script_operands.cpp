// Text and file operands: how a command turns a Text.dat offset, a File.dat
// record number or a string register into bytes, and the File.dat search.
// Every offset and record number is checked against its table (script_image.h).
#include <algorithm>
#include <cstring>

#include "script/instruction_set.h"
#include "script/script_files.h"
#include "format/script_image.h"
#include "script/script_log.h"
#include "text/message_layout.h"

namespace adv {
namespace {

constexpr uint32_t TextIdSize = 4;

bool IsStringRef(uint32_t value) { return (value & StringRefBit) != 0; }

// Upper-cases ASCII letters in place, stepping over the second byte of every
// double-byte character; a lead byte right before the terminator ends it.
void UpperCaseFileName(char* name, size_t size) {
  for (size_t i = 0; i < size && name[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      if (i + 1 >= size || name[i + 1] == '\0') break;
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      name[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
}

// Ends a text (at most room bytes) on a whole character: a lead byte
// whose trail byte was cut off, by the buffer's size or by the end of
// Text.dat, is dropped rather than shown as a broken character.
void EndOnWholeCharacter(char* text, size_t room) {
  const size_t length = strnlen(text, room);
  for (size_t at = 0; at < length; ++at) {
    if (!AdvTextIsLeadByte(static_cast<uint8_t>(text[at]))) continue;
    if (at + 1 == length) text[at] = '\0';
    ++at;
  }
}

}  // namespace

void AdvGetTextOperand(char* out, const ScriptTables& tables, uint32_t value, uint32_t size) {
  if (!out || size == 0) return;
  std::memset(out, 0, size);
  if (value == EmptyTextValue || size <= TextIdSize) return;
  const size_t room = size - TextIdSize - 1;
  if (IsStringRef(value)) {
    if (value == EmptyFileNameValue) return;
    const char* text = AdvStringRegister(value & ~StringRefBit);
    std::memcpy(out + TextIdSize, text, strnlen(text, std::min<size_t>(room, StringRegisterSize)));
    EndOnWholeCharacter(out + TextIdSize, room);
    return;
  }
  const uint8_t* textList = tables.buffer[TableTextList];
  uint32_t textSize = tables.size[TableTextList];
  if (!textList || !TextListOffsetOk(textSize, value)) {
    AdvLog(LogKeyError, "text offset out of range %u (Text.dat %u bytes)", value, textSize);
    return;
  }
  std::memcpy(out, textList + value, std::min<uint32_t>(size, textSize - value));
  out[size - 1] = '\0';
  EndOnWholeCharacter(out + TextIdSize, room);
}

void AdvGetFileOperand(char* out, const ScriptTables& tables, uint32_t value, int32_t mark) {
  std::memset(out, 0, FileNameSize);
  if (value == EmptyTextValue) return;
  if (IsStringRef(value)) {
    if (value == EmptyFileNameValue) return;
    uint32_t stringRegister = value & ~StringRefBit;
    if (stringRegister >= static_cast<uint32_t>(StringRegisterCount)) {
      AdvLog(LogKeyError, "string register out of range %u", stringRegister);
      return;  // no name, and nothing to record as accessed
    }
    const char* text = AdvStringRegister(stringRegister);
    std::memcpy(out, text, strnlen(text, FileNameSize - 1));
    if (std::strncmp(out, "http", 4) == 0) return;
    UpperCaseFileName(out, FileNameSize);
    if (!mark) return;
    int32_t record = AdvFileListFind(tables, out);
    if (record >= 0)
      AdvAccessMark(static_cast<uint32_t>(record));
    else
      AdvAccessEntryEnsure(out);
    return;
  }
  const uint8_t* record =
      FileListRecord(tables.buffer[TableFileList], tables.size[TableFileList], value);
  if (!record) {
    AdvLog(LogKeyError, "file record out of range %u (File.dat %u records)", value,
           FileListRecordCount(tables.size[TableFileList]));
    return;
  }
  if (mark) AdvAccessMark(value);
  std::memcpy(out, record, FileRecordSize);
}

int32_t AdvFileListFind(const ScriptTables& tables, const char* name) {
  return FileListSearch(tables.buffer[TableFileList], tables.size[TableFileList],
                        reinterpret_cast<const uint8_t*>(name));
}

}  // namespace adv
