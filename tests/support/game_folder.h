// A game assembled into a folder for a test: the script and its four table
// files through the script assembler (tools/script_assembler), "graphic.dat"
// tables built from records, and pack archives through the pack writer
// (tools/pack_writer.h). Failures are recorded as test failures and returned
// as false, so a caller writes ASSERT_TRUE(AssembleGame(...)).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pack_writer.h"
#include "script_assembler.h"

namespace adv {
struct GraphicRecord;  // presentation/layer_object.h
}

namespace testing_support {

// Assembles source and writes "Script.src", "File.dat", "Text.dat", "Mem.dat"
// and "Point.dat" into folder (made when missing); the assembled files go to
// *files when given.
bool AssembleGame(std::string_view source, const std::filesystem::path& folder,
                  const scriptasm::AssembleOptions& options = {}, scriptasm::GameFiles* files = nullptr);

// A "graphic.dat" record with that name and flags, everything else 0 (the
// caller includes presentation/layer_object.h).
adv::GraphicRecord GraphicRecordOf(const char* name, uint32_t flags);
// A "graphic.dat" image holding the records, each bucket's records one after
// the other in the order given.
std::vector<uint8_t> GraphicTableFile(const std::vector<adv::GraphicRecord>& records);

// Script lines that store the registers r1 to r<count> in SystemMemory 0 to
// count - 1, which "system.dat" keeps after the run (r20 is used).
std::string SystemMemoryStores(int count);
// SystemMemory[index] in the "system.dat" at path; 0xDEADBEEF when the file
// is too short to hold it.
uint32_t SystemMemoryWord(const std::filesystem::path& systemFile, size_t index);

// Sets the full-screen word of the settings in the "system.dat" at path, as
// a player who chose full screen (true) or window mode has it; false when the
// file is too short to hold it.
bool SetFullScreenWord(const std::filesystem::path& systemFile, bool fullScreen);

// Packs files into the archive at path (its folder made when missing).
bool WritePackArchive(const std::filesystem::path& path, const std::vector<tevpack::PackFile>& files);

// Makes folder a game that lumaro runs: the build's lumaro with its "dll"
// folder and its icon (the demo's), "data/archive.dat" holding archives, and a version block whose
// product name is productPrefix with the process and a count (one copy of a
// product runs at a time, so no two games of the tests share one). The
// product name; empty, after a test failure, when a file could not be made.
std::string InstallLumaro(const std::filesystem::path& folder, std::string_view productPrefix,
                          std::string_view archives = "");

}  // namespace testing_support
