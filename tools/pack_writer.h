// The pack-archive writer: turns a set of files into a ".pac" archive in the
// layout the engine reads (TEV/core/pack_archive_format.h). Used by the
// tevpack tool, by tests and by benchmarks.
#pragma once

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

// Writes an archive of the regular files directly inside folder (their UTF-8
// names converted to code page 932; subfolders are not packed, since files
// are looked up by name alone) to outPath. The archive is written to a
// temporary file beside outPath and renamed over it, so a failure leaves no
// half-written archive. False with the reason in *error.
bool WritePackArchive(const std::string& folder, const std::string& outPath, std::string* error);

}  // namespace tevpack
