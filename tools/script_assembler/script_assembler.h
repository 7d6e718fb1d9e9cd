// The script assembler and disassembler: a readable text form of the game's
// compiled script in, "Script.src" with "File.dat", "Text.dat", "Mem.dat" and
// "Point.dat" out, and back; a command called by name is checked against the
// command table's arguments. The text form is described in
// tools/README.md. The encoding, the operand kinds, the command table and the
// scramble masks come from the game program's own definitions
// (program/format/script_format.h, command_names.inc).
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_record.h"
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
// every place is kept. record: the earlier build's record, its files checked
// against it (the labels that moved are then named by the names it keeps;
// what moved is decided by numbers and offsets alone, as saves hold them);
// null for a build without one, which is judged from its files alone: an
// error that a damaged file of the earlier build explains as well says so,
// and damageFits is set. Check
// EarlierBuildDamage first on a build without a record: the places of a
// damaged build (a file cut short) are not all there to compare.
struct SavePlaceCheck {
  std::string errors;
  bool damageFits = false;
};
SavePlaceCheck CheckSavePlaces(const AssembleResult& build, const GameFiles& earlier, std::string_view sourceName,
                               const BuildRecord* record = nullptr);

// Why the five files of an earlier build without a record cannot be
// compared with a new one, beginning with the damaged file's name ("Text.dat
// is cut short: ..."); empty when each is whole and they agree with one
// another. A build script_asm wrote passes but for a label its source placed
// past the end of the code, which the files alone cannot tell from a
// Script.src cut short: maybeWhole says so. Where two files fit the damage
// (a text call naming a text past Text.dat's end), both are named.
struct BuildDamage {
  std::string what;
  bool maybeWhole = false;
};
BuildDamage EarlierBuildDamage(const GameFiles& earlier);
// The build stamp of a Script.src whose header can be read.
std::optional<uint32_t> ScriptStamp(const std::vector<uint8_t>& script);

// The five files of a build in the order folders and records list them:
// Script.src, then File.dat, Text.dat, Mem.dat and Point.dat.
inline constexpr int BuildFileCount = 1 + adv::TableFileCount;
const char* BuildFileName(int index);
const std::vector<uint8_t>& BuildFile(const GameFiles& files, int index);
std::vector<uint8_t>& BuildFile(GameFiles& files, int index);

// Writes the five files into folder (which must exist), each whole under
// its temporary name and then renamed over the old one, and with record (its
// text) the build's record, as build_folder.h lays out; false with a message
// ("cannot write PATH: why"). A failure before the renames removes what this
// call wrote and leaves the folder as it was. Without a record (tests'
// games), the five files alone. script_asm holds the folder's lock
// (BuildFolderLock) while it calls this.
bool WriteGameFiles(const GameFiles& files, const std::string& folder, std::string* error,
                    std::string_view record = {});
// Reads the five files from folder; false with a message.
bool ReadGameFiles(const std::string& folder, GameFiles* files, std::string* error);

// What a folder holds of a build: each of the five files read, missing or
// unreadable, and the build's record (at most MaxBuildRecordSize + 1 of its
// bytes: a larger one reads as too large).
enum class FileState { Missing, Read, Unreadable };
struct FolderBuild {
  GameFiles files;  // the files that could be read
  FileState states[BuildFileCount] = {};
  FileState recordState = FileState::Missing;
  std::string record;

  // None of the five files and no record: no build (the first one is about
  // to be written).
  bool Empty() const;
  bool AllRead() const;
  // The first of the five that cannot be read, or those missing, with the
  // folder's path ("F/Mem.dat is missing, while F holds ..."); "" when all
  // five were read.
  std::string Problem(const std::string& folder) const;
};
FolderBuild ReadFolderBuild(const std::string& folder);

// The record of a build: the source's name, the stamp, the five files' sizes
// and checksums, its labels and texts.
BuildRecord MakeBuildRecord(const AssembleResult& build, std::string_view sourcePath);

// How script_asm judges the build already in the folder it writes to (or
// the folder --earlier names) before it writes a new one.
struct EarlierBuildJudging {
  std::string folder;       // where the earlier build is
  bool named = false;       // --earlier named it: it must hold a build
  bool breakSaves = false;  // write even so, saying what moves
  std::string source;       // the source's path as given (messages name its lines)
};
struct Verdict {
  bool write = false;
  std::string messages;  // lines for standard error: warnings, or why nothing is written
};
// Saves made with a build of the same stamp point into its files, so a
// build that moves what they point at is refused; so is one that cannot be
// compared because the earlier build is damaged, as long as that build may
// have the same stamp. With the earlier build's record where it fits the
// files, its stamp is the record's, a file that is not as the record gives
// it is damage, and the labels that moved are named by name; a record the
// files agree against is another build's, named so, and the build is judged
// from its files as one without a record is (earlier_build.cpp). A new
// build the same as the earlier one, byte for byte, moves nothing and is
// always written.
Verdict JudgeEarlierBuild(const AssembleResult& build, const FolderBuild& earlier, const EarlierBuildJudging& how);

// Reads a whole text file (a source, a line map); false with a message.
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);
// Reads at most limit bytes of a file; false with a message.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error,
                    size_t limit = SIZE_MAX);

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
