// The profile commands of group 0x12: reading INI values through the game's
// reader and writing them into INI files of the save folder. Arguments are
// popped in reverse push order. File names come from the script and may
// carry a folder part ("ini\x.ini"); absolute names, ".." components and
// names that a linked folder leads out of the game are refused, so a script
// can neither read nor write outside the save folder, the program folder and
// the search folders. A refused name is logged once
// and the command ends normally with its failure result.
//
// Interpreter thread.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/command_args.h"
#include "script/command_group_table.h"
#include "shell/ini_reader.h"
#include "script/instruction_set.h"
#include "shell/program_values.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "shell/script_paths.h"
#include "sys/profile.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// A text operand of an INI command.
using IniText = TextArg<IniTextSize>;

// A name is read from the save folder or the program folder and written into
// the save folder; wherever it is taken from, it must stay inside the game's
// folders (a linked folder may lead elsewhere).
bool FileNameRefused(const char* command, const char* name) {
  const char* saveFolder = AdvProgramValues().saveFolder;
  if (AdvIniFileNameOk(name) && AdvScriptPathAllowed(name, nullptr) &&
      (!saveFolder[0] || AdvScriptPathAllowed(name, nullptr, saveFolder)))
    return false;
  AdvLog(LogKeyError, "%s : INI file name refused [%s] (absolute, with a \"..\" folder, or outside the game)", command,
         name);
  return true;
}

std::string SaveFolderFile(const char* name) { return std::string(AdvProgramValues().saveFolder) + "\\" + name; }

int32_t CommandGetPrivateProfileString(ScriptContext* ctx) {
  const IniText section = PopText<IniTextSize>(ctx);
  const IniText key = PopText<IniTextSize>(ctx);
  const IniText defaultText = PopText<IniTextSize>(ctx);
  const auto target = static_cast<uint32_t>(PopInt(ctx));
  const FileNameArg file = PopFileName(ctx, MarkAccess::No);
  const char* name = file.text;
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
  const IniText section = PopText<IniTextSize>(ctx);
  const IniText key = PopText<IniTextSize>(ctx);
  const int32_t defaultValue = PopInt(ctx);
  const FileNameArg file = PopFileName(ctx, MarkAccess::No);
  const char* name = file.text;
  AdvSetResult(ctx, defaultValue);
  if (FileNameRefused("get_private_profile_int", name)) return 1;
  char path[ProgramPathSize * 2];
  AdvIniResolvePath(path, sizeof(path), name);
  char value[IniTextSize] = {};
  if (AdvIniReadValue(key.text(), section.text(), value, sizeof(value), path))
    AdvSetResult(ctx, AdvIniParseInt(defaultValue, value));
  return 1;
}

// Writes the value to the file in the save folder; 1, or 0 after a log line
// when the file cannot be read, written or is above the size limit (it is
// left whole).
int32_t ProfileWrite(const char* command, const char* name, const char* section, const char* key,
                     const char* value) {
  if (sys::profileWriteString(SaveFolderFile(name), section, key, value)) return 1;
  AdvLog(LogKeyError, "%s : %s cannot be written (unreadable, or above %zu bytes)", command, name,
         sys::ProfileFileLimit);
  return 0;
}

int32_t CommandWritePrivateProfileString(ScriptContext* ctx) {
  const IniText section = PopText<IniTextSize>(ctx);
  const IniText key = PopText<IniTextSize>(ctx);
  const IniText value = PopText<IniTextSize>(ctx);
  const FileNameArg file = PopFileName(ctx, MarkAccess::No);
  const char* name = file.text;
  AdvSetResult(ctx, 0);
  if (FileNameRefused("write_private_profile_string", name)) return 1;
  char quoted[IniQuotedLimit];
  std::snprintf(quoted, sizeof(quoted), "%s", value.text());
  // A value too long for its quotes is written as it is.
  const char* written = AdvQuote(quoted, sizeof(quoted)) ? quoted : value.text();
  AdvSetResult(ctx, ProfileWrite("write_private_profile_string", name, section.text(), key.text(), written));
  return 1;
}

int32_t CommandWritePrivateProfileInt(ScriptContext* ctx) {
  const IniText section = PopText<IniTextSize>(ctx);
  const IniText key = PopText<IniTextSize>(ctx);
  const int32_t value = PopInt(ctx);
  const FileNameArg file = PopFileName(ctx, MarkAccess::No);
  const char* name = file.text;
  AdvSetResult(ctx, 0);
  if (FileNameRefused("write_private_profile_int", name)) return 1;
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  AdvSetResult(ctx, ProfileWrite("write_private_profile_int", name, section.text(), key.text(), text));
  return 1;
}

}  // namespace

void AdvProfileCommandsBind() {
  AdvCommandBind(Command::get_private_profile_string, CommandGetPrivateProfileString);
  AdvCommandBind(Command::get_private_profile_int, CommandGetPrivateProfileInt);
  AdvCommandBind(Command::write_private_profile_string, CommandWritePrivateProfileString);
  AdvCommandBind(Command::write_private_profile_int, CommandWritePrivateProfileInt);
}

}  // namespace adv
