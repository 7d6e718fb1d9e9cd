// The dialog commands (see dialog_commands.h). Arguments are listed in push
// order, so each handler pops them last first:
//
//   0x12002c edit (maximum length, initial text, title, string register)
//   0x120085 messagebox_ex (style, caption, text)
//   0x120088 open_file_dialog (CSIDL, flags, initial name, title, extension)
//   0x120089 save_file_dialog (as open_file_dialog)
//   0x12008a get_file_dialog_path (string register)
//   0x12008b stand_edit (name length, characters per line, lines)
//   0x12008c stand_edit_get_name (string register)
//   0x12008d stand_edit_get_text (string register)
//   0x12008e stand_edit_name_clear ()    0x12008f stand_edit_name_add (name)
//   0x120090 stand_edit_half_width (rule)
//
// Every text a dialog takes stays in its buffer: the edit text in 1023
// bytes, file names in 516, titles in 260, extensions in 16.
#include "interface/dialog_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "shell/start_task.h"
#include "sys/dialog.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace adv {
namespace {

// The initial text is read up to 4096 bytes, but the edit field is given only its first EditBuffer
// bytes (see CmdEdit).
constexpr size_t EditInitialLimit = 4096;
constexpr size_t EditBuffer = 1023;  // the edit control's text (a 1024-byte buffer)
constexpr size_t TitleLimit = 260;
constexpr size_t MessageLimit = 520;
constexpr size_t ExtensionLimit = 16;
constexpr size_t FileNameBuffer = 516;
constexpr size_t SpeakerNameLimit = 64;

// This is cleared at the start of every file dialog and set only when the dialog ends with OK and
// a folder. get_file_dialog_path and AdvFileDialogPath read it.
std::string g_fileDialogPath;
// These are the names stand_edit offers as choices. stand_edit_name_add appends to the list and
// stand_edit_name_clear empties it, and the list lasts across dialogs.
std::vector<std::string> g_speakers;
// stand_edit_half_width stores only 1 or 0. With 0, a half-width byte counts 2 units in TextUnits
// and AdvStandEditConvert.
int32_t g_halfWidthRule = 1;  // a half-width character counts half a character
// The name and line of the last accepted stand edit. They prefill the next dialog, and the get
// commands read them.
std::string g_standName;
// The line is kept in converted form, with "<br>" for each break.
std::string g_standLine;

// These are the lead-byte ranges of a CP932 double-byte character. Every caller also checks that a
// trail byte follows, so a lead byte at the very end counts as a single byte.
bool IsLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// A text operand read with a limit of bytes (its 4-byte id not counted).
std::string PopTextLimited(ScriptContext* ctx, size_t limit) {
  return AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), limit + TextArgHeaderSize);
}

// The engine window is the owner of every dialog and message box opened here.
void* Owner() { return TevGetWindowHandle(); }

// "\n" (backslash, n) becomes CR LF; double-byte characters are passed over.
std::string UnescapeNewline(const std::string& text) {
  // For example, "a\nb" (backslash, n) becomes "a", CR LF, "b". The lead-byte test comes first, so
  // a trail byte that equals a backslash is copied with its pair and never starts an escape.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (IsLeadByte(byte) && i + 1 < text.size()) {
      out.append(text, i, 2);
      ++i;
    } else if (byte == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

// ---- edit ----

int32_t CmdEdit(ScriptContext* ctx) {
  // The register reference was pushed last, so it is popped first.
  const auto reference = static_cast<uint32_t>(PopInt(ctx));
  const std::string title = PopTextLimited(ctx, TitleLimit);
  const std::string initial = UnescapeNewline(PopTextLimited(ctx, EditInitialLimit));
  const int32_t maximum = PopInt(ctx);
  // The register is resolved before any dialog appears, so a bad reference returns 0 without
  // showing one.
  char* stringRegister = AdvDestinationRegister(reference);
  if (!stringRegister) {
    AdvLogNotStringType("edit");
    AdvSetResult(ctx, 0);
    return 1;
  }
  sys::DialogSpec spec;
  spec.caption = title;
  spec.lines = {sys::cp932("文字を入力してください。")};
  spec.fields = {{"", initial.substr(0, EditBuffer), true, EditBuffer}};
  spec.cancelLabel = sys::cp932("キャンセル");
  // The counter is recomputed on every change. OK stays disabled while the text is empty or over
  // the maximum.
  spec.onChange = [maximum](const std::vector<std::string>& fields, std::string* status, bool* okEnabled) {
    *status = AdvEditCounter(fields[0], maximum, okEnabled);
  };
  // Called before every modal wait in this file.
  AdvSystemSnapshotBeforePlayerWait();
  const sys::DialogOutcome outcome = sys::dialogRun(Owner(), spec);
  if (!outcome.ok) {
    AdvLog(LogKeyCommand, "cansel edit");
    AdvSetResult(ctx, 0);
    return 1;
  }
  // OK reads at most maximum + 1 bytes, and never past the edit buffer.
  const size_t take = std::min<size_t>(EditBuffer, static_cast<size_t>(std::max(maximum, 0)) + 1);
  const std::string text = outcome.fields[0].substr(0, take);
  AdvStringRegisterSet(stringRegister, text);
  AdvLog(LogKeyCommand, "edit %s", stringRegister);
  AdvSetResult(ctx, 1);
  return 1;
}

// ---- Message boxes ----

int32_t CmdMessageboxEx(ScriptContext* ctx) {
  const std::string text = PopTextLimited(ctx, MessageLimit);
  const std::string caption = PopTextLimited(ctx, MessageLimit);
  const auto style = static_cast<uint32_t>(PopInt(ctx));
  AdvSystemSnapshotBeforePlayerWait();
  // The script's result is whatever messageBox returns.
  AdvSetResult(ctx, sys::messageBox(Owner(), text, caption, style));
  return 1;
}

// ---- File dialogs ----

// The folder a CSIDL names, in the XDG layout (system bytes).
std::string SpecialFolder(int32_t csidl) {
  // Without HOME, the desktop and home cases give an empty folder. FileDialog then answers 0 even
  // after OK.
  const char* home = std::getenv("HOME");
  const std::string homeFolder = home ? sys::fromUtf8(home) : std::string();
  switch (csidl) {
    case 0x00:  // desktop
    case 0x10: return homeFolder.empty() ? homeFolder : homeFolder + "/Desktop";
    case 0x1A:  // application data
    case 0x1C: return sys::userDataFolder();
    case 0x23: return sys::commonDataFolder();
    case 0x28: return homeFolder;
    default: return sys::documentsFolder();  // documents and the rest
  }
}

// True when name matches "*.<extension>" (ASCII letters in any case).
bool HasExtension(const std::string& name, const std::string& extension) {
  // The name must be longer than ".<extension>". With "txt", "a.txt" matches: its size is 5, which
  // is more than 4, and name[1] is '.'. ".txt" alone fails because its size, 4, is not more than
  // 4.
  if (name.size() <= extension.size() + 1 || name[name.size() - extension.size() - 1] != '.') return false;
  for (size_t i = 0; i < extension.size(); ++i) {
    char a = name[name.size() - extension.size() + i], b = extension[i];
    // Only ASCII letters are folded. Bytes above 0x7F are compared as they are.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

int32_t FileDialog(ScriptContext* ctx, bool save) {
  const std::string extension = PopTextLimited(ctx, ExtensionLimit);
  const std::string title = PopTextLimited(ctx, TitleLimit);
  const std::string initialName = PopTextLimited(ctx, FileNameBuffer - 1);
  PopInt(ctx);  // flags: the dialog never changes the current folder anyway
  const int32_t csidl = PopInt(ctx);
  // It is cleared before the dialog, so a cancel or any failure leaves get_file_dialog_path empty.
  g_fileDialogPath.clear();
  const std::string folder = SpecialFolder(csidl);

  // The listing shows the files of the filter's first pattern.
  std::vector<sys::FolderEntry> entries;
  std::vector<std::string> names;
  // If the folder cannot be listed, names stays empty and the dialog still runs.
  if (!folder.empty() && sys::listFolder(folder, &entries))
    for (const sys::FolderEntry& entry : entries)
      if (entry.kind == sys::FolderEntry::File && (extension.empty() || HasExtension(entry.name, extension)))
        names.push_back(entry.name);
  // Names are sorted byte by byte.
  std::sort(names.begin(), names.end());

  const std::string filter = AdvFileDialogFilter(extension);
  sys::DialogSpec spec;
  spec.caption = title;
  // Taking c_str() stops at the filter's first NUL, so only the first description is shown.
  spec.lines = {folder, std::string(filter.c_str())};
  spec.fields = {{"", initialName, false, FileNameBuffer - 1}};
  spec.choices = names;
  spec.okLabel = save ? "Save" : "Open";
  spec.onChange = [](const std::vector<std::string>& fields, std::string*, bool* okEnabled) {
    // A name, not a path: it stays inside the listed folder.
    const std::string& name = fields[0];
    *okEnabled = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
                 name.find('\\') == std::string::npos;
  };
  AdvSystemSnapshotBeforePlayerWait();
  const sys::DialogOutcome outcome = sys::dialogRun(Owner(), spec);
  // An empty folder gives result 0 even when OK was pressed.
  if (!outcome.ok || folder.empty()) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  std::string name = outcome.fields[0];
  // A save dialog adds the default extension to a name without one.
  if (save && !extension.empty() && name.find('.') == std::string::npos) name += "." + extension;
  // The path is built from the folder and the name alone; it is not checked against the listing.
  g_fileDialogPath = folder + "/" + name;
  AdvSetResult(ctx, 1);
  return 1;
}

int32_t CmdOpenFileDialog(ScriptContext* ctx) { return FileDialog(ctx, false); }
int32_t CmdSaveFileDialog(ScriptContext* ctx) { return FileDialog(ctx, true); }

// A register from a reference; logs message (key 0) with the reference when
// it names none.
char* RegisterOrLog(ScriptContext* ctx, const char* utf8Message) {
  // The reference is popped as a signed value so the log line can print it.
  const int32_t reference = PopInt(ctx);
  char* stringRegister = AdvDestinationRegister(static_cast<uint32_t>(reference));
  if (!stringRegister) AdvLog(LogKeyError, "%s %d", sys::cp932(utf8Message), reference);
  return stringRegister;
}

int32_t CmdGetFileDialogPath(ScriptContext* ctx) {
  if (char* stringRegister = RegisterOrLog(ctx, "文字列の番号が異常です"))
    AdvStringRegisterSet(stringRegister, g_fileDialogPath);
  return 1;
}

// ---- Stand edit ----

// The units a name takes (double-byte 2, half-width by the rule).
size_t TextUnits(const std::string& text) {
  // For example, "AB" is 2 units under rule 1 and 4 under rule 0; a double-byte character is
  // always 2.
  size_t units = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) {
      units += 2;
      ++i;
    } else {
      units += g_halfWidthRule == 1 ? 1 : 2;
    }
  }
  return units;
}

int32_t CmdStandEdit(ScriptContext* ctx) {
  // The operands are popped in reverse push order: lines, then characters per line, then name
  // length.
  const int32_t lines = PopInt(ctx);
  const int32_t perLine = PopInt(ctx);
  const int32_t nameLength = PopInt(ctx);
  sys::DialogSpec spec;
  spec.caption = sys::cp932("メッセージウィンドウの内容を入力してください");
  spec.lines = {sys::cp932("入力"), sys::cp932("説明"),
                sys::cp932("文字数の説明") + std::string(": ") + std::to_string(perLine) + " x " + std::to_string(lines)};
  spec.fields = {{sys::cp932("名前"), g_standName, false, SpeakerNameLimit},
                 {sys::cp932("台詞"), AdvStandEditUnconvert(g_standLine), true, 1023}};
  spec.choices = g_speakers;
  spec.cancelLabel = sys::cp932("キャンセル");
  // AdvStandEditConvert writes converted only when it returns 1, so it holds the conversion that
  // onOk last accepted.
  std::string converted;
  spec.onOk = [&](const std::vector<std::string>& fields) {
    const std::string& name = fields[0];
    AdvLog(LogKeyCommand, "len=%d / %s", static_cast<int32_t>(TextUnits(name)), name.c_str());
    // The name may take 2 x nameLength units. A nameLength of 4 allows 4 double-byte characters,
    // or 8 half-width ones under rule 1.
    if (TextUnits(name) > 2 * static_cast<size_t>(std::max(nameLength, 0))) {
      sys::messageBox(Owner(), sys::cp932("名前が長すぎます"), sys::cp932("入力エラー"), sys::MbIconWarning);
      return false;
    }
    AdvLog(LogKeyCommand, "len=%d / %s", static_cast<int32_t>(TextUnits(fields[1])), fields[1].c_str());
    // A return of 0 means too long, 2 a control character, and 3 a forbidden symbol. Each non-1
    // result gets its own warning, and onOk returns false.
    const int32_t check = AdvStandEditConvert(fields[1], perLine, lines, &converted);
    if (check != 1) {
      const char* why = check == 0   ? "台詞が長すぎます"
                        : check == 2 ? "使えない制御文字があります"
                                     : "「%」「<」「\\」は使えません";
      sys::messageBox(Owner(), sys::cp932(why), sys::cp932("入力エラー"), sys::MbIconWarning);
      return false;
    }
    return true;
  };
  AdvSystemSnapshotBeforePlayerWait();
  const sys::DialogOutcome outcome = sys::dialogRun(Owner(), spec);
  if (!outcome.ok) {
    AdvLog(LogKeyCommand, "STAND EDIT CANCEL");
    AdvSetResult(ctx, 0);
    return 1;
  }
  // The stored name and line change only on OK.
  g_standName = outcome.fields[0];
  g_standLine = converted;
  AdvLog(LogKeyCommand, "STAND EDIT OK");
  AdvSetResult(ctx, 1);
  return 1;
}

int32_t CmdStandEditGetName(ScriptContext* ctx) {
  if (char* stringRegister = RegisterOrLog(ctx, "文字変数の番号が異常です"))
    AdvStringRegisterSet(stringRegister, g_standName);
  return 1;
}

int32_t CmdStandEditGetText(ScriptContext* ctx) {
  if (char* stringRegister = RegisterOrLog(ctx, "文字変数の番号が異常です"))
    AdvStringRegisterSet(stringRegister, g_standLine);
  return 1;
}

int32_t CmdStandEditNameClear(ScriptContext*) {
  g_speakers.clear();
  return 1;
}

int32_t CmdStandEditNameAdd(ScriptContext* ctx) {
  g_speakers.push_back(PopTextLimited(ctx, SpeakerNameLimit));
  return 1;
}

int32_t CmdStandEditHalfWidth(ScriptContext* ctx) {
  const int32_t rule = PopInt(ctx);
  // The previous rule is returned before the new one is stored. Any rule other than 1, such as 5,
  // is stored as 0.
  AdvSetResult(ctx, g_halfWidthRule);
  g_halfWidthRule = rule == 1 ? 1 : 0;
  return 1;
}

}  // namespace

std::string AdvEditCounter(const std::string& text, int32_t maximum, bool* okEnabled) {
  // For example, "ab" CR LF "c" counts 4, since the CR is skipped. With a maximum of 3 this gives
  // "4/3(over 1)" and disables OK. Empty text gives "0/N" with OK disabled.
  int32_t length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (IsLeadByte(byte) && i + 1 < text.size()) {
      length += 2;
      ++i;
    } else if (byte != '\r') {
      length += 1;
    }
  }
  char counter[64];
  if (length <= maximum) {
    std::snprintf(counter, sizeof(counter), "%d/%d", length, maximum);
    *okEnabled = length != 0;
  } else {
    std::snprintf(counter, sizeof(counter), "%d/%d(over %d)", length, maximum, length - maximum);
    *okEnabled = false;
  }
  return counter;
}

int32_t AdvStandEditConvert(const std::string& text, int32_t charactersPerLine, int32_t lines, std::string* out) {
  // A negative charactersPerLine gives a capacity of 0, so any character then returns 0.
  const int32_t capacity = 2 * std::max(charactersPerLine, 0);
  std::string converted;
  int32_t line = 1;
  int32_t used = 0;
  const auto newLine = [&]() {
    // A break is refused once the last line is reached. With lines of 1 or less, no break is ever
    // allowed.
    if (line >= lines) return false;
    converted += "<br>";
    ++line;
    used = 0;
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte == '\r' || byte == '\n') {
      // CR LF makes one break, and so does a lone CR or a lone LF.
      if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!newLine()) return 0;
      continue;
    }
    // A lead byte with no trail byte is treated as half-width. It passes the control and symbol
    // checks.
    const bool wide = IsLeadByte(byte) && i + 1 < text.size();
    if (!wide) {
      if (byte < 0x20 || byte == 0x7F) return 2;
      if (byte == '%' || byte == '<' || byte == '\\') return 3;
    }
    const int32_t units = wide ? 2 : (g_halfWidthRule == 1 ? 1 : 2);
    if (used + units > capacity && !newLine()) return 0;
    if (used + units > capacity) return 0;  // a character wider than a whole line
    converted.append(text, i, wide ? 2 : 1);
    used += units;
    if (wide) ++i;
  }
  *out = converted;
  return 1;
}

std::string AdvStandEditUnconvert(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    // compare on a tail shorter than 4 bytes cannot equal "<br>", so the scan never reads past the
    // end.
    if (line.compare(i, 4, "<br>") == 0) {
      out += "\r\n";
      i += 4;
    } else {
      out.push_back(line[i++]);
    }
  }
  return out;
}

std::string AdvFileDialogFilter(const std::string& extension) {
  // The filter is made of description and pattern pairs, each ended by a NUL. It is a std::string
  // so the NULs inside it are kept. An empty extension yields the patterns "*." and "*.*".
  std::string filter = extension + sys::cp932("ファイル") + "(*." + extension + ")";
  filter.push_back('\0');
  filter += "*." + extension;
  filter.push_back('\0');
  filter += sys::cp932("全てのファイル(*.*)");
  filter.push_back('\0');
  filter += "*.*";
  filter.push_back('\0');
  filter.push_back('\0');
  return filter;
}

// The returned reference holds until the next file dialog changes the path.
const std::string& AdvFileDialogPath() { return g_fileDialogPath; }

void AdvDialogCommandsBind() {
  // Each handler here returns 1 and reports failure only through its result or the log.
  AdvCommandBind(Command::edit, CmdEdit);
  AdvCommandBind(Command::messagebox_ex, CmdMessageboxEx);
  AdvCommandBind(Command::open_file_dialog, CmdOpenFileDialog);
  AdvCommandBind(Command::save_file_dialog, CmdSaveFileDialog);
  AdvCommandBind(Command::get_file_dialog_path, CmdGetFileDialogPath);
  AdvCommandBind(Command::stand_edit, CmdStandEdit);
  AdvCommandBind(Command::stand_edit_get_name, CmdStandEditGetName);
  AdvCommandBind(Command::stand_edit_get_text, CmdStandEditGetText);
  AdvCommandBind(Command::stand_edit_name_clear, CmdStandEditNameClear);
  AdvCommandBind(Command::stand_edit_name_add, CmdStandEditNameAdd);
  AdvCommandBind(Command::stand_edit_half_width, CmdStandEditHalfWidth);
}

}  // namespace adv
