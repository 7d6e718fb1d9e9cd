// The test-script assembler and disassembler: a readable text form of the
// game's compiled script in, "Script.src" with "File.dat", "Text.dat",
// "Mem.dat" and "Point.dat" out, and back. The text form is described in
// tools/README.md. The encoding, the operand kinds, the command table and the
// scramble masks come from the game program's own definitions
// (program/format/script_format.h, command_names.inc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/script_format.h"

namespace scriptasm {

// The five files of a compiled script, as stored.
struct GameFiles {
  std::vector<uint8_t> script;                                // "Script.src"
  std::vector<uint8_t> tables[adv::TableFileCount];           // File.dat, Text.dat, Mem.dat, Point.dat
};

struct AssembleOptions {
  bool scramble = false;                 // scramble the table bodies ("$")
  std::optional<uint32_t> buildStamp;    // overrides .stamp
};

struct AssembleResult {
  bool ok = false;
  GameFiles files;
  std::string errors;  // "name:line: message" lines
};

// The register the assembler keeps at zero to read constants that do not fit
// an immediate from Mem.dat (kind 6 with n = this register). Scripts must not
// write it.
inline constexpr uint32_t ZeroRegister = 254;

AssembleResult Assemble(std::string_view source, const AssembleOptions& options = {},
                        std::string_view sourceName = "<source>");

// The text form of a compiled script. Files the assembler wrote assemble back
// to the same bytes.
std::string Disassemble(const GameFiles& files);

// Writes the five files into folder (which must exist); false with a message.
bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error);
// Reads the five files from folder; false with a message.
bool ReadGameFiles(const std::string& folder, GameFiles* files, std::string* error);

}  // namespace scriptasm
