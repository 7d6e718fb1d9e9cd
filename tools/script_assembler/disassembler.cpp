// The script disassembler: the text form of a compiled script. It reads the
// files through the program's own bounded views (script_image.h), prints the
// tables as directives and the code as instructions, and falls back to .word
// wherever a word is not a whole core instruction, so that files the
// assembler wrote assemble back to the same bytes.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "format/command_table.h"
#include "format/script_image.h"
#include "script_assembler.h"
#include "sys/byte_stream.h"
#include "sys/text_codec.h"

namespace scriptasm {
namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%" PRIX32, value);
  return text;
}

// prefix followed by n in decimal, appended in place: GCC 12 at -O2 and above
// warns falsely (-Wrestrict, inside libstdc++) about "literal" + a string
// temporary.
std::string Numbered(std::string_view prefix, uint32_t n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

std::string Number(int32_t value) {
  if (value >= -100000 && value <= 100000) return std::to_string(value);
  return Hex(static_cast<uint32_t>(value));
}

// A text literal: UTF-8 when the bytes convert both ways, else every byte of
// 0x80 and above as \xHH.
std::string Quote(std::string_view bytes) {
  bool lossless = true;
  std::string utf8 = sys::toUtf8(bytes);
  bool convertible = sys::fromUtf8(utf8, sys::CodePage::Cp932, &lossless) == bytes && lossless;
  std::string out = "\"";
  auto appendByte = [&](unsigned char c) {
    char escape[8];
    std::snprintf(escape, sizeof(escape), "\\x%02X", c);
    out += escape;
  };
  std::string_view source = convertible ? std::string_view(utf8) : bytes;
  for (char c : source) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !convertible)) {
      appendByte(byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

class Disassembler {
 public:
  explicit Disassembler(const GameFiles& files) : files_(files) {
    for (int i = 0; i < adv::TableFileCount; ++i) {
      tables_[i] = files.tables[i];
      adv::TableImageDescramble(tables_[i].data(), tables_[i].size());
    }
  }

  std::string Run();

 private:
  void Tables();
  void Labels();
  void Code();
  // written: the instruction writes the operand.
  std::string Operand(uint32_t word, bool written = false) const;
  std::string LabelRef(uint32_t number) const;
  // A register operand word that the instruction writes.
  std::string Register(uint32_t word) const;
  std::string TextComment(uint32_t word) const;

  const GameFiles& files_;
  std::vector<uint8_t> tables_[adv::TableFileCount];
  std::ostringstream out_;
  std::map<uint32_t, std::vector<uint32_t>> labelsAt_;  // code position -> label numbers
  std::vector<uint32_t> outsideLabels_;                 // labels not at a word of the code
  std::vector<uint32_t> labelOffsets_;
  bool explicitNumbers_ = false;
  std::set<uint32_t> textOffsets_;
  std::map<uint32_t, std::string> texts_;
};

std::string Disassembler::LabelRef(uint32_t number) const {
  if (number >= 1 && number < labelOffsets_.size()) return Numbered("L", number);
  return std::to_string(number);
}

// Registers the assembler refuses (beyond the game's, or its zero register
// where it would be written) are shown as the numbers or words they are, so
// that what is shown assembles back to the same bytes.
std::string Disassembler::Register(uint32_t word) const {
  if (word < ZeroRegister) return Numbered("r", word);
  return word <= 0xFFFF ? std::to_string(word) : Hex(word);
}

std::string Disassembler::Operand(uint32_t word, bool written) const {
  uint32_t n = adv::OperandIndexOf(word);
  uint32_t k = adv::OperandOffsetOf(word);
  std::string reg = Numbered("r", n);
  std::string plusK = k ? Numbered(" + ", k) : "";
  const uint32_t kind = adv::OperandKindOf(word);
  const bool registerIndexed = kind == adv::OperandUserMemory || kind == adv::OperandSystemMemory ||
                               kind == adv::OperandRegister || kind == adv::OperandTempMemory ||
                               kind == adv::OperandMemWord || kind == adv::OperandMemIndirect;
  if (registerIndexed &&
      (n >= static_cast<uint32_t>(adv::RegisterCount) || (written && kind == adv::OperandRegister && n == ZeroRegister)))
    return "raw(" + Hex(word) + ")";
  switch (kind) {
    case adv::OperandUserMemory:
      return k ? "raw(" + Hex(word) + ")" : "user[" + reg + "]";
    case adv::OperandSystemMemory:
      return k ? "raw(" + Hex(word) + ")" : "sys[" + reg + "]";
    case adv::OperandStackSlot:
      return k ? "raw(" + Hex(word) + ")" : "stack[" + std::to_string(n) + "]";
    case adv::OperandRegister:
      return k ? "raw(" + Hex(word) + ")" : reg;
    case adv::OperandTempMemory:
      return "temp[" + reg + plusK + "]";
    case adv::OperandMemWord:
      return "mem[" + reg + plusK + "]";
    case adv::OperandMemIndirect:
      return "memi[" + reg + plusK + "]";
    case adv::OperandLocal:
      return k ? "raw(" + Hex(word) + ")" : "local[" + std::to_string(n) + "]";
    case adv::OperandFrameBase:
      return word == adv::MakeOperand(adv::OperandFrameBase, 0, 0) ? "framebase" : "raw(" + Hex(word) + ")";
    default: {
      int32_t value = static_cast<int32_t>(word);
      // A value the assembler would write otherwise (a constant) keeps its word.
      return adv::ImmediateFits(value) ? Number(value) : "raw(" + Hex(word) + ")";
    }
  }
}

std::string Disassembler::TextComment(uint32_t word) const {
  auto text = texts_.find(word);
  return text == texts_.end() ? "" : "  ; " + Quote(text->second);
}

void Disassembler::Tables() {
  const std::vector<uint8_t>& fileList = tables_[adv::TableFileList];
  bool scrambled = false;
  for (const std::vector<uint8_t>& table : files_.tables)
    if (!table.empty() && table[0] == adv::ScrambleMarker) scrambled = true;
  if (scrambled) out_ << ".scramble\n";

  // Record 0 is the assembler's own empty record; a name there cannot be
  // written again at that number.
  uint32_t records = adv::FileListRecordCount(fileList.size());
  for (uint32_t r = 0; r < records; ++r) {
    const uint8_t* name = adv::FileListRecord(fileList.data(), fileList.size(), r);
    const char* text = reinterpret_cast<const char*>(name);
    const size_t length = strnlen(text, adv::FileRecordSize);
    if (r == 0 && std::all_of(name, name + adv::FileRecordSize, [](uint8_t byte) { return byte == 0; })) continue;
    if (r == 0) out_ << "; record 0 holds a name: assembled again, every file number moves up by one\n";
    out_ << ".file " << Quote(std::string(text, length)) << "  ; record " << r << "\n";
  }

  const std::vector<uint8_t>& textList = tables_[adv::TableTextList];
  uint32_t maxId = 0;
  bool any = false;
  for (StoredText& record : ReadTextRecords(textList)) {
    out_ << ".text " << record.id << " " << Quote(record.bytes) << "  ; offset " << record.offset << "\n";
    maxId = std::max(maxId, record.id + 1);
    any = true;
    texts_[record.offset] = std::move(record.bytes);
  }
  uint32_t textCount = adv::TableImageCount(textList.data(), textList.size());
  if (textCount != (any ? maxId : 0)) out_ << ".textcount " << textCount << "\n";

  const std::vector<uint8_t>& memList = tables_[adv::TableMemList];
  uint32_t words = adv::MemListWordCount(memList.size());
  for (uint32_t w = 0; w < words; w += 8) {
    out_ << ".mem ";
    for (uint32_t i = w; i < std::min(words, w + 8); ++i) {
      int32_t value = sys::ByteReader(memList).i32(adv::TableHeaderSize + 4 * size_t{i});
      out_ << (i > w ? ", " : "") << Number(value);
    }
    out_ << "  ; words " << w << "-" << std::min(words, w + 8) - 1 << "\n";
  }
}

void Disassembler::Labels() {
  const std::vector<uint8_t>& pointList = tables_[adv::TablePointList];
  uint32_t count = adv::PointListLabelCount(pointList.size());
  labelOffsets_.assign(count + 1, 0);
  uint32_t codeWords = files_.script.size() >= adv::LabelBase
                           ? static_cast<uint32_t>((files_.script.size() - adv::LabelBase) / 4)
                           : 0;
  for (uint32_t n = 1; n <= count; ++n) {
    adv::PointListLabel(pointList.data(), pointList.size(), n, &labelOffsets_[n]);
    uint32_t offset = labelOffsets_[n];
    if (offset % 4 == 0 && offset / 4 <= codeWords)
      labelsAt_[offset / 4].push_back(n);
    else
      outsideLabels_.push_back(n);
  }
  // The assembler numbers labels in the order they are defined: outside
  // labels first (as .label lines), then by position.
  uint32_t expected = 1;
  for (uint32_t n : outsideLabels_) explicitNumbers_ |= n != expected++;
  for (const auto& [position, numbers] : labelsAt_)
    for (uint32_t n : numbers) explicitNumbers_ |= n != expected++;
  for (uint32_t n : outsideLabels_)
    out_ << ".label L" << n << (explicitNumbers_ ? Numbered("@", n) : "") << " = " << labelOffsets_[n]
         << "\n";
}

void Disassembler::Code() {
  const std::vector<uint8_t>& script = files_.script;
  uint32_t words = static_cast<uint32_t>((script.size() - adv::LabelBase) / 4);
  const sys::ByteReader code(script);
  auto word = [&](uint32_t i) { return code.u32(adv::LabelBase + 4 * size_t{i}); };
  auto printLabels = [&](uint32_t position) {
    auto found = labelsAt_.find(position);
    if (found == labelsAt_.end()) return;
    for (uint32_t n : found->second)
      out_ << "L" << n << (explicitNumbers_ ? Numbered("@", n) : "") << ":\n";
  };
  for (uint32_t i = 0; i < words;) {
    printLabels(i);
    uint32_t instruction = word(i);
    uint32_t opcode = adv::CommandIndexOf(instruction);
    bool core = adv::CommandGroupOf(instruction) == adv::CoreGroup && opcode >= 1 &&
                opcode <= static_cast<uint32_t>(adv::CoreInstructionCount);
    adv::CoreShape shape = core ? adv::CoreInstructionShape(opcode) : adv::CoreShape{};
    // A label inside the operands, or operands past the end, leave the words as data.
    bool whole = core && i + shape.count < words;
    for (uint32_t j = 1; whole && j <= shape.count; ++j) whole = !labelsAt_.count(i + j);
    if (!whole) {
      out_ << "    .word " << Hex(instruction) << "\n";
      ++i;
      continue;
    }
    std::string name = adv::CommandNameByCode(instruction);
    if (name.rfind("op_", 0) == 0) name = name.substr(3);
    out_ << "    " << name;
    std::string comment;
    for (uint32_t j = 0; j < shape.count; ++j) {
      uint32_t operand = word(i + 1 + j);
      out_ << (j ? ", " : " ");
      switch (shape.words[j]) {
        case adv::CoreWord::Operand:
          if ((opcode == adv::Core_op_jmp || opcode == adv::Core_gosub) && adv::OperandIsImmediate(operand) &&
              operand >= 1 && operand < labelOffsets_.size())
            out_ << LabelRef(operand);
          else
            out_ << Operand(operand, CoreOperandWritten(opcode, j));
          if (opcode == adv::Core_op_push && adv::OperandIsImmediate(operand)) comment = TextComment(operand);
          break;
        case adv::CoreWord::RawLabel:
          out_ << LabelRef(operand);
          break;
        case adv::CoreWord::RawRegister:
        case adv::CoreWord::RawResult:
          out_ << Register(operand);
          break;
        case adv::CoreWord::RawCommand: {
          const char* command = adv::CommandNameByCode(operand);
          out_ << (command && adv::CommandGroupOf(operand) != adv::CoreGroup ? command : Hex(operand));
          break;
        }
      }
    }
    out_ << comment << "\n";
    i += 1 + shape.count;
  }
  printLabels(words);
  if ((script.size() - adv::LabelBase) % 4 != 0)
    out_ << "; " << (script.size() - adv::LabelBase) % 4 << " bytes after the last whole word are not shown\n";
}

std::string Disassembler::Run() {
  adv::ScriptImageInfo info;
  if (!adv::ScriptImageCheck(files_.script.data(), files_.script.size(), &info)) {
    return "; not a usable Script.src\n";
  }
  out_ << "; disassembled script\n";
  out_ << ".stamp " << Hex(info.buildStamp) << "\n";
  if (info.startOffset != adv::LabelBase) out_ << ".start " << info.startOffset - adv::LabelBase << "\n";
  Tables();
  Labels();
  out_ << "\n";
  Code();
  return out_.str();
}

}  // namespace

std::string Disassemble(const GameFiles& files) {
  Disassembler disassembler(files);
  return disassembler.Run();
}

}  // namespace scriptasm
