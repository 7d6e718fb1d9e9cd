// The script assembler and disassembler: a readable text form of the game's
// compiled script in, "Script.src" with "File.dat", "Text.dat", "Mem.dat" and
// "Point.dat" out, and back; a command called by name is checked against the
// command table's arguments. The text form is described in
// tools/README.md. The encoding, the operand kinds, the command table and the
// scramble masks come from the game program's own definitions
// (program/format/script_format.h, command_names.inc).
#pragma once

#include <cstdint>
#include <map>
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
  // Check command calls against the command table's arguments: their
  // number, what each one is, and constants the game takes only in a range
  // (channels, entries, groups, slots). Tests that bind handlers of their own
  // (other arguments) to command names, or that make calls the game refuses
  // on purpose, turn it off; script_asm always checks.
  bool checkCalls = true;
};

// Where the code of one source line lies in "Script.src": the bytes from
// start up to end (offsets from the start of the file, the interpreter's
// program counter).
struct LineMapEntry {
  uint32_t start = 0;
  uint32_t end = 0;
  int line = 0;
};

// Where the places a save can point at come from in the source: the line of
// each Text.dat record (in record order), of each label by its number, and
// of the first use of each File.dat name.
struct LabelPlace {
  std::string name;
  int line = 0;
};
struct SourcePlaces {
  std::vector<int> textLines;
  std::map<uint32_t, LabelPlace> labels;
  std::map<std::string, int> fileLines;  // by the stored (upper-case, code page 932) name
};

struct AssembleResult {
  bool ok = false;
  GameFiles files;
  std::string errors;                 // "name:line: message" lines
  std::string warnings;               // "name:line: warning: message" lines (the files are made all the same)
  std::string messages;               // the errors and warnings together, in line order
  std::vector<LineMapEntry> lineMap;  // in code order, one entry per line that made code
  SourcePlaces places;
};

// The register the assembler keeps at zero to read constants that do not fit
// an immediate from Mem.dat (kind 6 with n = this register). A script that
// writes it is refused; the game's registers are r0 to r254, so a script has
// r0 to r253.
inline constexpr uint32_t ZeroRegister = 254;

// Whether core instruction opcode writes its operand word index (0 or 1)
// when that word is a decoded operand: the destination of the two-operand
// instructions and of pop.
constexpr bool CoreOperandWritten(uint32_t opcode, uint32_t index) {
  const adv::CoreShape shape = adv::CoreInstructionShape(opcode);
  if (opcode == adv::Core_op_pop) return true;
  return index == 0 && shape.count == 2 && shape.words[0] == adv::CoreWord::Operand;
}

AssembleResult Assemble(std::string_view source, const AssembleOptions& options = {},
                        std::string_view sourceName = "<source>");

// The text form of a compiled script. Files the assembler wrote assemble back
// to the same bytes.
std::string Disassemble(const GameFiles& files);

// The line map as a text file: a comment line, then "start end source:line"
// per entry. The game never reads it; script_disasm --map does.
std::string FormatLineMap(const std::vector<LineMapEntry>& map, std::string_view sourceName);
// The source line ("source:line") whose code holds the byte just before
// offset: the interpreter's log lines give the program counter after the
// instruction they report. Empty when no line of the map holds it.
std::string LineMapLookUp(std::string_view mapText, uint32_t offset);

// Saves made with one build of a script point into its files: at places in
// the code (where a save goes on, return addresses, labels), at Text.dat
// records (with the read-mark id each holds) and at File.dat records. A build
// with the same stamp keeps those saves (the game asks nothing), so it must
// keep every such place. The error lines ("SOURCE:LINE: message") for the
// first place of each kind that this build moves, against an earlier build;
// empty when the stamps differ, when earlier holds no usable script, or when
// every place is kept. Check EarlierBuildDamage first: the places of a
// damaged build (a file cut short) are not all there to compare.
std::string CheckSavePlaces(const AssembleResult& build, const GameFiles& earlier, std::string_view sourceName);

// Why the five files of an earlier build cannot be compared with a new one,
// beginning with the damaged file's name ("Text.dat is cut short: ..."); empty
// when each is whole and they agree with one another. A build script_asm
// wrote always passes: every file has its header, every table its header's
// count of whole records, the code whole instructions, every label and every
// text a call names lies inside the files.
std::string EarlierBuildDamage(const GameFiles& earlier);
// The build stamp of a Script.src whose header can be read.
std::optional<uint32_t> ScriptStamp(const std::vector<uint8_t>& script);

// Writes the five files into folder (which must exist); false with a message.
bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error);
// Reads the five files from folder; false with a message.
bool ReadGameFiles(const std::string& folder, GameFiles* files, std::string* error);
// What a folder holds of a build: none of the five files (no build: the
// first one is about to be written), all five read, or a damaged build: some
// of them missing or unreadable (problem names them). The files that could be
// read are in files either way.
enum class FolderBuild { None, Read, Damaged };
FolderBuild ReadFolderBuild(const std::string& folder, GameFiles* files, std::string* problem);
// Reads a whole text file (a source, a line map); false with a message.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);

// A record of a Text.dat table: its offset in the table, the read-mark id
// stored before the text, and the text.
struct StoredText {
  uint32_t offset = 0;
  uint32_t id = 0;
  std::string bytes;
};
// Every record of a descrambled Text.dat table in order, read through the
// program's bounded views (a text cut off by the table's end ends there).
std::vector<StoredText> ReadTextRecords(const std::vector<uint8_t>& table);

}  // namespace scriptasm
