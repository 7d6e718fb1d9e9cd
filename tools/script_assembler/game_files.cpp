// Reading the five files of a compiled script from a folder (with
// script_asm's record of the build beside them), and the text files the
// tools read. Writing them is build_folder.cpp's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "format/script_image.h"
#include "script_assembler.h"
#include "sys/byte_stream.h"

namespace scriptasm {

// Reads at most limit bytes, in 64 KiB chunks. With limit 100000, the second chunk adds only 34464
// of its 65536 bytes and the loop stops at exactly 100000, so a longer file is cut without an
// error.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  bytes->clear();
  char buffer[1 << 16];
  // A short final read still has a gcount above zero, so the tail before end of file is kept.
  while (bytes->size() < limit && file.read(buffer, static_cast<std::streamsize>(sizeof(buffer))).gcount() > 0) {
    const size_t got = std::min(static_cast<size_t>(file.gcount()), limit - bytes->size());
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  // Reaching end of file sets only failbit, so only badbit counts as a read error.
  if (file.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

// The bytes are copied unchanged, with no decoding or line-ending conversion.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadBinaryFile(path, &bytes, error)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

// BuildFolderFileNames must list the files in the same order as BuildFileName and BuildFile index
// them.
static_assert(BuildFolderFileNames[0] == adv::ScriptFileName &&
              BuildFolderFileNames[1] == adv::TableFileNames[0] && BuildFolderFileNames[2] == adv::TableFileNames[1] &&
              BuildFolderFileNames[3] == adv::TableFileNames[2] && BuildFolderFileNames[4] == adv::TableFileNames[3]);

// Index 0 is the script and 1 to 4 are tables[index - 1]; any other index is out of range.
const char* BuildFileName(int index) { return index == 0 ? adv::ScriptFileName : adv::TableFileNames[index - 1]; }
const std::vector<uint8_t>& BuildFile(const GameFiles& files, int index) {
  return index == 0 ? files.script : files.tables[index - 1];
}
std::vector<uint8_t>& BuildFile(GameFiles& files, int index) {
  return index == 0 ? files.script : files.tables[index - 1];
}

// Stops at the first file that fails, leaving the earlier files filled in and error set.
bool ReadGameFiles(const std::string& folder, GameFiles* files, std::string* error) {
  for (int i = 0; i < BuildFileCount; ++i)
    if (!ReadBinaryFile(folder + "/" + BuildFileName(i), &BuildFile(*files, i), error)) return false;
  return true;
}

bool FolderBuild::Empty() const {
  return recordState == FileState::Missing &&
         std::all_of(std::begin(states), std::end(states), [](FileState state) { return state == FileState::Missing; });
}

bool FolderBuild::AllRead() const {
  return std::all_of(std::begin(states), std::end(states), [](FileState state) { return state == FileState::Read; });
}

// The first unreadable file takes precedence over any missing ones. The result is "" when nothing
// is missing. For example, with only the second file missing, it reads "F/name is missing, while F
// holds ... of a build".
std::string FolderBuild::Problem(const std::string& folder) const {
  std::string present, missing;
  int missingCount = 0;
  for (int i = 0; i < BuildFileCount; ++i) {
    const std::string name = BuildFileName(i);
    if (states[i] == FileState::Unreadable) return folder + "/" + name + " cannot be read";
    if (states[i] == FileState::Missing) {
      missing += (missing.empty() ? "" : ", ") + folder + "/" + name;
      ++missingCount;
    } else {
      present += (present.empty() ? "" : ", ") + name;
    }
  }
  if (missing.empty()) return "";
  // The record is named among the present files only when it exists, though it is never reported
  // as missing.
  if (recordState != FileState::Missing) present += (present.empty() ? "" : ", ") + std::string(BuildRecordName);
  return missing + (missingCount == 1 ? " is" : " are") + " missing, while " + folder + " holds " + present +
         " of a build";
}

FolderBuild ReadFolderBuild(const std::string& folder) {
  FolderBuild build;
  auto read = [&](const std::string& name, std::vector<uint8_t>* bytes, size_t limit) {
    const std::string path = folder + "/" + name;
    std::error_code error;
    // An error from exists counts as Missing, while a directory or a failed read counts as
    // Unreadable.
    if (!std::filesystem::exists(path, error)) return FileState::Missing;
    std::string message;
    if (std::filesystem::is_directory(path, error) || !ReadBinaryFile(path, bytes, &message, limit))
      return FileState::Unreadable;
    return FileState::Read;
  };
  for (int i = 0; i < BuildFileCount; ++i)
    build.states[i] = read(BuildFileName(i), &BuildFile(build.files, i), SIZE_MAX);
  std::vector<uint8_t> record;
  // Reading one byte past MaxBuildRecordSize lets a caller see that an oversized record went over
  // the limit without reading all of it.
  build.recordState = read(BuildRecordName, &record, MaxBuildRecordSize + 1);
  build.record.assign(record.begin(), record.end());
  return build;
}

std::vector<StoredText> ReadTextRecords(const std::vector<uint8_t>& table) {
  std::vector<StoredText> records;
  // Each record is a 4-byte id followed by a zero-terminated text.
  for (uint32_t offset = adv::TableHeaderSize; adv::TextListOffsetOk(table.size(), offset);) {
    const char* text = reinterpret_cast<const char*>(table.data() + offset + 4);
    // The bound stops strnlen at the table's end when the last text has no zero byte.
    const size_t length = strnlen(text, table.size() - offset - 4);
    records.push_back({offset, sys::ByteReader(table).u32(offset), std::string(text, length)});
    // The step skips the id, the text and its zero byte. A 5-byte text at offset H puts the next
    // record at H + 10.
    offset += 4 + static_cast<uint32_t>(length) + 1;
  }
  return records;
}

}  // namespace scriptasm
