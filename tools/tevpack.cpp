// tevpack: packs the files of a folder (and of its subfolders) into a ".pac"
// archive, or lists the table of an archive.
//
//   tevpack <folder> <archive.pac>
//   tevpack --list <archive.pac>
//
// Every file is stored under its own name alone: the engine finds archived
// files by name, whatever folder a script puts before it. script_asm's record
// of a build ("BuildRecord.txt", beside the compiled script) stays out, and
// so do its lock and the temporary files of a build it was writing.
// Packing says how many files went in; a name that cannot be stored, or two
// files that would share one, stop it. Exit code 0 on success; 1 with a
// message on standard error otherwise (the old archive, if any, is left as
// it was).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pack_writer.h"
#include "script_assembler/build_record.h"
#include "sys/text_codec.h"

namespace {

constexpr const char* Usage =
    "usage: tevpack <folder> <archive.pac>\n"
    "       tevpack --list <archive.pac>\n"
    "Packs every file in folder and its subfolders under its own name (names\n"
    "are stored upper case, at most 32 bytes), but for script_asm's record of a\n"
    "build (BuildRecord.txt) and its lock and temporary files; --list prints\n"
    "an archive's table.\n";

int List(const std::string& path) {
  std::vector<tevpack::PackEntryInfo> entries;
  std::string error;
  if (!tevpack::ReadPackTable(path, &entries, &error)) {
    std::fprintf(stderr, "tevpack: %s\n", error.c_str());
    return 1;
  }
  std::printf("%-32s %10s %10s\n", "name", "size", "offset");
  uint64_t total = 0;
  for (const tevpack::PackEntryInfo& entry : entries) {
    std::printf("%-32s %10u %10u\n", sys::toUtf8(entry.name).c_str(), entry.size, entry.offset);
    total += entry.size;
  }
  std::printf("%zu files, %llu bytes\n", entries.size(), static_cast<unsigned long long>(total));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--list") return List(argv[2]);
  if (argc != 3 || argv[1][0] == '-') {
    std::fputs(Usage, stderr);
    return 1;
  }
  std::string error;
  std::vector<std::string> leftOut;
  if (!tevpack::WritePackArchive(argv[1], argv[2], &error, &leftOut)) {
    std::fprintf(stderr, "tevpack: %s\n", error.c_str());
    return 1;
  }
  std::vector<tevpack::PackEntryInfo> entries;
  if (tevpack::ReadPackTable(argv[2], &entries, &error))
    std::printf("tevpack: %zu files from %s into %s\n", entries.size(), argv[1], argv[2]);
  for (const std::string& path : leftOut) {
    const char* kind = scriptasm::ScriptAsmFileKind(std::filesystem::path(path).filename().string());
    std::printf("tevpack: left out %s, %s (the game never reads it)\n", path.c_str(), kind ? kind : "");
  }
  return 0;
}
