// Reading and writing the five files of a compiled script in a folder (with
// script_asm's record of the build beside them), and the text files the
// tools read.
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
namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file.fail()) return true;
  *error = "cannot write " + path;
  return false;
}

// Reads at most limit bytes of the file.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error, size_t limit = SIZE_MAX) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  bytes->clear();
  char buffer[1 << 16];
  while (bytes->size() < limit && file.read(buffer, static_cast<std::streamsize>(sizeof(buffer))).gcount() > 0) {
    const size_t got = std::min(static_cast<size_t>(file.gcount()), limit - bytes->size());
    bytes->insert(bytes->end(), buffer, buffer + got);
  }
  if (file.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, error)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

const char* BuildFileName(int index) { return index == 0 ? adv::ScriptFileName : adv::TableFileNames[index - 1]; }
const std::vector<uint8_t>& BuildFile(const GameFiles& files, int index) {
  return index == 0 ? files.script : files.tables[index - 1];
}
std::vector<uint8_t>& BuildFile(GameFiles& files, int index) {
  return index == 0 ? files.script : files.tables[index - 1];
}

// Every file is written whole under a temporary name first and only then
// renamed over the old one, so a write that fails (a full disk) leaves the
// build that was there whole. The record goes last: a build cut off between
// the renames then has files its record does not describe, which the next
// build names as damage.
bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error, std::string_view record) {
  const std::vector<uint8_t> recordBytes(record.begin(), record.end());
  std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs;
  for (int i = 0; i < BuildFileCount; ++i) outputs.emplace_back(folder + "/" + BuildFileName(i), &BuildFile(files, i));
  if (!record.empty()) outputs.emplace_back(folder + "/" + BuildRecordName, &recordBytes);
  // A rename over a folder fails: found before any file is replaced.
  for (const auto& [path, bytes] : outputs) {
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored) && !std::filesystem::is_regular_file(path, ignored)) {
      *error = "cannot write " + path + ": it is not a file";
      return false;
    }
  }
  auto temporary = [](const std::string& path) { return path + ".writing"; };
  bool written = true;
  for (const auto& [path, bytes] : outputs) written = written && WriteFile(temporary(path), *bytes, error);
  for (const auto& [path, bytes] : outputs) {
    std::error_code ignored;
    if (written && std::rename(temporary(path).c_str(), path.c_str()) != 0) {
      *error = "cannot write " + path;
      written = false;
    }
    std::filesystem::remove(temporary(path), ignored);
  }
  return written;
}

bool ReadGameFiles(const std::string& folder, GameFiles* files, std::string* error) {
  for (int i = 0; i < BuildFileCount; ++i)
    if (!ReadFile(folder + "/" + BuildFileName(i), &BuildFile(*files, i), error)) return false;
  return true;
}

bool FolderBuild::Empty() const {
  return recordState == FileState::Missing &&
         std::all_of(std::begin(states), std::end(states), [](FileState state) { return state == FileState::Missing; });
}

bool FolderBuild::AllRead() const {
  return std::all_of(std::begin(states), std::end(states), [](FileState state) { return state == FileState::Read; });
}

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
  if (recordState != FileState::Missing) present += (present.empty() ? "" : ", ") + std::string(BuildRecordName);
  return missing + (missingCount == 1 ? " is" : " are") + " missing, while " + folder + " holds " + present +
         " of a build";
}

FolderBuild ReadFolderBuild(const std::string& folder) {
  FolderBuild build;
  auto read = [&](const std::string& name, std::vector<uint8_t>* bytes, size_t limit) {
    const std::string path = folder + "/" + name;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return FileState::Missing;
    std::string message;
    if (std::filesystem::is_directory(path, error) || !ReadFile(path, bytes, &message, limit))
      return FileState::Unreadable;
    return FileState::Read;
  };
  for (int i = 0; i < BuildFileCount; ++i)
    build.states[i] = read(BuildFileName(i), &BuildFile(build.files, i), SIZE_MAX);
  std::vector<uint8_t> record;
  build.recordState = read(BuildRecordName, &record, MaxBuildRecordSize + 1);
  build.record.assign(record.begin(), record.end());
  return build;
}

std::vector<StoredText> ReadTextRecords(const std::vector<uint8_t>& table) {
  std::vector<StoredText> records;
  for (uint32_t offset = adv::TableHeaderSize; adv::TextListOffsetOk(table.size(), offset);) {
    const char* text = reinterpret_cast<const char*>(table.data() + offset + 4);
    const size_t length = strnlen(text, table.size() - offset - 4);
    records.push_back({offset, sys::ByteReader(table).u32(offset), std::string(text, length)});
    offset += 4 + static_cast<uint32_t>(length) + 1;
  }
  return records;
}

}  // namespace scriptasm
