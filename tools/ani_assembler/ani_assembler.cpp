// The .ani assembler (see ani_assembler.h). The file is the byte code, then
// the label table growing backwards from the end (label n at size - 12 - 4n),
// 4 unused bytes and the start offset.
#include "ani_assembler.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace aniasm {
namespace {

struct Opcode {
  const char* name;
  int code;
  int operands;
};

// Codes 6, 9 and 16 are not listed, so a line naming them by number is reported as an unknown
// opcode.
const Opcode Opcodes[] = {
    {"move", 0, 4},        {"wait", 1, 1},          {"scale", 2, 2},      {"alpha", 3, 2},
    {"rotate", 4, 4},      {"end", 5, 0},           {"add", 7, 3},        {"wait_random", 8, 2},
    {"jump", 10, 1},       {"sub", 11, 2},          {"cell", 12, 2},      {"rect", 13, 4},
    {"move_in", 14, 4},    {"move_out", 15, 4},     {"move_to", 17, 5},   {"move_sine", 18, 4},
    {"keep", 19, 0},       {"toward", 20, 3},       {"circle", 21, 9},    {"circle_return", 22, 9},
    {"prologue", 252, 0},  {"prologue_end", 253, 0}, {"pause", 254, 1},   {"stop", 255, 0},
};

const Opcode* Find(const std::string& word) {
  char* end = nullptr;
  // Base 0 lets an opcode be given in hex: "0x0A" finds jump just as "jump" does. Only a word that
  // parses to its very end counts as a number.
  const long number = std::strtol(word.c_str(), &end, 0);
  for (const Opcode& op : Opcodes) {
    if (word == op.name) return &op;
    if (end && *end == '\0' && number == op.code) return &op;
  }
  return nullptr;
}

// Base 0 also reads a leading 0 as octal, so "010" is 8; a sign is accepted.
bool ParseInt(const std::string& word, int64_t* value) {
  char* end = nullptr;
  *value = std::strtoll(word.c_str(), &end, 0);
  return !word.empty() && end && *end == '\0';
}

// Little-endian: 0x0102 is stored as 02 01 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

AssembleResult Assemble(const std::string& listing) {
  AssembleResult result;
  std::vector<uint8_t> code;
  std::map<uint32_t, uint32_t> labels;
  uint32_t start = 0;
  std::istringstream lines(listing);
  std::string line;
  // Counts every line from 1, blank and comment lines included, so messages match the listing.
  int number = 0;
  std::ostringstream errors;
  while (std::getline(lines, line)) {
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string word;
    // A blank or comment-only line emits nothing.
    if (!(words >> word)) continue;
    std::vector<std::string> args;
    for (std::string arg; words >> arg;) args.push_back(arg);
    int64_t value = 0;
    if (word == ".label" || word == ".byte") {
      // Each directive takes exactly one non-negative number. For .label it is the label index;
      // for .byte only the low 8 bits are kept, so 0x1FF gives FF.
      if (args.size() != 1 || !ParseInt(args[0], &value) || value < 0) {
        errors << "line " << number << ": " << word << " takes one number\n";
        continue;
      }
      // A label records the offset of whatever is emitted next; a repeated index keeps the later
      // offset.
      if (word == ".label")
        labels[static_cast<uint32_t>(value)] = static_cast<uint32_t>(code.size());
      else
        code.push_back(static_cast<uint8_t>(value));
      continue;
    }
    if (word == ".start") {
      // A later .start overrides an earlier one.
      start = static_cast<uint32_t>(code.size());
      continue;
    }
    const Opcode* op = Find(word);
    if (!op) {
      errors << "line " << number << ": unknown opcode " << word << "\n";
      continue;
    }
    if (static_cast<int>(args.size()) != op->operands) {
      errors << "line " << number << ": " << op->name << " takes " << op->operands << " operands\n";
      continue;
    }
    // Each operand takes 4 bytes after the opcode byte, so "move 1 2 3 4" emits 17 bytes; -1 is
    // stored as FF FF FF FF.
    code.push_back(static_cast<uint8_t>(op->code));
    for (const std::string& arg : args) {
      if (!ParseInt(arg, &value)) {
        errors << "line " << number << ": bad number " << arg << "\n";
        // A bad operand still takes 4 zero bytes, so later label offsets do not shift.
        value = 0;
      }
      PutU32(code, static_cast<uint32_t>(value));
    }
  }
  // Entries cover 0 to the highest index, with undefined ones as 0. For example, {0: 5, 2: 13} is
  // written 13, 0, 5.
  const uint32_t labelCount = labels.empty() ? 0 : labels.rbegin()->first + 1;
  result.bytes = code;
  for (uint32_t n = labelCount; n-- > 0;) {
    const auto found = labels.find(n);
    PutU32(result.bytes, found == labels.end() ? 0 : found->second);
  }
  PutU32(result.bytes, 0);
  PutU32(result.bytes, start);
  result.errors = errors.str();
  // Any error makes ok false, though the bytes are still built.
  result.ok = result.errors.empty();
  return result;
}

}  // namespace aniasm
