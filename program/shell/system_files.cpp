// "system.dat", "access.dat", "archive.dat", the build-stamp check and the
// save-folder clean (see system_files.h for the layouts and limits).
#include "shell/system_files.h"

#include <algorithm>
#include <cstring>

#include "TEV.h"
#include "shell/program_values.h"
#include "script/script_files.h"
#include "format/script_image.h"
#include "script/script_log.h"
#include "shell/script_paths.h"
#include "shell/string_helpers.h"
#include "sys/byte_stream.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace adv {
namespace {

// The longest "archive.dat" read; its fields are cut at 259 bytes anyway.
constexpr size_t MaxArchiveListSize = 64u << 10;

// Whether "system.dat" and "access.dat" may be written: false while a stored
// file that this run could not read, and could not keep aside either, is in
// their place; it is never written over. Set by the reads of the start
// task's first frame (game thread), read by the writes at its exit (UI
// thread, after the game thread has ended) and by save_system_data.
bool g_systemFileWritable = true;
bool g_accessFileWritable = true;

// Reads the u32 at offset of a file found through the file layer.
bool ReadWordThroughFileLayer(const char* name, uint32_t offset, uint32_t* value) {
  TevFileInfo info{};
  const sys::File file(TevFileCreate(name, &info));
  if (!file) return false;
  uint8_t word[4];
  if (info.size < uint64_t{offset} + 4 || sys::fileSeek(file.handle(), offset, sys::FileCurrent) < 0 ||
      !sys::fileReadExact(file.handle(), word, sizeof(word)))
    return false;
  *value = sys::ByteReader(word, sizeof(word)).u32(0);
  return true;
}

// A new zeroed counted block of length bytes (at least 1), or null.
uint8_t* BitmapAlloc(uint32_t length) {
  return static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(std::max<uint32_t>(length, 1)), 1));
}

// The bitmap length the current tables need: count / divisor + 1 bytes, 0
// when the table is not loaded.
uint32_t NeededLength(const ScriptTables& tables, TableFile which, uint32_t divisor, uint32_t limit) {
  if (!tables.buffer[which]) return 0;
  uint32_t count = std::min(TableImageCount(tables.buffer[which], tables.size[which]), limit);
  if (which == TableFileList) count = std::min(count, FileListRecordCount(tables.size[which]));
  return count / divisor + 1;
}

// Grows a bitmap to length bytes, keeping its bits; false without memory.
bool BitmapGrow(uint8_t** bitmap, uint32_t* currentLength, uint32_t length) {
  if (*bitmap && *currentLength >= length) return true;
  uint8_t* grown = BitmapAlloc(length);
  if (!grown) return false;
  if (*bitmap) {
    std::memcpy(grown, *bitmap, *currentLength);
    TevMemoryFree(*bitmap);
  }
  *bitmap = grown;
  *currentLength = length;
  return true;
}

void ShowCountWarning(const char* utf8Text) {
  sys::messageBox(TevGetWindowHandle(), sys::cp932(utf8Text), sys::cp932("警告"), sys::MbTopmost | sys::MbIconWarning);
}

// The count at byte 12 of a table file through the file layer, capped.
bool TableCount(const char* name, uint32_t limit, uint32_t* count) {
  TevFileInfo info{};
  const sys::File file(TevFileCreate(name, &info));
  if (!file) return false;
  uint8_t header[TableHeaderSize];
  if (info.size < TableHeaderSize || !sys::fileReadExact(file.handle(), header, sizeof(header))) return false;
  *count = sys::ByteReader(header, sizeof(header)).u32(TableCountOffset);
  // File.dat holds one 32-byte record per file: a count beyond its records is
  // a damaged header.
  if (std::strcmp(name, TableFileNames[TableFileList]) == 0 && *count > FileListRecordCount(info.size)) {
    AdvErrorLog("%s: count %u is more than its %u records", name, *count, FileListRecordCount(info.size));
    *count = FileListRecordCount(info.size);
  }
  if (*count > limit) {
    AdvErrorLog("%s: count %u is capped at %u", name, *count, limit);
    *count = limit;
  }
  return true;
}

void ArchiveListBox(const char* text) {
  sys::messageBox(TevGetWindowHandle(), text, "error", sys::MbTopmost | sys::MbIconWarning);
}

// Where the bitmaps of a "system.dat" image lie.
struct SystemFileBitmaps {
  uint32_t readLength = 0;
  size_t readAt = 0;
  uint32_t accessLength = 0;
  size_t accessAt = 0;
};

// Checks the layout of a whole "system.dat" image: the fixed blocks, then
// each bitmap length against the bytes that follow it. False for an image
// that does not parse.
bool SystemFileLayout(const sys::ByteReader& file, SystemFileBitmaps* bitmaps) {
  uint64_t at = SystemFileBitmapsOffset;
  if (!file.fits(at, 4)) return false;
  bitmaps->readLength = file.u32(at);
  at += 4;
  if (!file.fits(at, bitmaps->readLength)) return false;
  bitmaps->readAt = at;
  at += bitmaps->readLength;
  if (!file.fits(at, 4)) return false;
  bitmaps->accessLength = file.u32(at);
  at += 4;
  if (!file.fits(at, bitmaps->accessLength)) return false;
  bitmaps->accessAt = at;
  return true;
}

// A stored file that is there but could not be taken is moved to its
// ".bad" name first, replacing an older one, so what it holds (the player's
// settings, read marks and system memory; the access records at its head)
// can still be recovered. When it cannot be moved, *writable becomes false:
// it is not written over in this run.
void KeepAside(const char* name, const char* keptName, bool* writable) {
  const std::string path = AdvSaveFilePath(name);
  if (!sys::fileExists(path)) return;
  const std::string kept = AdvSaveFilePath(keptName);
  if (sys::fileMove(path, kept)) {
    AdvErrorLog("%s could not be read; kept as %s before anything replaces it", path.c_str(), kept.c_str());
    return;
  }
  *writable = false;
  AdvErrorLog("%s could not be read and cannot be kept as %s; it is not written over", path.c_str(), kept.c_str());
}

bool EndsWith(const std::string& name, const char* suffix) {
  size_t length = std::strlen(suffix);
  return name.size() >= length && name.compare(name.size() - length, length, suffix) == 0;
}

}  // namespace

std::string AdvSaveFilePath(const char* name) { return std::string(AdvProgramValues().saveFolder) + "\\" + name; }

// ---- "system.dat" ----

void AdvSettingsDefaults(SettingsBlock* settings) {
  settings->allMosaicThumbnails = 0;
  settings->windowMode = 0;
  settings->unreadSkip = 0;
  settings->effectsOn = 1;
  settings->aspectPositioning = 1;
  settings->newestSaveSlot = -1;
  settings->autoModeWait = 50;
  settings->textSpeed = 50;
  settings->cursorAutoHideTime = 0;
  settings->messageWindowBase = -1;
  settings->messageWindowAlpha = -1;
  std::memset(settings->nameColours, 0, sizeof(settings->nameColours));
}

bool AdvSystemDataParse(const uint8_t* bytes, size_t size, StartTaskData* data, const char** error) {
  const sys::ByteReader file(bytes, size);
  SystemFileBitmaps bitmaps;
  if (!SystemFileLayout(file, &bitmaps)) {
    *error = sys::cp932("システムファイルの読み込みに失敗。[file read error]");
    return false;
  }
  const uint32_t readLength = bitmaps.readLength;
  const uint32_t accessLength = bitmaps.accessLength;

  uint8_t* readBitmap = BitmapAlloc(readLength);
  if (!readBitmap) {
    *error = sys::cp932("システムファイルの読み込みに失敗。[memory allocate error : 0x00]");
    return false;
  }
  uint8_t* accessBitmap = BitmapAlloc(accessLength);
  if (!accessBitmap) {
    TevMemoryFree(readBitmap);
    *error = sys::cp932("システムファイルの読み込みに失敗。[memory allocate error : 0x01]");
    return false;
  }
  // The layout check has placed every block inside the file.
  file.copy(bitmaps.readAt, readBitmap, readLength);
  file.copy(bitmaps.accessAt, accessBitmap, accessLength);

  file.copy(SystemFileSettingsOffset, &data->settings, sizeof(SettingsBlock));
  AdvSoundSettingsRead(bytes + SystemFileSoundOffset,
                       size > SystemFileSoundOffset ? std::min(size - SystemFileSoundOffset, SoundSettingsSize) : 0,
                       &data->context.soundState);
  file.copy(SystemFileMemoryOffset, data->context.systemMemory, sizeof(data->context.systemMemory));
  AdvSystemBitmapsFree(data);
  data->readFlagBitmap = readBitmap;
  data->readFlagBitmapLength = readLength;
  data->accessBitmap = accessBitmap;
  data->accessBitmapLength = accessLength;
  return true;
}

std::vector<uint8_t> AdvSystemDataImage(const StartTaskData* data) {
  std::vector<uint8_t> image;
  AdvSystemDataImageInto(data, &image);
  return image;
}

void AdvSystemDataImageInto(const StartTaskData* data, std::vector<uint8_t>* into) {
  const uint32_t readLength = data->readFlagBitmap ? data->readFlagBitmapLength : 0;
  const uint32_t accessLength = data->accessBitmap ? data->accessBitmapLength : 0;
  std::vector<uint8_t>& image = *into;
  // From the system memory on every byte is written below; the blocks before
  // it may leave gaps, which are zero.
  image.resize(SystemFileBitmapsOffset + 8 + size_t{readLength} + accessLength);
  std::fill_n(image.begin(), SystemFileMemoryOffset, uint8_t{0});
  sys::ByteWriter file(image.data(), image.size());
  file.putU16(0, SystemFileVersion);
  file.putBytes(SystemFileSettingsOffset, &data->settings, sizeof(SettingsBlock));
  AdvSoundSettingsWrite(image.data() + SystemFileSoundOffset, &data->context.soundState);
  file.putBytes(SystemFileMemoryOffset, data->context.systemMemory, sizeof(data->context.systemMemory));
  size_t at = SystemFileBitmapsOffset;
  file.putU32(at, readLength);
  at += 4;
  file.putBytes(at, data->readFlagBitmap, readLength);
  at += readLength;
  file.putU32(at, accessLength);
  at += 4;
  file.putBytes(at, data->accessBitmap, accessLength);
}

bool AdvSystemDataRead(StartTaskData* data) {
  g_systemFileWritable = true;
  const sys::WholeFile file = sys::readWholeFile(AdvSaveFilePath(SystemFileName), MaxSystemFileSize);
  const char* error = nullptr;
  if (file.status == sys::ReadStatus::Missing) {
    error = sys::cp932("システムファイルの読み込みに失敗。[file open error]");
  } else if (!file.ok()) {
    error = sys::cp932("システムファイルの読み込みに失敗。[file read error]");
  } else if (AdvSystemDataParse(file.bytes.data(), file.bytes.size(), data, &error)) {
    return true;
  }
  AdvErrorLog("%s", error);
  return false;
}

int32_t AdvSystemDataCreate(StartTaskData* data) {
  // Everything but the settings words and the sound volumes starts at zero.
  data->voiceCheck = 0;
  std::memset(data->context.systemMemory, 0, sizeof(data->context.systemMemory));
  AdvSystemBitmapsFree(data);
  AdvSettingsDefaults(&data->settings);
  AdvSoundSettingsDefaults(&data->context.soundState);

  uint32_t stamp = 0;
  if (!ReadWordThroughFileLayer(ScriptFileName, offsetof(ScriptHeader, buildStamp), &stamp)) {
    AdvErrorLog("%s", sys::cp932("システムファイルの作成に失敗。[Script.rc]"));
    return 0;
  }
  data->settings.buildStamp = stamp;

  uint32_t textCount = 0;
  if (!TableCount(TableFileNames[TableTextList], MaxTextCount, &textCount)) {
    AdvErrorLog("%s", sys::cp932("システムファイルの作成に失敗。[Text.dat]"));
    return 0;
  }
  if (textCount > TextCountWarning)
    ShowCountWarning("テキストワード数が基準値をオーバーしました。\n管理者に報告してください。");
  uint8_t* readBitmap = BitmapAlloc(textCount / 8 + 1);
  if (!readBitmap) {
    AdvErrorLog("%s", sys::cp932("システムファイルの作成に失敗。[メモリ不足 : 0x00]"));
    return 0;
  }
  data->readFlagBitmap = readBitmap;
  data->readFlagBitmapLength = textCount / 8 + 1;

  uint32_t fileCount = 0;
  if (!TableCount(TableFileNames[TableFileList], MaxFileCount, &fileCount)) {
    AdvErrorLog("%s", sys::cp932("システムファイルの作成に失敗。[File.dat]"));
    return 0;
  }
  if (fileCount > FileCountWarning)
    ShowCountWarning("画像ファイル数が基準値をオーバーしました。\n管理者に報告してください。");
  uint8_t* accessBitmap = BitmapAlloc(fileCount / 4 + 1);
  if (!accessBitmap) {
    AdvErrorLog("%s", sys::cp932("システムファイルの作成に失敗。[メモリ不足 : 0x01]"));
    return 0;
  }
  data->accessBitmap = accessBitmap;
  data->accessBitmapLength = fileCount / 4 + 1;

  KeepAside(SystemFileName, SystemFileKeptName, &g_systemFileWritable);
  if (AdvSystemDataWrite(data)) AdvErrorLog("%s", sys::cp932("システムファイルを作成。"));
  return 1;
}

int32_t AdvSystemDataWrite(StartTaskData* data) {
  data->settings.windowMode = TevCheckWindowMode();
  return AdvSystemImageWrite(AdvSystemDataImage(data)) ? 1 : 0;
}

void AdvSystemImageSetWindowMode(std::vector<uint8_t>* image, int32_t windowMode) {
  constexpr size_t At = SystemFileSettingsOffset + offsetof(SettingsBlock, windowMode);
  if (image->size() >= At + 4) sys::ByteWriter(image->data(), image->size()).putI32(At, windowMode);
}

bool AdvSystemImageWrite(const std::vector<uint8_t>& image) {
  std::string path = AdvSaveFilePath(SystemFileName);
  if (!g_systemFileWritable) {
    AdvErrorLog("%s: not written over; it could not be read", path.c_str());
    return false;
  }
  if (!sys::writeFileAtomic(path, image.data(), image.size())) {
    AdvErrorLog("%s", sys::cp932("システムファイルの読み込みに失敗 [file open error]"));
    AdvErrorLog("%s: the write failed; the old file is kept", path.c_str());
    return false;
  }
  return true;
}

void AdvSystemBitmapsEnsure(StartTaskData* data) {
  const ScriptTables& tables = data->context.tables;
  uint32_t readLength = NeededLength(tables, TableTextList, 8, MaxTextCount);
  uint32_t accessLength = NeededLength(tables, TableFileList, 4, MaxFileCount);
  if (readLength && !BitmapGrow(&data->readFlagBitmap, &data->readFlagBitmapLength, readLength))
    AdvErrorLog("read-flag bitmap: no memory for %u bytes", readLength);
  if (accessLength && !BitmapGrow(&data->accessBitmap, &data->accessBitmapLength, accessLength))
    AdvErrorLog("access bitmap: no memory for %u bytes", accessLength);
}

void AdvSystemBitmapsFree(StartTaskData* data) {
  TevMemoryFree(data->readFlagBitmap);
  TevMemoryFree(data->accessBitmap);
  data->readFlagBitmap = nullptr;
  data->accessBitmap = nullptr;
  data->readFlagBitmapLength = 0;
  data->accessBitmapLength = 0;
}

// ---- "access.dat" ----

void AdvAccessParse(uint8_t* bytes, size_t size) {
  UnscrambleBuffer(bytes, size);
  for (size_t at = 0; size - at >= sizeof(AccessEntry); at += sizeof(AccessEntry)) {
    // A 32-character name has no terminator in the file.
    char name[sizeof(AccessEntry::name) + 1] = {};
    std::memcpy(name, bytes + at, sizeof(AccessEntry::name));
    AdvAccessAdd(name, bytes[at + sizeof(AccessEntry::name)]);
  }
}

std::vector<uint8_t> AdvAccessImage(const StartTaskData* data) {
  std::vector<uint8_t> image;
  AdvAccessRecordsInto(data, &image);
  ScrambleBuffer(image.data(), image.size());
  return image;
}

void AdvAccessRecordsInto(const StartTaskData* data, std::vector<uint8_t>* records) {
  records->clear();
  if (!data->accessList) return;
  for (TevListNode* node = data->accessList->next; node; node = node->next) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(node->data);
    if (bytes) records->insert(records->end(), bytes, bytes + sizeof(AccessEntry));
  }
}

void AdvAccessRead(StartTaskData*) {
  g_accessFileWritable = true;
  std::string path = AdvSaveFilePath(AccessFileName);
  sys::WholeFile file = sys::readWholeFile(path, MaxAccessFileSize);
  if (file.status == sys::ReadStatus::TooLarge || file.status == sys::ReadStatus::Failed) {
    AdvErrorLog("%s: cannot be read or larger than %zu bytes; ignored", path.c_str(), MaxAccessFileSize);
    KeepAside(AccessFileName, AccessFileKeptName, &g_accessFileWritable);
    return;
  }
  if (file.ok() && !file.bytes.empty()) AdvAccessParse(file.bytes.data(), file.bytes.size());
}

int32_t AdvAccessWrite(StartTaskData* data) {
  if (!data->accessList) return 0;
  // The whole file is made in memory before the old one is touched.
  return AdvAccessImageWrite(AdvAccessImage(data)) ? 1 : 0;
}

bool AdvAccessImageWrite(const std::vector<uint8_t>& image) {
  std::string path = AdvSaveFilePath(AccessFileName);
  if (!g_accessFileWritable) {
    AdvErrorLog("%s: not written over; it could not be read", path.c_str());
    return false;
  }
  if (!sys::writeFileAtomic(path, image.data(), image.size())) {
    AdvErrorLog("%s: the write failed; the old file is kept", path.c_str());
    return false;
  }
  return true;
}

// ---- "archive.dat", build stamp, clean-up ----

namespace {

// Registers a search folder (relative to the program folder, or absolute)
// unless it leads outside the game's folders.
void SearchFolderRegister(const char* name) {
  if (AdvScriptPathAllowed(name, nullptr))
    TevSystemPathSet(name);
  else
    AdvErrorLog("%s: the folder %s lies outside the game's folders; not searched", ArchiveListFileName, name);
}

// "archive.dat" in the folder of the program folder, read where it really
// lies only inside the game's folders (else as missing).
sys::WholeFile ArchiveListRead(const char* folder) {
  const std::string name = std::string(folder) + "\\" + ArchiveListFileName;
  std::string path;
  if (!AdvScriptPathAllowed(name.c_str(), &path)) return {};
  return sys::readWholeFile(path, MaxArchiveListSize);
}

}  // namespace

bool AdvArchiveListRegister(const char* text, int32_t index) {
  char field[ProgramPathSize];
  if (AdvGetField(field, text, index, ',', sizeof(field)) == 0) return false;
  int32_t length = AdvRemoveChars(field, "\r\n \t", static_cast<int32_t>(std::strlen(field)), 4);
  field[std::min<int32_t>(length, ProgramPathSize - 1)] = '\0';
  char name[ProgramPathSize];
  for (int32_t part = 0; AdvGetField(name, field, part, '|', sizeof(name)) != 0; ++part) {
    if (name[0] != '\0') SearchFolderRegister(name);
  }
  return true;
}

int32_t AdvArchiveListLoad(int32_t index) {
  SearchFolderRegister("data");
  sys::WholeFile file = ArchiveListRead("data");
  if (file.status == sys::ReadStatus::Missing) file = ArchiveListRead("csv");
  if (file.status == sys::ReadStatus::Missing) {
    ArchiveListBox("ArchiveData Fail");
    return 0;
  }
  if (file.status == sys::ReadStatus::TooLarge) {
    ArchiveListBox("ArchiveData Memory Allocate");
    return 0;
  }
  if (!file.ok()) {
    ArchiveListBox("ArchiveData Read Fail");
    return 0;
  }
  file.bytes.push_back(0);
  if (!AdvArchiveListRegister(reinterpret_cast<const char*>(file.bytes.data()), index)) {
    ArchiveListBox("ArchiveData Read Fail");
    return 0;
  }
  return 1;
}

bool AdvScriptStampCheck() {
  const std::string path = AdvSaveFilePath(SystemFileName);
  const sys::WholeFile file = sys::readWholeFile(path, MaxSystemFileSize);
  if (file.status == sys::ReadStatus::Missing) return false;
  const sys::ByteReader bytes(file.bytes);
  // A file that does not parse holds no stamp to compare: the start replaces
  // it with the defaults (keeping it aside), and the question would offer to
  // delete the saves for it.
  SystemFileBitmaps bitmaps;
  if (!file.ok() || !SystemFileLayout(bytes, &bitmaps)) {
    AdvErrorLog("%s does not parse; its build stamp is not compared", path.c_str());
    return false;
  }
  uint32_t scriptStamp = 0;
  // Without a script nothing is compared: the question would offer to delete
  // the player's data for a fault the script load reports by itself.
  if (!ReadWordThroughFileLayer(ScriptFileName, offsetof(ScriptHeader, buildStamp), &scriptStamp)) return false;
  return bytes.u32(SystemFileSettingsOffset) != scriptStamp;
}

int32_t AdvStoredWindowMode() {
  const sys::WholeFile file = sys::readWholeFile(AdvSaveFilePath(SystemFileName), MaxSystemFileSize);
  if (!file.ok()) return 0;
  const sys::ByteReader bytes(file.bytes);
  SystemFileBitmaps bitmaps;
  // A file that does not parse is replaced by the defaults, in window mode.
  if (!SystemFileLayout(bytes, &bitmaps)) return 0;
  return bytes.i32(SystemFileSettingsOffset + offsetof(SettingsBlock, windowMode)) != 0 ? 1 : 0;
}

int32_t AdvSaveFolderClean() {
  const char* folder = AdvProgramValues().saveFolder;
  std::vector<sys::FolderEntry> entries;
  if (!sys::listFolder(folder, &entries)) return 0;
  for (const sys::FolderEntry& entry : entries) {
    if (entry.kind != sys::FolderEntry::File) continue;
    if (EndsWith(entry.name, ".dat") || EndsWith(entry.name, ".jpg")) sys::deleteFileInFolder(folder, entry.name);
  }
  return 1;
}

}  // namespace adv
