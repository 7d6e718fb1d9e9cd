// Favourite voices: the store, its file and the ".mix" expansion, and the
// favourite commands.
//
// The file holds one line per record, "%06d,%1d,\"%s\",\"%s\",\"%s\"\r\n"
// (number, flag, name, voice, text), with no header and no escaping.
#include "text/favourites.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "shell/script_paths.h"
#include "sys/file.h"
#include "text/backlog.h"

namespace adv {
namespace {

// The byte limit handed to sys::readWholeFile when the favourites file is read (16 << 20, that is
// 16 MiB).
constexpr size_t FavouriteFileLimit = 16u << 20;
// A ".mix" file is read as fixed 32-byte name slots, at most eight of them, so its read buffer
// holds 8 * 32 = 256 bytes.
constexpr size_t MixNameSize = 32;
constexpr int32_t MixNameCount = 8;
// At most 7 characters of a numeric field reach strtol: "12345678," yields 1234567, though the
// position still moves past all eight digits and the comma.
constexpr size_t NumberFieldMax = 7;

// The single store of the run, shared by the file functions and every command below;
// zero-initialised, so capacity starts at 0.
FavouriteStore store{};

// Bytes taken as the first of a double-byte character: 0x80-0x9F and 0xE0-0xEF.
bool IsLeadByte(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

// text without its tags ("<" up to ">"), reading at most limit bytes of it.
std::string WithoutTags(const char* text, size_t limit) {
  std::string out;
  // Tags do not nest: "a<r>b" gives "ab", and a "<" without a closing ">" drops the rest of the
  // text; limit counts input bytes, tag bytes included.
  bool inTag = false;
  for (size_t n = 0; n < limit && text[n]; ++n) {
    const char c = text[n];
    if (inTag) {
      if (c == '>') inTag = false;
    } else if (c == '<') {
      inTag = true;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A string_view need not end in NUL, so it is copied into a std::string before the cut routine
// gets it together with the field's full size N.
template <size_t N>
void Field(char (&field)[N], std::string_view text) {
  const std::string copy(text);
  AdvHistoryCutSjis(field, copy.c_str(), N);
}

// The text of a numeric field up to the next comma at pos (at most 7
// characters are read as the value); false without a comma.
bool NumberField(const uint8_t* bytes, size_t size, size_t* pos, int32_t* value) {
  // The search runs to the end of the buffer, not the end of the line; with pos already at size
  // the length is 0, memchr finds nothing and the field fails.
  const auto* start = bytes + *pos;
  const void* comma = std::memchr(start, ',', size - *pos);
  if (!comma) return false;
  // For "000012,1,..." the length is 6, the value 12, and pos moves 7 to the flag; strtol gives 0
  // for text without digits.
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(comma) - start);
  char digits[NumberFieldMax + 1] = {};
  std::memcpy(digits, start, std::min(length, NumberFieldMax));
  *value = static_cast<int32_t>(std::strtol(digits, nullptr, 10));
  *pos += length + 1;
  return true;
}

// A quoted field at pos: an opening quote, the text up to the next quote;
// pos ends after the closing quote. False when a quote is missing.
template <size_t N>
bool QuotedField(const uint8_t* bytes, size_t size, size_t* pos, char (&field)[N]) {
  // There is no escaping: the first quote after the opening one ends the field, so a text
  // containing a quote does not read back whole.
  if (*pos >= size || bytes[*pos] != '"') return false;
  const auto* start = bytes + *pos + 1;
  const void* quote = std::memchr(start, '"', size - *pos - 1);
  if (!quote) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(quote) - start);
  Field(field, std::string_view(reinterpret_cast<const char*>(start), length));
  *pos += length + 2;
  return true;
}

// Consumes exactly one expected byte, used for the commas between quoted fields and the CR LF at
// line end.
bool Expect(const uint8_t* bytes, size_t size, size_t* pos, char c) {
  if (*pos >= size || bytes[*pos] != static_cast<uint8_t>(c)) return false;
  ++*pos;
  return true;
}

}  // namespace

FavouriteStore& AdvFavourites() { return store; }

int32_t AdvFavouriteAdd(int32_t number, const char* name, const char* voice, const char* text) {
  // A capacity of 0 (the start value) or below refuses every add; above 1024 it acts as 1024.
  const int32_t limit = std::min(store.capacity, FavouriteLimit);
  if (store.count >= limit || store.count >= FavouriteLimit) return -1;
  if (number < 0) {
    // Numbers 3 and 7 in the store give 8; deleted records (-1) never raise the highest, and an
    // explicit number is not checked against the others.
    int32_t highest = -1;
    for (int32_t n = 0; n < store.count; ++n) highest = std::max(highest, store.records[n].number);
    number = highest + 1;
  }
  // New records always go after the last slot; slots freed by favdel are not reused, so deleted
  // records still count toward the limit.
  FavouriteVoice& record = store.records[store.count];
  // Zeroing also sets flag to 0, so every new record starts with flag 0.
  std::memset(&record, 0, sizeof(record));
  record.number = number;
  Field(record.name, std::string_view(name, strnlen(name, FavouriteNameSize)));
  // Tags are dropped before the cut, reading at most 255 bytes of the source text, tags included.
  Field(record.text, WithoutTags(text, FavouriteTextSize));
  Field(record.voice, voice);
  ++store.count;
  return number;
}

// The script path is first resolved by AdvScriptPathAllowed; the resolved path must then lie
// inside the program or save folder, and a refusal is logged with both folders.
bool AdvFavouritesPath(const char* scriptPath, std::string* out) {
  const ProgramValues& values = AdvProgramValues();
  std::string path;
  if (!AdvScriptPathAllowed(scriptPath, &path)) return false;
  // The file is kept with the game's own files: not in the temporary folder.
  const std::vector<std::string> folders = {values.programFolder, values.saveFolder};
  if (!sys::pathInsideFolders(path, folders)) {
    AdvPathRefusalLog(scriptPath, path, folders);
    return false;
  }
  *out = path;
  return true;
}

int32_t AdvFavouritesWrite() {
  std::string path;
  if (!AdvFavouritesPath(store.path, &path)) return 0;
  std::string lines;
  // Room for the three fields at their full sizes plus 64 bytes for the two numbers, five
  // quotes... the number and flag, quotes, commas, CR LF and NUL.
  char line[64 + FavouriteNameSize + FavouriteTextSize + FavouriteVoiceSize];
  for (int32_t n = 0; n < store.count; ++n) {
    const FavouriteVoice& record = store.records[n];
    // Records deleted by favdel are left out, so the indexes of the records after them shrink once
    // the file is read back.
    if (record.number < 0) continue;
    const int length = std::snprintf(line, sizeof(line), "%06d,%1d,\"%s\",\"%s\",\"%s\"\r\n", record.number,
                                     record.flag, record.name, record.voice, record.text);
    // snprintf returns the length it wanted (or a negative value), so the clamp keeps the append
    // within the bytes actually in line.
    lines.append(line, static_cast<size_t>(std::clamp<int>(length, 0, int(sizeof(line)) - 1)));
  }
  // An empty store writes an empty file.
  return sys::writeFileAtomic(path, lines.data(), lines.size()) ? 1 : 0;
}

int32_t AdvFavouritesParse(const uint8_t* bytes, size_t size) {
  // The count is reset first, so a parse that stops early keeps only the records before the bad
  // line.
  store.count = 0;
  size_t pos = 0;
  // Capacity is not consulted here: a file can load up to 1024 records even when favsetmax set
  // fewer.
  while (pos < size && store.count < FavouriteLimit) {
    FavouriteVoice record{};
    int32_t number = 0, flag = 0;
    if (!NumberField(bytes, size, &pos, &number) || !NumberField(bytes, size, &pos, &flag)) break;
    if (!QuotedField(bytes, size, &pos, record.name) || !Expect(bytes, size, &pos, ',')) break;
    if (!QuotedField(bytes, size, &pos, record.voice) || !Expect(bytes, size, &pos, ',')) break;
    if (!QuotedField(bytes, size, &pos, record.text)) break;
    // Every line must end in CR LF; a last line without it is dropped.
    if (!Expect(bytes, size, &pos, '\r') || !Expect(bytes, size, &pos, '\n')) break;
    record.number = number;
    // Only the low byte of the flag is kept: 300 & 0xFF = 44.
    record.flag = static_cast<int8_t>(flag & 0xFF);
    store.records[store.count++] = record;
  }
  return store.count;
}

int32_t AdvFavouritesRead() {
  std::string path;
  // On a refused path or a failed read the store is left untouched; only a successful read
  // replaces it.
  if (!AdvFavouritesPath(store.path, &path)) return -1;
  const sys::WholeFile file = sys::readWholeFile(path, FavouriteFileLimit);
  if (!file.ok()) return -1;
  return AdvFavouritesParse(file.bytes.data(), file.bytes.size());
}

// The names are appended after the existing voice text: voice "v01" with a first slot "abc" gives
// "v01|ABC".
void AdvMixListAppend(char* voice, size_t size, const uint8_t* bytes, size_t length) {
  std::string result(voice, strnlen(voice, size));
  // Only slots that begin inside length are read; length 40 gives two slots, the second holding 8
  // bytes.
  for (int32_t n = 0; n < MixNameCount && size_t(n) * MixNameSize < length; ++n) {
    // The buffer is one byte larger than a slot and zero-filled, so a name filling all 32 bytes
    // still ends in NUL.
    char name[MixNameSize + 1] = {};
    const size_t offset = size_t(n) * MixNameSize;
    std::memcpy(name, bytes + offset, std::min(MixNameSize, length - offset));
    // Only ASCII a-z is upper-cased; the byte after a lead byte is skipped so that it is never
    // changed, even when it falls in a-z.
    for (size_t i = 0; name[i]; ++i) {
      const auto c = static_cast<uint8_t>(name[i]);
      if (IsLeadByte(c)) {
        if (name[i + 1]) ++i;  // the second byte stays as it is
      } else if (c >= 'a' && c <= 'z') {
        name[i] = static_cast<char>(c - 'a' + 'A');
      }
    }
    // An empty slot still adds a "|" with nothing after it.
    result += '|';
    result += name;
  }
  // The whole result is cut to the voice field's size through AdvHistoryCutSjis.
  AdvHistoryCutSjis(voice, result.c_str(), size);
}

void AdvMixListRead(char* voice, size_t size) {
  char fileName[FavouriteVoiceSize + 8];
  // The file name is the voice text, bounded by size, plus ".mix".
  std::snprintf(fileName, sizeof(fileName), "%.*s.mix", int(strnlen(voice, size)), voice);
  TevFileInfo info{};
  const TevFileHandle handle = TevFileCreate(fileName, &info);
  // A handle of -1 is taken as failure; the voice is then left as it was.
  if (handle == static_cast<TevFileHandle>(-1)) return;
  uint8_t bytes[MixNameCount * MixNameSize] = {};
  // At most 256 bytes are read however large the file reports itself.
  const size_t wanted = std::min<size_t>(info.size, sizeof(bytes));
  const int64_t got = sys::fileRead(handle, bytes, wanted);
  sys::fileClose(handle);
  // A failed or empty read leaves the voice unchanged.
  if (got <= 0) return;
  AdvMixListAppend(voice, size, bytes, static_cast<size_t>(got));
}

// ---- Commands ----

namespace {

// The length limit passed to AdvOperandText for names, voices, texts and paths.
constexpr size_t FavouriteOperandLimit = 4096 + 4;

// Sets value as the command result; the handler returns 1 in every case.
int32_t Result(ScriptContext* ctx, int32_t value) {
  AdvSetResult(ctx, value);
  return 1;
}

// Checked against count only, so a deleted record (number -1) is still a valid index.
bool IsIndex(int32_t index) { return index >= 0 && index < store.count; }

void SetPath(ScriptContext* ctx, uint32_t operand) {
  const std::string path = AdvOperandText(ctx, operand, FavouriteOperandLimit);
  // snprintf cuts a longer path to the 4096-byte field.
  std::snprintf(store.path, sizeof(store.path), "%s", path.c_str());
}

// Pops one operand: the path.
int32_t CmdFavInit(ScriptContext* ctx) {
  const auto operand = static_cast<uint32_t>(PopInt(ctx));
  // The capacity survives the reset, so a favsetmax given before favinit still holds.
  const int32_t capacity = store.capacity;
  std::memset(&store, 0, sizeof(store));
  store.capacity = capacity;
  // An operand of 0xFFFFFFFF leaves the path empty; favload and favsave then fail until favsetpath
  // gives one.
  if (operand != 0xFFFFFFFFu) SetPath(ctx, operand);
  return 1;
}

// favadd and favaddex: the record's number, or -1.
int32_t AddFromScript(ScriptContext* ctx, const char* command, bool expandMix) {
  // Pops four operands in order: number, name, voice, text.
  const int32_t number = PopInt(ctx);
  const auto nameOperand = static_cast<uint32_t>(PopInt(ctx));
  const auto voiceOperand = static_cast<uint32_t>(PopInt(ctx));
  const auto textOperand = static_cast<uint32_t>(PopInt(ctx));
  std::string name, voice, text;
  // A name operand of 0 takes all three strings from the message window, and the voice and text
  // operands are then ignored.
  if (nameOperand == 0) {
    const MessageWindow& window = ctx->messageWindow;
    name.assign(window.szName, strnlen(window.szName, sizeof(window.szName)));
    voice.assign(window.szVoice, strnlen(window.szVoice, sizeof(window.szVoice)));
    text.assign(window.szText, strnlen(window.szText, sizeof(window.szText)));
  } else {
    name = AdvOperandText(ctx, nameOperand, FavouriteOperandLimit);
    voice = AdvOperandText(ctx, voiceOperand, FavouriteOperandLimit);
    text = AdvOperandText(ctx, textOperand, FavouriteOperandLimit);
  }
  text = WithoutTags(text.c_str(), 4095);
  // The slot index is taken before the add, which raises count.
  const int32_t index = store.count;
  const int32_t used = AdvFavouriteAdd(number, name.c_str(), voice.c_str(), text.c_str());
  if (used < 0) {
    AdvLog(LogKeyError, "%s : 追加出来ませんでした。", command);
    return -1;
  }
  FavouriteVoice& record = store.records[index];
  // A voice that already holds "|" is taken as expanded and is not expanded a second time.
  if (expandMix && !std::strchr(record.voice, '|')) AdvMixListRead(record.voice, sizeof(record.voice));
  AdvLog(LogKeyCommand, "%s [%d][%s][%s][%s]", command, used, record.name, record.voice, record.text);
  return used;
}

int32_t CmdFavAdd(ScriptContext* ctx) { return Result(ctx, AddFromScript(ctx, "favadd", false)); }
int32_t CmdFavAddEx(ScriptContext* ctx) { return Result(ctx, AddFromScript(ctx, "favaddex", true)); }

int32_t CmdFavDel(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  // A deleted index passes this check as well and is simply cleared again.
  if (!IsIndex(index)) {
    AdvLog(LogKeyError, "favdel : 削除出来ませんでした。");
    return Result(ctx, 0);
  }
  // The slot is not removed: it is zeroed and numbered -1, count stays the same, and the writer
  // leaves it out.
  FavouriteVoice& record = store.records[index];
  std::memset(&record, 0, sizeof(record));
  record.number = -1;
  AdvLog(LogKeyCommand, "favdel [%d]", index);
  return Result(ctx, 1);
}

int32_t CmdFavSwap(ScriptContext* ctx) {
  const int32_t first = PopInt(ctx);
  const int32_t second = PopInt(ctx);
  if (!IsIndex(first) || !IsIndex(second)) {
    AdvLog(LogKeyError, "favswap [%d][%d] : 入替え出来ませんでした。", first, second);
    return Result(ctx, 0);
  }
  // Swapping an index with itself succeeds without changing anything.
  std::swap(store.records[first], store.records[second]);
  AdvLog(LogKeyCommand, "favswap [%d][%d]", first, second);
  return Result(ctx, 1);
}

int32_t CmdFavLoad(ScriptContext* ctx) {
  // An empty path gives -1 without reading, and that case is logged as a plain command.
  const int32_t count = store.path[0] ? AdvFavouritesRead() : -1;
  // Only a file without records is logged as an error; a file that cannot be
  // read shows in the result -1.
  if (count != 0)
    AdvLog(LogKeyCommand, "favload [%s]", store.path);
  else
    AdvLog(LogKeyError, "favload error [%s]", store.path);
  return Result(ctx, count);
}

int32_t CmdFavSave(ScriptContext* ctx) {
  if (store.path[0] && AdvFavouritesWrite()) {
    AdvLog(LogKeyCommand, "favsave [%s]", store.path);
    return Result(ctx, 1);
  }
  AdvLog(LogKeyError, "favsave error [%s]", store.path);
  return Result(ctx, 0);
}

// Pops index, selector and the target register in that order.
int32_t CmdFavGet(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const int32_t selector = PopInt(ctx);
  const auto target = static_cast<uint32_t>(PopInt(ctx));
  if (!IsIndex(index)) {
    AdvLog(LogKeyError, "favget error [%d]", index);
    return Result(ctx, -1);
  }
  const FavouriteVoice& record = store.records[index];
  char* stringRegister = AdvDestinationRegister(target);
  // With a target that is not a string register, only selectors 0 and 1 set a result; any other
  // selector logs and leaves the previous result.
  if (!stringRegister) {
    if (selector == 0) return Result(ctx, record.number);
    if (selector == 1) return Result(ctx, record.flag);
    AdvLog(LogKeyError, "favget[%d] : string型以外の型を指定しました。", index);
    return 1;
  }
  // The string register is cleared first, so selectors 0 and 1 and an invalid selector all leave
  // it empty.
  AdvStringRegisterSet(stringRegister, "");
  switch (selector) {
    case 0:
      AdvLog(LogKeyCommand, "favget %d num [%d]", index, record.number);
      return Result(ctx, record.number);
    case 1:
      AdvLog(LogKeyCommand, "favget %d flag [%d]", index, record.flag);
      return Result(ctx, record.flag);
    case 2:
      AdvStringRegisterSet(stringRegister, record.name);
      AdvLog(LogKeyCommand, "favget %d name [%s]", index, record.name);
      return Result(ctx, 1);
    case 3:
      AdvStringRegisterSet(stringRegister, record.voice);
      AdvLog(LogKeyCommand, "favget %d voice [%s]", index, record.voice);
      return Result(ctx, 1);
    case 4:
      AdvStringRegisterSet(stringRegister, record.text);
      AdvLog(LogKeyCommand, "favget %d text [%s]", index, record.text);
      return Result(ctx, 1);
    default:
      AdvLog(LogKeyError, "favget error [%d][%d]", index, selector);
      return Result(ctx, -1);
  }
}

int32_t CmdFavGetFlag(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  if (!IsIndex(index)) {
    AdvLog(LogKeyError, "favgetflag [%d]: 削除出来ませんでした。", index);
    // A bad index gives 0, the same as a record with flag 0.
    return Result(ctx, 0);
  }
  AdvLog(LogKeyCommand, "favgetflag [%d]", index);
  return Result(ctx, store.records[index].flag);
}

int32_t CmdFavSetFlag(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const int32_t flag = PopInt(ctx);
  if (!IsIndex(index)) {
    AdvLog(LogKeyError, "favsetflag [%d, %d]: 削除出来ませんでした。", index, flag);
    return Result(ctx, 0);
  }
  // Only the low byte is stored, as in the parser.
  store.records[index].flag = static_cast<int8_t>(flag & 0xFF);
  AdvLog(LogKeyCommand, "favsetflag [%d, %d]", index, flag);
  return Result(ctx, 1);
}

int32_t CmdFavSetPath(ScriptContext* ctx) {
  SetPath(ctx, static_cast<uint32_t>(PopInt(ctx)));
  return 1;
}

int32_t CmdFavSearchNo(ScriptContext* ctx) {
  const int32_t number = PopInt(ctx);
  // The first match wins; a search for -1 finds the first deleted record.
  for (int32_t n = 0; n < store.count; ++n) {
    if (store.records[n].number != number) continue;
    AdvLog(LogKeyCommand, "favsearchno [%d,$d]", number);
    return Result(ctx, n);
  }
  AdvLog(LogKeyCommand, "favsearchno not found [%d]", number);
  return Result(ctx, -1);
}

// Writes and reads back, which drops deleted records and closes the gaps in the indexes; the
// result is not set.
int32_t CmdFavUpdate(ScriptContext*) {
  if (store.path[0]) {
    AdvFavouritesWrite();
    // When the write fails on an allowed path, this read replaces the store with the file's
    // earlier contents.
    AdvFavouritesRead();
  }
  return 1;
}

int32_t CmdFavSetMem(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const int32_t value = PopInt(ctx);
  // Only an out-of-range index sets a result (0); a successful store leaves the result as it was.
  if (index < 0 || index >= FavouriteMemoCount) {
    AdvLog(LogKeyError, "favsetmem : 範囲オーバーです[%d]", index);
    return Result(ctx, 0);
  }
  store.memo[index] = value;
  return 1;
}

int32_t CmdFavGetMem(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  if (index < 0 || index >= FavouriteMemoCount) {
    AdvLog(LogKeyError, "favgetmem : 範囲オーバーです[%d]", index);
    return Result(ctx, 0);
  }
  return Result(ctx, store.memo[index]);
}

int32_t CmdFavSetMax(ScriptContext* ctx) {
  // Not range-checked: a value below count blocks further adds but removes no record.
  store.capacity = PopInt(ctx);
  return 1;
}

}  // namespace

// Binds the sixteen favourite commands to their handlers; favaddex is the add that also expands a
// ".mix" list.
void AdvFavouriteCommandsBind() {
  AdvCommandBind(Command::favinit, CmdFavInit);
  AdvCommandBind(Command::favadd, CmdFavAdd);
  AdvCommandBind(Command::favdel, CmdFavDel);
  AdvCommandBind(Command::favswap, CmdFavSwap);
  AdvCommandBind(Command::favload, CmdFavLoad);
  AdvCommandBind(Command::favsave, CmdFavSave);
  AdvCommandBind(Command::favget, CmdFavGet);
  AdvCommandBind(Command::favgetflag, CmdFavGetFlag);
  AdvCommandBind(Command::favsetflag, CmdFavSetFlag);
  AdvCommandBind(Command::favsetpath, CmdFavSetPath);
  AdvCommandBind(Command::favsearchno, CmdFavSearchNo);
  AdvCommandBind(Command::favupdate, CmdFavUpdate);
  AdvCommandBind(Command::favsetmem, CmdFavSetMem);
  AdvCommandBind(Command::favgetmem, CmdFavGetMem);
  AdvCommandBind(Command::favsetmax, CmdFavSetMax);
  AdvCommandBind(Command::favaddex, CmdFavAddEx);
}

}  // namespace adv
