// Data files and the data-file commands (see data_file.h). Arguments are
// listed in push order, so each handler pops them last first:
//
//   0x12001e open_file (name)                   handle id or 0
//   0x12001f read_file (count, first cell, handle)  1 or 0
//   0x120022 file_string (dest, word, handle)
//   0x120021 set_file_pointer (origin, offset, handle)
//   0x120020 close_file (handle)
//
// The read position is a u32 the script may set anywhere; every read tests
// its end in 64 bits against the word area, and a string entry is copied only
// when it lies wholly inside the image.
#include "interface/data_file.h"

#include <algorithm>
#include <cstring>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "shell/string_helpers.h"
#include "sys/file.h"

namespace adv {
namespace {

// The most bytes of one field (a string's quotes included); a longer field
// is read on as the next one.
constexpr int32_t FieldSize = 512;
constexpr uint32_t StringWordBit = 0x80000000u;
// read_file writes at most this many TempMemory cells from its first cell.
constexpr int64_t ReadCellLimit = 256;

bool IsWhiteSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint32_t g_nextId = 1;

// A fresh id: never 0 and never one that is open.
uint32_t NewId(ScriptContext* ctx) {
  for (;;) {
    const uint32_t id = g_nextId++;
    if (g_nextId == 0) g_nextId = 1;
    if (id != 0 && !AdvDataFileFind(ctx, id)) return id;
  }
}

void FreeHandle(DataFileHandle* handle) {
  if (handle->pData) TevMemoryFree(handle->pData);
  TevMemoryFree(handle);
}

// The handle of a popped id; logs "<command> not handle" when it is not open.
DataFileHandle* HandleOrLog(ScriptContext* ctx, int32_t id, const char* command) {
  DataFileHandle* handle = AdvDataFileFind(ctx, static_cast<uint32_t>(id));
  if (!handle) AdvLog(LogKeyError, "%s not handle", command);
  return handle;
}

int32_t CmdOpenFile(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::No);
  AdvSetResult(ctx, 0);
  if (!ctx->openDataFiles) {
    AdvLog(LogKeyError, "open_file handle create error");
    return 1;
  }
  TevFileInfo info{};
  const sys::File file(TevFileCreate(name.text, &info));
  if (!file) {
    AdvLog(LogKeyError, "open_file error : %s", name.text);
    return 1;
  }
  if (info.size > MaxDataFileSize) {
    AdvLog(LogKeyError, "open_file error : %s (%u bytes, larger than %u)", name.text, info.size, MaxDataFileSize);
    return 1;
  }
  std::vector<uint8_t> text(info.size);
  if (!text.empty() && !sys::fileReadExact(file.handle(), text.data(), text.size())) {
    AdvLog(LogKeyError, "open_file error : %s (short read)", name.text);
    return 1;
  }
  const DataFileImage image = AdvDataFileParse(text.data(), text.size());
  if (image.splitFields)
    AdvLog(LogKeyError, "open_file : %s : %u fields longer than %d bytes read on as the next field", name.text,
           image.splitFields, FieldSize);
  auto* handle = static_cast<DataFileHandle*>(TevMemoryAlloc(sizeof(DataFileHandle), 1));
  if (!handle) {
    AdvLog(LogKeyError, "open_file handle create error");
    return 1;
  }
  if (!image.bytes.empty()) {
    handle->pData = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(image.bytes.size()), 1));
    if (!handle->pData) {
      TevMemoryFree(handle);
      AdvLog(LogKeyError, "open_file handle create error");
      return 1;
    }
    std::memcpy(handle->pData, image.bytes.data(), image.bytes.size());
  }
  handle->dwPos = 0;
  handle->dwSize = static_cast<uint32_t>(image.bytes.size());
  handle->dwWords = image.wordBytes;
  handle->id = NewId(ctx);
  if (!TevListPush(ctx->openDataFiles, reinterpret_cast<intptr_t>(handle), DataFileListId)) {
    FreeHandle(handle);
    AdvLog(LogKeyError, "open_file handle create error");
    return 1;
  }
  AdvSetResult(ctx, static_cast<int32_t>(handle->id));
  AdvLog(LogKeyCommand, "[%u]open_file %s", handle->id, name.text);
  return 1;
}

int32_t CmdReadFile(ScriptContext* ctx) {
  const int32_t id = PopInt(ctx);
  const int32_t firstCell = PopInt(ctx);
  const int32_t count = PopInt(ctx);
  AdvSetResult(ctx, 0);
  DataFileHandle* handle = HandleOrLog(ctx, id, "read_file");
  if (!handle) return 1;
  if (count < 0 || firstCell < 0) {
    AdvLog(LogKeyError, "read_file : negative count or cell refused (%d, %d)", count, firstCell);
    return 1;
  }
  if (int64_t{handle->dwPos} + 4 * int64_t{count} > handle->dwWords || int64_t{firstCell} + count > ReadCellLimit) {
    AdvLog(LogKeyCommand, "read_file eof");
    return 1;
  }
  for (int32_t i = 0; i < count; ++i)
    ctx->tempMemory[firstCell + i] = static_cast<int32_t>(GetU32(handle->pData + handle->dwPos + 4 * i));
  handle->dwPos += 4 * static_cast<uint32_t>(count);
  AdvSetResult(ctx, 1);
  return 1;
}

int32_t CmdFileString(ScriptContext* ctx) {
  const int32_t id = PopInt(ctx);
  const auto word = static_cast<uint32_t>(PopInt(ctx));
  const auto dest = static_cast<uint32_t>(PopInt(ctx));
  DataFileHandle* handle = HandleOrLog(ctx, id, "file_string");
  if (!handle) return 1;
  char* stringRegister = AdvDestinationRegister(dest);
  if (!stringRegister) {
    AdvLogNotStringType("file_string");
    return 1;
  }
  const uint64_t entry = uint64_t{handle->dwWords} + (word & ~StringWordBit);
  if (entry + 2 > handle->dwSize) {
    AdvLog(LogKeyError, "file_string : %08X is no string of the file", word);
    return 1;
  }
  const uint8_t* bytes = handle->pData + entry;
  const uint32_t length = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8;
  if (entry + 2 + length > handle->dwSize) {
    AdvLog(LogKeyError, "file_string : %08X is no string of the file", word);
    return 1;
  }
  AdvStringRegisterSet(stringRegister, std::string_view(reinterpret_cast<const char*>(bytes + 2), length));
  return 1;
}

int32_t CmdSetFilePointer(ScriptContext* ctx) {
  const int32_t id = PopInt(ctx);
  const auto offset = static_cast<uint32_t>(PopInt(ctx));
  const int32_t origin = PopInt(ctx);
  DataFileHandle* handle = HandleOrLog(ctx, id, "set_file_pointer");
  if (!handle) return 1;
  // u32 arithmetic: a position far outside the words only makes reads
  // report their end.
  if (origin == 0) handle->dwPos = 4 * offset;
  else if (origin == 1) handle->dwPos += 4 * offset;
  else if (origin == 2) handle->dwPos = handle->dwSize + 4 * offset;
  return 1;
}

int32_t CmdCloseFile(ScriptContext* ctx) {
  const int32_t id = PopInt(ctx);
  DataFileHandle* handle = HandleOrLog(ctx, id, "close_file");
  if (!handle) return 1;
  if (TevListDelete(ctx->openDataFiles, reinterpret_cast<intptr_t>(handle))) FreeHandle(handle);
  return 1;
}

}  // namespace

std::vector<char> AdvDataFileFilter(const uint8_t* text, size_t size) {
  std::vector<char> out;
  out.reserve(size + 1);
  bool wroteSinceLineEnd = false;
  for (size_t i = 0; i < size;) {
    const uint8_t c = text[i];
    if (c == '"') {
      // A quoted section is copied whole, its closing quote included.
      out.push_back(static_cast<char>(text[i++]));
      while (i < size && text[i] != '"') out.push_back(static_cast<char>(text[i++]));
      if (i < size) out.push_back(static_cast<char>(text[i++]));
      wroteSinceLineEnd = true;
    } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
      // The comment takes its line end with it.
      while (i < size && text[i] != '\r' && text[i] != '\n') ++i;
      if (i < size && text[i] == '\r') ++i;
      if (i < size && text[i] == '\n') ++i;
    } else if (c == '\n') {
      if (wroteSinceLineEnd) out.push_back('\n');
      wroteSinceLineEnd = false;
      ++i;
    } else if (IsWhiteSpace(c)) {
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
      wroteSinceLineEnd = true;
      ++i;
    }
  }
  out.push_back('\0');
  return out;
}

DataFileImage AdvDataFileParse(const uint8_t* text, size_t size) {
  const std::vector<char> filtered = AdvDataFileFilter(text, size);
  std::vector<uint32_t> words;
  std::vector<uint8_t> strings;
  uint32_t splitFields = 0;
  // The filtered text ends at its first NUL.
  for (const char* p = filtered.data(); *p != '\0';) {
    // Room for a whole field and its terminator.
    char field[FieldSize + 1];
    const int32_t copied = AdvCopyToken(field, p, ",\n", FieldSize + 1) - 1;
    const char* start = p;
    p += copied;
    if (*p == ',' || *p == '\n') ++p;  // a field cut for length goes on as the next one
    else if (*p != '\0') ++splitFields;
    if (p == start) ++p;                // never in place
    if (field[0] == '"') {
      const char* value = field + 1;
      const char* end = std::strchr(value, '"');
      const size_t length = end ? static_cast<size_t>(end - value) : std::strlen(value);
      words.push_back(StringWordBit | static_cast<uint32_t>(strings.size()));
      strings.push_back(static_cast<uint8_t>(length));
      strings.push_back(static_cast<uint8_t>(length >> 8));
      strings.insert(strings.end(), value, value + length);
    } else {
      words.push_back(static_cast<uint32_t>(AdvParseInt(field, nullptr)));
    }
  }
  DataFileImage image;
  image.wordBytes = static_cast<uint32_t>(4 * words.size());
  image.splitFields = splitFields;
  image.bytes.resize(image.wordBytes + strings.size());
  for (size_t i = 0; i < words.size(); ++i) PutU32(image.bytes, 4 * i, words[i]);
  if (!strings.empty()) std::memcpy(image.bytes.data() + image.wordBytes, strings.data(), strings.size());
  return image;
}

DataFileHandle* AdvDataFileFind(ScriptContext* ctx, uint32_t id) {
  if (id == 0 || !ctx->openDataFiles) return nullptr;
  for (TevListNode* node = ctx->openDataFiles->next; node; node = node->next) {
    if (node->id != DataFileListId) continue;
    auto* handle = reinterpret_cast<DataFileHandle*>(node->data);
    if (handle && handle->id == id) return handle;
  }
  return nullptr;
}

void AdvDataFileFreeAll(ScriptContext* ctx) {
  if (!ctx->openDataFiles) return;
  while (ctx->openDataFiles->next) {
    auto* handle = reinterpret_cast<DataFileHandle*>(TevListPopFirst(ctx->openDataFiles));
    if (handle) FreeHandle(handle);
  }
}

void AdvDataFileCloseAll(ScriptContext* ctx) {
  AdvDataFileFreeAll(ctx);
  TevListRelease(ctx->openDataFiles);
  ctx->openDataFiles = nullptr;
}

void AdvDataFileCommandsBind() {
  AdvCommandBind(Command::open_file, CmdOpenFile);
  AdvCommandBind(Command::read_file, CmdReadFile);
  AdvCommandBind(Command::file_string, CmdFileString);
  AdvCommandBind(Command::set_file_pointer, CmdSetFilePointer);
  AdvCommandBind(Command::close_file, CmdCloseFile);
}

}  // namespace adv
