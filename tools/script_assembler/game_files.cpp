// Reading and writing the five files of a compiled script in a folder, and
// the text files the tools read.
#include <fstream>
#include <iterator>

#include "script_assembler.h"

namespace scriptasm {
namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (file.good()) return true;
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

bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error) {
  if (!WriteFile(folder + "/" + adv::ScriptFileName, files.script, error)) return false;
  for (int i = 0; i < adv::TableFileCount; ++i)
    if (!WriteFile(folder + "/" + adv::TableFileNames[i], files.tables[i], error)) return false;
  return true;
}

bool ReadGameFiles(const std::string& folder, GameFiles* files, std::string* error) {
  if (!ReadFile(folder + "/" + adv::ScriptFileName, &files->script, error)) return false;
  for (int i = 0; i < adv::TableFileCount; ++i)
    if (!ReadFile(folder + "/" + adv::TableFileNames[i], &files->tables[i], error)) return false;
  return true;
}

}  // namespace scriptasm
