// The profile commands of group 0x12: reading INI values through the game's
// reader and writing them into INI files of the save folder. Arguments are
// popped in reverse push order. File names come from the script and may
// carry a folder part ("ini\x.ini"); absolute names and ".." components are
// refused, so a script can neither read nor write outside the save folder,
// the program folder and the search folders. A refused name is logged once
// and the command ends normally with its failure result.
//
// Interpreter thread.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/command_group_table.h"
#include "shell/ini_reader.h"
#include "script/instruction_set.h"
#include "shell/program_values.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "sys/profile.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

constexpr uint32_t GetPrivateProfileString = 0x120024;
constexpr uint32_t GetPrivateProfileInt = 0x120025;
constexpr uint32_t WritePrivateProfileString = 0x120026;
constexpr uint32_t WritePrivateProfileInt = 0x120027;

// Offset of the text in a text-operand buffer ({u32 text id, text}).
constexpr size_t TextOffset = 4;

// A text operand: IniTextSize bytes laid out as {u32 text id, text}.
struct TextOperand {
  char buffer[IniTextSize];
  const char* text() const { return buffer + TextOffset; }
};

void PopText(ScriptContext* ctx, TextOperand* operand) {
  AdvGetTextOperand(operand->buffer, ctx->tables, static_cast<uint32_t>(AdvStackPop(ctx)), sizeof(operand->buffer));
}

// The file name operand, terminated (a File.dat name fills all 32 bytes).
void PopFileName(ScriptContext* ctx, char (&name)[FileNameSize + 1]) {
  AdvGetFileOperand(name, ctx->tables, static_cast<uint32_t>(AdvStackPop(ctx)), 0);
  name[FileNameSize] = '\0';
}

bool FileNameRefused(const char* command, const char* name) {
  if (AdvIniFileNameOk(name)) return false;
  AdvLog(LogKeyError, "%s : INI file name refused [%s] (absolute, or with a \"..\" folder)", command, name);
  return true;
}

std::string SaveFolderFile(const char* name) { return std::string(AdvProgramValues().saveFolder) + "\\" + name; }

int32_t CommandGetPrivateProfileString(ScriptContext* ctx) {
  TextOperand section, key, defaultText;
  PopText(ctx, &section);
  PopText(ctx, &key);
  PopText(ctx, &defaultText);
  auto target = static_cast<uint32_t>(AdvStackPop(ctx));
  char name[FileNameSize + 1];
  PopFileName(ctx, name);
  if (!(target & StringRefBit)) {
    AdvLog(LogKeyError, "%s", sys::cp932("get_private_profile_string はstring型を指定していません。"));
    AdvSetResult(ctx, -1);
    return 0;
  }
  if (FileNameRefused("get_private_profile_string", name)) {
    AdvSetResult(ctx, -1);
    return 1;
  }
  char path[ProgramPathSize * 2];
  AdvIniResolvePath(path, sizeof(path), name);
  // A register holds at most 2046 characters. The empty target (and a
  // register number out of range) names no register: the value is read into
  // a local buffer and dropped.
  uint32_t stringRegister = target & ~StringRefBit;
  std::vector<char> local;
  char* out;
  size_t outSize;
  if (stringRegister < static_cast<uint32_t>(StringRegisterCount)) {
    out = AdvStringRegister(stringRegister);
    outSize = StringRegisterSize;
  } else {
    local.resize(IniTextSize);
    out = local.data();
    outSize = local.size();
  }
  AdvSetResult(ctx, AdvIniGetString(section.text(), key.text(), defaultText.text(), out, outSize, path));
  return 1;
}

int32_t CommandGetPrivateProfileInt(ScriptContext* ctx) {
  TextOperand section, key;
  PopText(ctx, &section);
  PopText(ctx, &key);
  int32_t defaultValue = AdvStackPop(ctx);
  char name[FileNameSize + 1];
  PopFileName(ctx, name);
  AdvSetResult(ctx, defaultValue);
  if (FileNameRefused("get_private_profile_int", name)) return 1;
  char path[ProgramPathSize * 2];
  AdvIniResolvePath(path, sizeof(path), name);
  char value[IniTextSize] = {};
  if (AdvIniReadValue(key.text(), section.text(), value, sizeof(value), path))
    AdvSetResult(ctx, AdvIniParseInt(defaultValue, value));
  return 1;
}

int32_t CommandWritePrivateProfileString(ScriptContext* ctx) {
  TextOperand section, key, value;
  PopText(ctx, &section);
  PopText(ctx, &key);
  PopText(ctx, &value);
  char name[FileNameSize + 1];
  PopFileName(ctx, name);
  AdvSetResult(ctx, 0);
  if (FileNameRefused("write_private_profile_string", name)) return 1;
  char quoted[IniQuotedLimit];
  std::snprintf(quoted, sizeof(quoted), "%s", value.text());
  // A value too long for its quotes is written as it is.
  const char* written = AdvQuote(quoted, sizeof(quoted)) ? quoted : value.text();
  AdvSetResult(ctx, sys::profileWriteString(SaveFolderFile(name), section.text(), key.text(), written) ? 1 : 0);
  return 1;
}

int32_t CommandWritePrivateProfileInt(ScriptContext* ctx) {
  TextOperand section, key;
  PopText(ctx, &section);
  PopText(ctx, &key);
  int32_t value = AdvStackPop(ctx);
  char name[FileNameSize + 1];
  PopFileName(ctx, name);
  AdvSetResult(ctx, 0);
  if (FileNameRefused("write_private_profile_int", name)) return 1;
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  AdvSetResult(ctx, sys::profileWriteString(SaveFolderFile(name), section.text(), key.text(), text) ? 1 : 0);
  return 1;
}

}  // namespace

void AdvProfileCommandsBind() {
  AdvCommandBind(GetPrivateProfileString, CommandGetPrivateProfileString);
  AdvCommandBind(GetPrivateProfileInt, CommandGetPrivateProfileInt);
  AdvCommandBind(WritePrivateProfileString, CommandWritePrivateProfileString);
  AdvCommandBind(WritePrivateProfileInt, CommandWritePrivateProfileInt);
}

}  // namespace adv
