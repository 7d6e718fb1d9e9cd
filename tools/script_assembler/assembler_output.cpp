// The assembler's pass 2: values resolved, operands encoded into words,
// the constant pool, and the five files built from what pass 1 collected
// (see assembler_passes.h).
#include <algorithm>
#include <cstring>

#include "assembler_passes.h"
#include "format/command_table.h"

namespace scriptasm::assembly {

// ---- Pass 2: values and words ----

bool Assembler::Resolve(const Value& value, int32_t* result, int depth) {
  // Number values are range-checked here; every other kind except Symbol maps straight to a table
  // built earlier. Symbol falls through to the name lookups below.
  switch (value.kind) {
    case Value::Number:
      // Both signed and unsigned 32-bit spellings are accepted. For example, 4294967295 passes the
      // check and is stored through the unsigned cast as -1.
      if (value.number < INT32_MIN || value.number > UINT32_MAX) {
        Error("number out of 32 bits");
        return false;
      }
      *result = static_cast<int32_t>(static_cast<uint32_t>(value.number));
      return true;
    case Value::Text:
      *result = static_cast<int32_t>(textOffsets_[value.number]);
      return true;
    case Value::File:
      *result = static_cast<int32_t>(fileRecords_.at(value.name));
      return true;
    case Value::StringRegister:
      *result = static_cast<int32_t>(adv::StringRef(static_cast<uint32_t>(value.number)));
      return true;
    case Value::Symbol:
      break;
  }
  // Names are looked up as labels first, then Mem.dat names, then .equ names. A name found in an
  // earlier map hides the same name in a later one. A label resolves to its number, not its
  // offset.
  if (auto label = labels_.find(value.name); label != labels_.end()) {
    *result = static_cast<int32_t>(label->second.number);
    return true;
  }
  if (auto mem = memNames_.find(value.name); mem != memNames_.end()) {
    *result = static_cast<int32_t>(mem->second);
    return true;
  }
  if (auto equate = equates_.find(value.name); equate != equates_.end()) {
    // Recursion through .equ names is capped at 16 levels, which stops cycles. A chain longer than
    // 16 links gets the same message.
    if (depth > 16) {
      Error("'" + value.name + "' refers to itself");
      return false;
    }
    return Resolve(equate->second, result, depth + 1);
  }
  Error("unknown name '" + value.name + "'" + Nearest(value.name, false));
  return false;
}

// Equal constants share one slot. Indexes count on from the script's own Mem.dat words, since the
// pool is stored after them. For example, with 10 Mem.dat words, the first new constant gets 10,
// the next distinct one 11, and a repeat of the first gets 10 again.
uint32_t Assembler::PoolIndex(int32_t value) {
  auto found = poolIndex_.find(value);
  if (found != poolIndex_.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(memWords_.size() + pool_.size());
  pool_.push_back(value);
  poolIndex_[value] = index;
  return index;
}

uint32_t Assembler::EncodeOperand(const Operand& operand) {
  int32_t value = 0;
  int32_t offset = 0;
  switch (operand.form) {
    case Operand::Plain: {
      if (!Resolve(operand.value, &value)) return 0;
      // Values small enough for an immediate stay in the word. Any other value is placed in the
      // constant pool and reached through a MemWord operand with register ZeroRegister.
      if (adv::ImmediateFits(value)) return static_cast<uint32_t>(value);
      uint32_t index = PoolIndex(value);
      // The operand's offset field spans 0 to 0xFFF. A pool index past that cannot be encoded.
      if (index > 0xFFF) Error("more than 4096 Mem.dat words: a constant cannot be reached");
      return adv::MakeOperand(adv::OperandMemWord, index, ZeroRegister);
    }
    case Operand::Raw:
      return Resolve(operand.value, &value) ? static_cast<uint32_t>(value) : 0;
    case Operand::Register:
      return adv::MakeOperand(adv::OperandRegister, 0, operand.reg);
    case Operand::FrameBase:
      return adv::MakeOperand(adv::OperandFrameBase, 0, 0);
    case Operand::UserMemory:
      return adv::MakeOperand(adv::OperandUserMemory, 0, operand.reg);
    case Operand::SystemMemory:
      return adv::MakeOperand(adv::OperandSystemMemory, 0, operand.reg);
    case Operand::StackSlot:
    case Operand::Local:
      if (!Resolve(operand.value, &value)) return 0;
      // The StackSlot or Local index travels in the register field, which takes 0 to 65535.
      if (value < 0 || value > 0xFFFF) Error("index outside 0 to 65535");
      return adv::MakeOperand(operand.form == Operand::StackSlot ? adv::OperandStackSlot : adv::OperandLocal, 0,
                              static_cast<uint32_t>(value));
    case Operand::TempMemory:
    case Operand::MemWord:
    case Operand::MemIndirect: {
      if (!Resolve(operand.offset, &offset)) return 0;
      if (offset < 0 || offset > 0xFFF) Error("offset outside 0 to 4095");
      OperandKind kind = operand.form == Operand::TempMemory ? adv::OperandTempMemory
                         : operand.form == Operand::MemWord  ? adv::OperandMemWord
                                                             : adv::OperandMemIndirect;
      return adv::MakeOperand(kind, static_cast<uint32_t>(offset), operand.reg);
    }
  }
  return 0;
}

namespace {

void AppendLe32(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> TableHeader(uint32_t count) {
  std::vector<uint8_t> header(adv::TableHeaderSize, 0);
  for (int i = 0; i < 4; ++i) header[adv::TableCountOffset + i] = static_cast<uint8_t>(count >> (8 * i));
  return header;
}

}  // namespace

void Assembler::BuildFiles(AssembleResult* result) {
  GameFiles& files = result->files;
  // File.dat: sorted by unsigned bytes (std::string compares char as signed
  // only through char_traits::lt, which compares as unsigned char). Record 0
  // is always all zeros, which sorts first: a saved layer's name reference 0
  // means "no image", so no data file may have that number.
  uint32_t record = 1;
  // Records are numbered from 1 in the set's sorted order, so the header count includes record 0.
  // For example, two names give records 1 and 2 and a count of 3.
  for (const std::string& name : fileNames_) fileRecords_[name] = record++;
  files.tables[adv::TableFileList] = TableHeader(record);
  // This appends record 0, all zeros, ahead of the named records.
  files.tables[adv::TableFileList].resize(adv::TableHeaderSize + adv::FileRecordSize, 0);
  for (const std::string& name : fileNames_) {
    std::vector<uint8_t>& table = files.tables[adv::TableFileList];
    size_t at = table.size();
    table.resize(at + adv::FileRecordSize, 0);
    std::memcpy(table.data() + at, name.data(), name.size());
  }

  // Text.dat: records in source order.
  uint32_t maxId = 0;
  // The default count is the highest id plus one. For example, ids 0 and 5 give 6. textCount_,
  // when set, replaces it.
  for (const TextRecord& text : texts_) maxId = std::max(maxId, text.id + 1);
  std::vector<uint8_t>& textList = files.tables[adv::TableTextList];
  textList = TableHeader(textCount_.value_or(maxId));
  for (const TextRecord& text : texts_) {
    // This is the record's byte position in the whole table, header included. Resolve returns it
    // for Text values.
    textOffsets_.push_back(static_cast<uint32_t>(textList.size()));
    AppendLe32(&textList, text.id);
    textList.insert(textList.end(), text.bytes.begin(), text.bytes.end());
    textList.push_back(0);
  }

  // The code.
  std::vector<uint32_t> words;
  // Code is encoded only after fileRecords_ and textOffsets_ exist, so File and Text values
  // resolve. line_ ties each error to its source line.
  for (const CodeItem& item : code_) {
    line_ = item.line;
    int32_t value = 0;
    switch (item.kind) {
      case CodeItem::Word:
        words.push_back(item.word);
        break;
      case CodeItem::OperandWord:
        words.push_back(EncodeOperand(item.operand));
        break;
      case CodeItem::RawValue:
        words.push_back(Resolve(item.value, &value) ? static_cast<uint32_t>(value) : 0);
        break;
    }
  }

  // Labels (Point.dat, entry n at size - 4n).
  uint32_t labelCount = labelNumbers_.empty() ? 0 : *labelNumbers_.rbegin();
  std::vector<uint32_t> labelOffsets(labelCount + 1, 0);
  for (const auto& [name, label] : labels_) {
    if (label.offset)
      labelOffsets[label.number] = static_cast<uint32_t>(*label.offset);
    else
      labelOffsets[label.number] = *label.position * 4;
  }
  std::vector<uint8_t>& pointList = files.tables[adv::TablePointList];
  pointList = TableHeader(labelCount);
  // Entries are written from n = labelCount down to 1, putting entry n 4n bytes before the table's
  // end. With no labels, the loop never runs.
  for (uint32_t n = labelCount; n >= 1; --n) AppendLe32(&pointList, labelOffsets[n]);

  // Mem.dat: the script's words, then the constants.
  std::vector<uint8_t>& memList = files.tables[adv::TableMemList];
  std::vector<int32_t> memValues;
  for (const MemWordItem& item : memWords_) {
    line_ = item.line;
    int32_t value = 0;
    // Mem.dat words are resolved after the code because encoding the code fills pool_. A failed
    // resolution stores 0, and its error is already recorded.
    Resolve(item.value, &value);
    memValues.push_back(value);
  }
  // Constants follow the script's words, matching the indexes PoolIndex gave out.
  memValues.insert(memValues.end(), pool_.begin(), pool_.end());
  memList = TableHeader(static_cast<uint32_t>(memValues.size()));
  for (int32_t value : memValues) AppendLe32(&memList, static_cast<uint32_t>(value));

  // Script.src.
  uint32_t startOffset = adv::LabelBase;
  if (start_) {
    line_ = startLine_;
    int32_t value = 0;
    // Resolve would turn a label into its number, so a start label's offset is looked up directly
    // instead.
    if (start_->kind == Value::Symbol && labels_.count(start_->name)) {
      startOffset = adv::LabelBase + labelOffsets[labels_[start_->name].number];
    } else if (Resolve(*start_, &value)) {
      startOffset = adv::LabelBase + static_cast<uint32_t>(value);
    }
  }
  std::vector<uint8_t>& script = files.script;
  // Script.src begins with 4 magic bytes, the stamp and the start offset, then the code words from
  // byte 12.
  script.assign(adv::ScriptMagic, adv::ScriptMagic + 4);
  // A stamp given in the options takes precedence over the source's stamp.
  AppendLe32(&script, options_.buildStamp.value_or(stamp_));
  AppendLe32(&script, startOffset);
  for (uint32_t word : words) AppendLe32(&script, word);

  if (options_.scramble || scramble_) {
    for (std::vector<uint8_t>& table : files.tables) {
      // Only the tables are scrambled, each past its header, and byte 0 marks them. Script.src is
      // left as written.
      table[0] = adv::ScrambleMarker;
      adv::ScrambleBuffer(table.data() + adv::TableHeaderSize, table.size() - adv::TableHeaderSize);
    }
  }
}

}  // namespace scriptasm::assembly
