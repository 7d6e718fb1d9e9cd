// Reading and writing the five files of a compiled script in a folder, and
// the text files the tools read.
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

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes, error)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

// Every file is written whole under a temporary name first and only then
// renamed over the old one, so a write that fails (a full disk) leaves the
// build that was there whole.
bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error) {
  std::vector<std::pair<std::string, const std::vector<uint8_t>*>> outputs = {
      {folder + "/" + adv::ScriptFileName, &files.script}};
  for (int i = 0; i < adv::TableFileCount; ++i)
    outputs.emplace_back(folder + "/" + adv::TableFileNames[i], &files.tables[i]);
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
  if (!ReadFile(folder + "/" + adv::ScriptFileName, &files->script, error)) return false;
  for (int i = 0; i < adv::TableFileCount; ++i)
    if (!ReadFile(folder + "/" + adv::TableFileNames[i], &files->tables[i], error)) return false;
  return true;
}

FolderBuild ReadFolderBuild(const std::string& folder, GameFiles* files, std::string* problem) {
  std::vector<std::pair<std::string, std::vector<uint8_t>*>> inputs = {{adv::ScriptFileName, &files->script}};
  for (int i = 0; i < adv::TableFileCount; ++i) inputs.emplace_back(adv::TableFileNames[i], &files->tables[i]);
  std::string present, missing, unreadable;
  int missingCount = 0;
  for (const auto& [name, bytes] : inputs) {
    const std::string path = folder + "/" + name;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
      missing += missing.empty() ? path : ", " + path;
      ++missingCount;
      continue;
    }
    present += present.empty() ? name : ", " + name;
    std::string message;
    if ((std::filesystem::is_directory(path, error) || !ReadFile(path, bytes, &message)) && unreadable.empty())
      unreadable = path;
  }
  if (present.empty()) return FolderBuild::None;
  if (!unreadable.empty()) {
    *problem = unreadable + " cannot be read";
    return FolderBuild::Damaged;
  }
  if (!missing.empty()) {
    *problem = missing + (missingCount == 1 ? " is" : " are") + " missing, while " +
               folder + " holds " + present + " of a build";
    return FolderBuild::Damaged;
  }
  return FolderBuild::Read;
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
