// The tips table and its six commands (see tips_table.h). Arguments are
// listed in push order, so each handler pops them last first:
//
//   0x120052 tips_csv_read (access file, CSV file)
//   0x120053 tips_csv_get (dest, field, record)
//   0x120054 tips_csv_search (heading)
//   0x120055 tips_csv_sort ()
//   0x120056 tips_acc_set (value, digit, record)
//   0x120057 tips_acc_save ()
#include "interface/tips_table.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "shell/script_paths.h"
#include "sys/file.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// The six kana index tables as code-page-932 bytes: 49 full-width characters
// each, five to a row, so a match's byte offset / 10 is its row (a-row 0 to
// wa-row 9). Searched in this order: hiragana, voiced hiragana, small
// hiragana, then the same for katakana.
constexpr size_t KanaTableSize = 98;
constexpr const char* KanaTables[6] = {
    "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1"
    "\x82\xB3\x82\xB5\x82\xB7\x82\xB9\x82\xBB\x82\xBD\x82\xBF\x82\xC2\x82\xC4\x82\xC6"
    "\x82\xC8\x82\xC9\x82\xCA\x82\xCB\x82\xCC\x82\xCD\x82\xD0\x82\xD3\x82\xD6\x82\xD9"
    "\x82\xDC\x82\xDD\x82\xDE\x82\xDF\x82\xE0\x82\xE2\x81\x40\x82\xE4\x81\x40\x82\xE6"
    "\x82\xE7\x82\xE8\x82\xE9\x82\xEA\x82\xEB\x82\xED\x82\xEE\x82\xEF\x82\xF0",
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xAA\x82\xAC\x82\xAE\x82\xB0\x82\xB2"
    "\x82\xB4\x82\xB6\x82\xB8\x82\xBA\x82\xBC\x82\xBE\x82\xC0\x82\xC3\x82\xC5\x82\xC7"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xCE\x82\xD1\x82\xD4\x82\xD7\x82\xDA"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xF1",
    "\x82\x9F\x82\xA1\x82\xA3\x82\xA5\x82\xA7\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xCF\x82\xD2\x82\xD5\x82\xD8\x82\xDB"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xE1\x81\x40\x82\xE3\x81\x40\x82\xE5"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xEC\x81\x40\x81\x40\x82\xF1",
    "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4A\x83\x4C\x83\x4E\x83\x50\x83\x52"
    "\x83\x54\x83\x56\x83\x58\x83\x5A\x83\x5C\x83\x5E\x83\x60\x83\x63\x83\x65\x83\x67"
    "\x83\x69\x83\x6A\x83\x6B\x83\x6C\x83\x6D\x83\x6E\x83\x71\x83\x74\x83\x77\x83\x7A"
    "\x83\x7D\x83\x7E\x83\x80\x83\x81\x83\x82\x83\x84\x81\x40\x83\x86\x81\x40\x83\x88"
    "\x83\x89\x83\x8A\x83\x8B\x83\x8C\x83\x8D\x83\x8F\x83\x90\x83\x91\x83\x92",
    "\x81\x40\x81\x40\x83\x94\x81\x40\x81\x40\x83\x4B\x83\x4D\x83\x4F\x83\x51\x83\x53"
    "\x83\x55\x83\x57\x83\x59\x83\x5B\x83\x5D\x83\x5F\x83\x61\x83\x64\x83\x66\x83\x68"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x6F\x83\x72\x83\x75\x83\x78\x83\x7B"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x93",
    "\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x70\x83\x73\x83\x76\x83\x79\x83\x7C"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x83\x81\x40\x83\x85\x81\x40\x83\x87"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x8E\x81\x40\x81\x40\x83\x93",
};

// The access file holds at most this many records' digits.
constexpr size_t AccessRecordsMax = 4096;
// A larger access file is not read (its digits stay 0).
constexpr size_t AccessFileSizeMax = 1u << 20;
// The longest CSV file read (bytes).
constexpr uint32_t CsvSizeMax = 16u << 20;
constexpr size_t NameLimit = 260;

// The table all six commands work on. A failed CSV read leaves it as it was, but a CSV that parses
// to nothing replaces it with an empty table. tips_csv_sort reorders it in place, so indices seen
// by the script change while nNo keeps each entry's CSV position.
std::vector<TipsCsvRecord> g_table;
// The allowed path of the access file, or empty when no name was given or the name was refused. It
// is cleared at the start of every tips_csv_read, even one that then fails, and tips_acc_save
// writes nothing while it is empty.
std::string g_accessPath;

// The two lead-byte ranges of code page 932. AdvShiftJisCompare uses them to decide whether a byte
// pairs with the byte after it into one 16-bit unit.
bool IsLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Reads CSV fields one by one (see AdvTipsCsvParse).
class CsvReader {
 public:
  // The reader only borrows the bytes, so data must outlive it. All state lives in at_ and
  // afterComma_, and the reader can't be rewound.
  CsvReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next field; false at the end of the data when nothing is left of one.
  bool Next(std::string* field) {
    // Clearing first matters because AdvTipsCsvParse reuses buffers that were just moved into a
    // record and may hold anything.
    field->clear();
    // True until the first kept byte, so only leading spaces and 0x08 are dropped. A double quote
    // before the text doesn't end the leading part, because quotes are skipped before this flag
    // changes.
    bool leading = true;
    while (at_ < size_) {
      const uint8_t byte = data_[at_];
      if (byte == ',') {
        ++at_;
        // Remembers that another field follows, so data ending right after a comma still yields
        // one last, empty field.
        afterComma_ = true;
        return true;
      }
      if (byte == '\r' || byte == '\n') {
        // A line end closes the field just as a comma does, and CRLF counts once. Fields are
        // grouped into records by count, not by line, so a line of three fields takes the next
        // line's first field as its fourth. A blank line yields one empty field.
        SkipLineEnd();
        afterComma_ = false;
        return true;
      }
      // After the comment the loop keeps filling the same field. A whole comment line between
      // records therefore disappears without yielding an empty field.
      if (byte == '/' && at_ + 1 < size_ && data_[at_ + 1] == '/') {
        SkipComment();
        continue;
      }
      ++at_;
      if (byte == '"') continue;
      if (leading && (byte == ' ' || byte == 0x08)) continue;
      leading = false;
      field->push_back(static_cast<char>(byte));
      // The byte after a byte of 0x80 or above is taken unchecked, so a trail byte that equals a
      // comma or a quote stays inside the field. At the very end of the data the high byte is kept
      // alone.
      if (byte >= 0x80 && at_ < size_) field->push_back(static_cast<char>(data_[at_++]));
    }
    // The data ends inside this field: it counts when it holds something or
    // a comma opened it.
    const bool counts = !field->empty() || afterComma_;
    // Cleared so that the next call, finding nothing left, returns false and the parse stops.
    afterComma_ = false;
    return counts;
  }

 private:
  // Takes CR, LF or CRLF as one line end. Each call starts at a CR or LF, because both callers
  // check for one first.
  void SkipLineEnd() {
    if (data_[at_] == '\r') ++at_;
    if (at_ < size_ && data_[at_] == '\n') ++at_;
  }
  // A comment runs to the end of its line; an empty line after it goes too.
  void SkipComment() {
    while (at_ < size_ && data_[at_] != '\r' && data_[at_] != '\n') ++at_;
    // A second line end right after the comment's own is taken too, so a comment followed by a
    // blank line yields no empty field.
    if (at_ < size_) SkipLineEnd();
    if (at_ < size_ && (data_[at_] == '\r' || data_[at_] == '\n')) SkipLineEnd();
  }

  const uint8_t* data_;
  size_t size_;
  // The read position, which only moves forward and never passes size_.
  size_t at_ = 0;
  bool afterComma_ = false;
};


// Pops the CSV name first and then the access file's name, since the access name was pushed first.
// The result is the number of records. It is 0 when the CSV can't be opened, is larger than
// CsvSizeMax, reads short, has no complete record, or has an entry with an empty reading.
int32_t CmdTipsCsvRead(ScriptContext* ctx) {
  const FileNameArg csvName = PopFileName(ctx, MarkAccess::No);
  const std::string accessName = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), NameLimit);
  g_accessPath.clear();
  std::string allowed;
  // A refused name leaves g_accessPath empty, so access digits are neither loaded nor saved for
  // this table. A refusal is logged only for a non-empty name.
  if (AdvScriptPathAllowed(accessName.c_str(), &allowed)) g_accessPath = allowed;
  else if (!accessName.empty()) AdvLog(LogKeyError, "tips_csv_read access file refused : %s", accessName.c_str());

  TevFileInfo info{};
  const sys::File file(TevFileCreate(csvName.text, &info));
  std::vector<uint8_t> csv;
  // An open file larger than CsvSizeMax is treated like one that failed to open, and nothing is
  // allocated for it.
  bool read = static_cast<bool>(file) && info.size <= CsvSizeMax;
  if (read) {
    csv.resize(info.size);
    // A zero-length file needs no read. It then parses to no records and fails at the empty check
    // below.
    read = csv.empty() || sys::fileReadExact(file.handle(), csv.data(), csv.size());
  }
  if (!read) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "tips_csv_read error : %s", csvName.text);
    return 1;
  }
  // The old table is replaced before the emptiness check. A CSV with no complete record therefore
  // leaves the table empty as well as returning 0.
  g_table = AdvTipsCsvParse(csv.data(), csv.size());
  if (g_table.empty()) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "tips_csv_read error : %s", csvName.text);
    return 1;
  }
  // Records past the end of a short access file keep the digits 0.
  if (!g_accessPath.empty()) {
    const sys::WholeFile access = sys::readWholeFile(g_accessPath, AccessFileSizeMax);
    const std::vector<uint8_t>& digits = access.bytes;
    for (size_t i = 0; i < g_table.size(); ++i) {
      // Entry i takes bytes 2i and 2i+1, each less '0'. With "1203", entry 0 gets 1 and 2 and
      // entry 1 gets 0 and 3. A non-digit byte wraps in uint8_t; for example 'A' gives 17.
      if (2 * i < digits.size()) g_table[i].byAccess1 = static_cast<uint8_t>(digits[2 * i] - '0');
      if (2 * i + 1 < digits.size()) g_table[i].byAccess2 = static_cast<uint8_t>(digits[2 * i + 1] - '0');
    }
  }
  // This check runs after the digits are loaded. An empty reading returns 0 but keeps the table
  // and the access path, and rows stay -1 from that entry on.
  for (size_t i = 0; i < g_table.size(); ++i) {
    if (g_table[i].strReading.empty()) {
      AdvSetResult(ctx, 0);
      AdvLog(LogKeyError, "tips_csv error line %d : %s", static_cast<int32_t>(i), csvName.text);
      return 1;
    }
    g_table[i].nKanaRow = AdvTipsKanaRow(g_table[i].strReading);
  }
  const auto count = static_cast<int32_t>(g_table.size());
  AdvLog(LogKeyCommand, "tips_csv_read [%s] %d", csvName.text, count);
  AdvSetResult(ctx, count);
  return 1;
}

// Appends text to a register, cut at the register's size.
void RegisterAppend(char* stringRegister, const std::string& text) {
  // The register must hold StringRegisterTextMax + 1 bytes. A full register gets room 0, and only
  // its terminator at index StringRegisterTextMax is rewritten. strnlen keeps the scan within the
  // text size even without a terminator.
  const size_t length = strnlen(stringRegister, StringRegisterTextMax);
  const size_t room = StringRegisterTextMax - length;
  const size_t count = text.size() < room ? text.size() : room;
  std::memcpy(stringRegister + length, text.data(), count);
  stringRegister[length + count] = '\0';
}

// Pops record, field and dest, in reverse of their push order. Fields 4, 5 and 6 give the kana row
// or one of the access digits, and every other field gives nNo. Fields 0 to 3 also append that
// text to the dest register. A record out of range gives 0 and touches no register.
int32_t CmdTipsCsvGet(ScriptContext* ctx) {
  const int32_t record = PopInt(ctx);
  const int32_t field = PopInt(ctx);
  const int32_t dest = PopInt(ctx);
  if (record < 0 || static_cast<size_t>(record) >= g_table.size()) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "tips_csv_get error : %d %d %d", record, field, dest);
    return 1;
  }
  const TipsCsvRecord& entry = g_table[static_cast<size_t>(record)];
  int32_t result = entry.nNo;
  if (field == 4) result = entry.nKanaRow;
  else if (field == 5) result = entry.byAccess1;
  else if (field == 6) result = entry.byAccess2;
  // A dest that names no register gives null. The numeric result is set anyway, so fields 0 to 3
  // then return only nNo.
  char* stringRegister = AdvDestinationRegister(static_cast<uint32_t>(dest));
  if (stringRegister) {
    const std::string* texts[4] = {&entry.strHead, &entry.strReading, &entry.strText, &entry.strExtra};
    // Fields 0 to 3 index texts directly. A field outside 0 to 6 appends nothing and only logs the
    // entry's nNo.
    if (field >= 0 && field <= 3) RegisterAppend(stringRegister, *texts[field]);
    else if (field < 4 || field > 6) AdvLog(LogKeyCommand, "tips_csv_get dic_no %d [%d]", record, entry.nNo);
  }
  AdvSetResult(ctx, result);
  return 1;
}

// A linear search for the first entry whose heading equals the text byte for byte. The result is
// its current index, which differs from nNo after a sort, or -1.
int32_t CmdTipsCsvSearch(ScriptContext* ctx) {
  const std::string heading = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)));
  for (size_t i = 0; i < g_table.size(); ++i) {
    if (g_table[i].strHead == heading) {
      AdvSetResult(ctx, static_cast<int32_t>(i));
      AdvLog(LogKeyCommand, "tips_csv_search %d [%s]", static_cast<int32_t>(i), heading.c_str());
      return 1;
    }
  }
  AdvSetResult(ctx, -1);
  AdvLog(LogKeyError, "tips_csv_search not found [%s]", heading.c_str());
  return 1;
}

// Takes no arguments and sets no result. It makes n times n comparisons, and nNo still tells each
// entry's original CSV position afterwards.
int32_t CmdTipsCsvSort(ScriptContext*) {
  // The exchange sort the table has always used: each pair is compared in
  // both orders, which leaves the readings ascending; equal ones stay put.
  for (size_t i = 0; i < g_table.size(); ++i)
    for (size_t j = 0; j < g_table.size(); ++j)
      if (j != i && AdvShiftJisCompare(g_table[i].strReading, g_table[j].strReading) < 0)
        std::swap(g_table[i], g_table[j]);
  return 1;
}

// Pops record, digit and value. Digit 0 or 5 sets the first access digit, and 1 or 6 sets the
// second. Any other digit changes nothing, yet the result is still 0. The value is cut to 8 bits.
// An empty table returns with no result set at all.
int32_t CmdTipsAccSet(ScriptContext* ctx) {
  const int32_t record = PopInt(ctx);
  const int32_t digit = PopInt(ctx);
  const int32_t value = PopInt(ctx);
  if (g_table.empty()) return 1;
  if (record < 0 || static_cast<size_t>(record) >= g_table.size()) {
    AdvLog(LogKeyError, "tips_acc_set : %s[%d]", sys::cp932("範囲オーバーです"), record);
    AdvSetResult(ctx, -1);
    return 1;
  }
  TipsCsvRecord& entry = g_table[static_cast<size_t>(record)];
  if (digit == 0 || digit == 5) entry.byAccess1 = static_cast<uint8_t>(value);
  else if (digit == 1 || digit == 6) entry.byAccess2 = static_cast<uint8_t>(value);
  AdvSetResult(ctx, 0);
  return 1;
}

// Writes two characters per entry, each digit plus '0', in the table's current order and for at
// most AccessRecordsMax entries. It sets no result, and a failed write returns without a log.
int32_t CmdTipsAccSave(ScriptContext*) {
  if (g_accessPath.empty()) return 1;
  std::string digits;
  const size_t count = g_table.size() < AccessRecordsMax ? g_table.size() : AccessRecordsMax;
  for (size_t i = 0; i < count; ++i) {
    digits.push_back(static_cast<char>(g_table[i].byAccess1 + '0'));
    digits.push_back(static_cast<char>(g_table[i].byAccess2 + '0'));
  }
  if (!sys::writeFileAtomic(g_accessPath, digits.data(), digits.size())) return 1;
  AdvLog(LogKeyCommand, "tips_acc_save [%s]", g_accessPath.c_str());
  return 1;
}

}  // namespace

// Next fills fields[filled]. After the fourth field the record takes all four by move and filled
// starts again at 0, so 1 to 3 trailing fields are dropped. For example, "a,b,c,d,e,f" gives one
// record, and e and f are lost.
std::vector<TipsCsvRecord> AdvTipsCsvParse(const uint8_t* data, size_t size) {
  std::vector<TipsCsvRecord> records;
  CsvReader reader(data, size);
  std::string fields[4];
  int filled = 0;
  while (reader.Next(&fields[filled])) {
    if (++filled < 4) continue;
    TipsCsvRecord record;
    record.nNo = static_cast<int32_t>(records.size());
    record.strHead = std::move(fields[0]);
    record.strReading = std::move(fields[1]);
    record.strText = std::move(fields[2]);
    record.strExtra = std::move(fields[3]);
    records.push_back(std::move(record));
    filled = 0;
  }
  return records;
}

// Only the first two bytes are looked up, and the first table holding them wins. A match at byte
// offset 24 gives row 24 / 10 = 2.
int32_t AdvTipsKanaRow(const std::string& reading) {
  if (reading.size() < 2) return -1;
  const std::string_view first(reading.data(), 2);
  for (const char* table : KanaTables) {
    const size_t at = std::string_view(table, KanaTableSize).find(first);
    if (at != std::string_view::npos) return static_cast<int32_t>(at / 10);
  }
  return -1;
}

// Each side is read one unit at a time. A lead byte with a byte after it becomes (lead << 8) |
// trail, and any other byte stands alone. The end reads as unit 0, so a prefix sorts first ("ab"
// before "abc"), and any single-byte character sorts before any double-byte one.
int AdvShiftJisCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  for (;;) {
    const auto unit = [](const std::string& text, size_t* at) -> uint32_t {
      if (*at >= text.size()) return 0;
      const auto byte = static_cast<uint8_t>(text[*at]);
      if (IsLeadByte(byte) && *at + 1 < text.size()) {
        const auto trail = static_cast<uint8_t>(text[*at + 1]);
        *at += 2;
        return (static_cast<uint32_t>(byte) << 8) | trail;
      }
      *at += 1;
      return byte;
    };
    const uint32_t x = unit(a, &i);
    const uint32_t y = unit(b, &j);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

const std::vector<TipsCsvRecord>& AdvTipsTable() { return g_table; }

// Touches only memory; the access file on disk stays as last saved.
void AdvTipsTableClear() {
  g_table.clear();
  g_accessPath.clear();
}

void AdvTipsCommandsBind() {
  AdvCommandBind(Command::tips_csv_read, CmdTipsCsvRead);
  AdvCommandBind(Command::tips_csv_get, CmdTipsCsvGet);
  AdvCommandBind(Command::tips_csv_search, CmdTipsCsvSearch);
  AdvCommandBind(Command::tips_csv_sort, CmdTipsCsvSort);
  AdvCommandBind(Command::tips_acc_set, CmdTipsAccSet);
  AdvCommandBind(Command::tips_acc_save, CmdTipsAccSave);
}

}  // namespace adv
