// The pack-archive writer: turns a set of files into a ".pac" archive in the
// layout the engine reads (TEV/core/pack_archive_format.h), and reads an
// archive's table back for listing. Used by the tevpack tool, by tests and by
// benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tevpack {

// One file to store: its name in the game's byte form (code page 932) and its bytes.
struct PackFile {
  std::string name;
  std::string data;
};

// Builds an archive in memory. Names are stored upper-cased; a name that is
// empty, longer than the 32 bytes an entry holds (it would have to be cut),
// begins with byte 255, or equals another name after upper-casing is refused
// (false, with the reason in *error).
bool BuildPackArchive(const std::vector<PackFile>& files, std::string* archive, std::string* error);

// Writes an archive of every file in folder and its subfolders to outPath.
// Each file is stored under its own name alone, as the engine looks names up
// (a folder part of a wanted name plays no role), its UTF-8 name converted to
// code page 932; two files that would get the same stored name, a name that
// does not fit an entry and anything that is neither a file nor a folder are
// refused with the paths involved. script_asm's record of a build
// (scriptasm::BuildRecordName) and the files it keeps while it writes one
// (scriptasm::ScriptAsmFileKind) are left out, their paths added to
// *leftOut. The
// archive is written to a temporary file beside outPath and renamed over it,
// so a failure leaves no half-written archive. False with the reason in
// *error.
bool WritePackArchive(const std::string& folder, const std::string& outPath, std::string* error,
                      std::vector<std::string>* leftOut = nullptr);

// One entry of an archive's table, as stored.
struct PackEntryInfo {
  std::string name;  // the stored name (code page 932, upper case)
  uint32_t size = 0;
  uint32_t offset = 0;
};

// Reads the bucket and entry tables of the archive at path: its entries in
// table order. False with the reason in *error for a file that is not a
// whole archive (a table or an entry reaching past its end).
bool ReadPackTable(const std::string& path, std::vector<PackEntryInfo>* entries, std::string* error);

}  // namespace tevpack
