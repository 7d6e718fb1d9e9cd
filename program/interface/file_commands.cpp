// File, folder and text-file commands (see file_commands.h). Arguments are
// listed in push order, so each handler pops them last first:
//
//   0x120008 file_exist (name)            0x120074 dir_exist (path)
//   0x12002f file_delete (path)           0x120034 file_rename (new, old)
//   0x120031 get_temp_folder (dest)       0x120032 get_save_folder (dest)
//   0x120033 get_exe_folder (dest)        0x120037 text_file_save (text, path)
//   0x120071 truncate_file (dest)         0x120072 append_set_file (dest)
//   0x120073 append_file (text)
//
// Success lines go to the command log (window 10), errors to window 0.
#include "interface/file_commands.h"

#include <cstring>
#include <string_view>

#include "TEV.h"
#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "shell/script_paths.h"
#include "sys/file.h"
#include "sys/text_codec.h"
#include "text/message_layout.h"

namespace adv {
namespace {

// The path operands of the file commands are read with these limits (bytes,
// the 4-byte text id included).
constexpr size_t PathLimit = 260;
constexpr size_t TextFileLimit = 4096;
// The longest append target kept (bytes).
constexpr size_t AppendTargetMax = 259;
// An existing text file larger than this is not appended to.
constexpr size_t MaxTextFileSize = 64u << 20;

std::string g_appendTarget;

std::string FolderOfProgram() { return AdvProgramValues().programFolder; }

// The destination register, or a logged error with result 0.
char* FolderDestination(ScriptContext* ctx, const char* command) {
  char* stringRegister = AdvDestinationRegister(static_cast<uint32_t>(PopInt(ctx)));
  if (!stringRegister) {
    AdvLogNotStringType(command);
    AdvSetResult(ctx, 0);
  }
  return stringRegister;
}

int32_t CmdFileExist(ScriptContext* ctx) {
  const std::string name = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), PathLimit);
  TevFileInfo info{};
  const sys::File file(TevFileCreate(name.c_str(), &info));
  const int32_t result = file ? 1 : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] file_exist %s", result, name.c_str());
  return 1;
}

int32_t CmdDirExist(ScriptContext* ctx) {
  const std::string path = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), TextFileLimit);
  if (path.size() > 259) {
    AdvLog(LogKeyError, "dir_exist: param size over");
    AdvSetResult(ctx, 0);
    return 0;
  }
  // A relative path is looked up from the program folder.
  std::string where;
  const int32_t result = AdvScriptPathAllowed(path.c_str(), &where) && sys::folderExists(where) ? 1 : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] dir_exist %s", result, path.c_str());
  return 1;
}

int32_t CmdFileDelete(ScriptContext* ctx) {
  const std::string path = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), PathLimit);
  std::string where;
  const bool done = AdvScriptPathAllowed(path.c_str(), &where) && sys::fileDelete(where);
  if (done)
    AdvLog(LogKeyCommand, "Delete %s", path.c_str());
  else
    AdvLog(LogKeyError, "Can't Delete %s", path.c_str());
  AdvSetResult(ctx, done ? 1 : 0);
  return 1;
}

int32_t CmdFileRename(ScriptContext* ctx) {
  const std::string oldPath = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), PathLimit);
  const std::string newPath = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), PathLimit);
  std::string from, to;
  // As a move without replacing: an existing target is refused.
  const bool done = AdvScriptPathAllowed(oldPath.c_str(), &from) && AdvScriptPathAllowed(newPath.c_str(), &to) &&
                    !sys::fileExists(to) && !sys::folderExists(to) && sys::fileMove(from, to);
  if (done)
    AdvLog(LogKeyCommand, "Rename %s %s", oldPath.c_str(), newPath.c_str());
  else
    AdvLog(LogKeyError, "Can't Rename %s %s", oldPath.c_str(), newPath.c_str());
  AdvSetResult(ctx, done ? 1 : 0);
  return 1;
}

int32_t CmdGetTempFolder(ScriptContext* ctx) {
  char* stringRegister = FolderDestination(ctx, "Get Temp Folder");
  if (!stringRegister) return 1;
  const std::string folder = AdvTempFolder();
  AdvStringRegisterSet(stringRegister, folder);
  // Without a temporary folder (the log says why) the register is empty.
  AdvSetResult(ctx, folder.empty() ? 0 : 1);
  if (folder.empty())
    AdvLog(LogKeyError, "Get Temp Folder : no temporary folder");
  else
    AdvLog(LogKeyCommand, "Get Temp Folder %s", folder.c_str());
  return 1;
}

int32_t CmdGetSaveFolder(ScriptContext* ctx) {
  char* stringRegister = FolderDestination(ctx, "Get Save Folder");
  if (!stringRegister) return 1;
  const char* folder = AdvProgramValues().saveFolder;
  AdvStringRegisterSet(stringRegister, folder);
  AdvSetResult(ctx, 1);
  AdvLog(LogKeyCommand, "Get Save Folder %s", folder);
  return 1;
}

int32_t CmdGetExeFolder(ScriptContext* ctx) {
  char* stringRegister = FolderDestination(ctx, "Get Exe Folder");
  if (!stringRegister) return 1;
  const std::string folder = FolderOfProgram();
  AdvStringRegisterSet(stringRegister, folder);
  AdvSetResult(ctx, 1);
  AdvLog(LogKeyCommand, "Get Exe Folder %s", folder.c_str());
  return 1;
}

// The file's old contents and text, written whole; false when the old
// contents cannot be read or the write fails.
bool AppendWhole(const std::string& path, std::string_view text) {
  sys::WholeFile old = sys::readWholeFile(path, MaxTextFileSize);
  if (old.status != sys::ReadStatus::Ok && old.status != sys::ReadStatus::Missing) return false;
  old.bytes.insert(old.bytes.end(), text.begin(), text.end());
  return sys::writeFileAtomic(path, old.bytes.data(), old.bytes.size());
}

int32_t CmdTextFileSave(ScriptContext* ctx) {
  const std::string path = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), TextFileLimit);
  const std::string text = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), TextFileLimit);
  // Escapes: \' a double quote, \n CR LF; a backslash before anything else
  // stays and the next byte is taken as it is. Escapes begin only at a
  // character's start: the trail byte of a double-byte character may be a
  // backslash (ソ, 表, 能 ...), and it is copied with its lead byte. At most
  // 4095 bytes.
  std::string out;
  constexpr size_t Limit = TextFileLimit - 1;
  for (size_t i = 0; i < text.size() && out.size() < Limit; ++i) {
    if (AdvTextIsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) {
      if (out.size() + 2 > Limit) break;
      out.append(text, i, 2);
      ++i;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\'') {
      out.push_back('"');
      ++i;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.append("\r\n");
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  if (out.size() > Limit) out.resize(Limit);
  std::string where;
  if (!AdvScriptPathAllowed(path.c_str(), &where) || !AppendWhole(where, out)) {
    AdvLog(LogKeyError, "Text File Save error [%s]", path.c_str());
    AdvSetResult(ctx, 0);
    return 1;
  }
  AdvSetResult(ctx, static_cast<int32_t>(out.size()));
  AdvLog(LogKeyCommand, "Text File Save [%s][%s]", path.c_str(), text.c_str());
  return 1;
}

// truncate_file and append_set_file: the register's text becomes the append
// target; a path that may not be written leaves no target.
int32_t SetAppendTarget(ScriptContext* ctx, const char* command, bool truncate) {
  const char* stringRegister = AdvDestinationRegister(static_cast<uint32_t>(PopInt(ctx)));
  if (!stringRegister) {
    AdvLog(LogKeyError, "%s%s", command, sys::cp932(" 引数がstring型ではありません"));
    AdvSetResult(ctx, 0);
    return 0;
  }
  const std::string path(stringRegister, strnlen(stringRegister, AppendTargetMax));
  std::string where;
  if (!AdvScriptPathAllowed(path.c_str(), &where)) {
    AdvLog(LogKeyError, "%s : path refused [%s]", command, path.c_str());
    g_appendTarget.clear();
    return 1;
  }
  g_appendTarget = path;
  if (truncate && !sys::writeFileAtomic(where, "", 0))
    AdvLog(LogKeyError, "%s : cannot empty [%s]", command, path.c_str());
  return 1;
}

int32_t CmdTruncateFile(ScriptContext* ctx) { return SetAppendTarget(ctx, "truncate_file", true); }
int32_t CmdAppendSetFile(ScriptContext* ctx) { return SetAppendTarget(ctx, "append_set_file", false); }

int32_t CmdAppendFile(ScriptContext* ctx) {
  const std::string text = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), TextFileLimit);
  std::string where;
  // The line end is CR LF, as a text-mode append writes it.
  if (!AdvScriptPathAllowed(g_appendTarget.c_str(), &where) || !AppendWhole(where, text + "\r\n")) {
    AdvLog(LogKeyError, "append_file open error %s", g_appendTarget.c_str());
    AdvSetResult(ctx, 0);
    return 0;
  }
  AdvSetResult(ctx, 1);
  AdvLog(LogKeyCommand, "[%d]append_file %s", static_cast<int32_t>(text.size()), text.c_str());
  return 1;
}

}  // namespace

const char* AdvAppendTarget() { return g_appendTarget.c_str(); }

void AdvFileCommandsBind() {
  AdvCommandBind(Command::file_exist, CmdFileExist);
  AdvCommandBind(Command::dir_exist, CmdDirExist);
  AdvCommandBind(Command::file_delete, CmdFileDelete);
  AdvCommandBind(Command::file_rename, CmdFileRename);
  AdvCommandBind(Command::get_temp_folder, CmdGetTempFolder);
  AdvCommandBind(Command::get_save_folder, CmdGetSaveFolder);
  AdvCommandBind(Command::get_exe_folder, CmdGetExeFolder);
  AdvCommandBind(Command::text_file_save, CmdTextFileSave);
  AdvCommandBind(Command::truncate_file, CmdTruncateFile);
  AdvCommandBind(Command::append_set_file, CmdAppendSetFile);
  AdvCommandBind(Command::append_file, CmdAppendFile);
}

}  // namespace adv
