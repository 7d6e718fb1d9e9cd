// The game folders and the check of names from a script (see script_paths.h).
#include "shell/script_paths.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "interface/dialog_commands.h"
#include "script/script_log.h"
#include "shell/program_values.h"
#include "sys/file.h"
#include "sys/temp_folder.h"

namespace adv {

std::string AdvTempFolder() {
  std::string folder = sys::privateTempFolder();
  // Said once: a game without it goes on, its temporary names refused.
  static std::atomic<bool> told{false};
  if (folder.empty() && !told.exchange(true)) AdvErrorLog("%s", sys::tempFolderError().c_str());
  return folder;
}

std::vector<std::string> AdvGameFolders() {
  const ProgramValues& values = AdvProgramValues();
  std::vector<std::string> folders;
  for (const char* folder : {values.programFolder, values.saveFolder})
    if (folder[0]) folders.emplace_back(folder);
  if (std::string temporary = AdvTempFolder(); !temporary.empty()) folders.push_back(std::move(temporary));
  return folders;
}

void AdvGameFoldersApply() { sys::setGameFolders(AdvGameFolders()); }

bool AdvIsAbsolutePath(const char* path) {
  return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

bool AdvPathHasParentStep(const char* path) {
  // Judged on the name as the file system gets it.
  const std::string os = sys::osSpelling(path);
  size_t componentStart = 0;
  for (;;) {
    const size_t end = std::min(os.find('/', componentStart), os.size());
    if (os.compare(componentStart, end - componentStart, "..") == 0) return true;
    if (end == os.size()) return false;
    componentStart = end + 1;
  }
}

namespace {

void LogRefusal(const std::string& line) {
  if (!line.empty()) AdvErrorLog("%s", line.c_str());
}

}  // namespace

void AdvPathRefusalLog(const char* name, const std::string& path, const std::vector<std::string>& folders) {
  LogRefusal(sys::outsideRefusalReport(name, path, folders, AdvIsAbsolutePath(name)));
}

bool AdvScriptPathAllowed(const char* path, std::string* out, const char* relativeTo) {
  if (!path || !*path) return false;
  // The file the player chose in the last file dialog: the player named it,
  // not the script, wherever it lies.
  const std::string& chosen = AdvFileDialogPath();
  if (AdvIsAbsolutePath(path) && !chosen.empty()) {
    const std::string real = sys::realPath(path);
    if (!real.empty() && real == sys::realPath(chosen)) {
      if (out) *out = path;
      return true;
    }
  }
  if (AdvPathHasParentStep(path)) {
    LogRefusal(sys::refusalReport(path, sys::NameRefusal::LeavesFolders));
    return false;
  }
  const char* base = relativeTo ? relativeTo : AdvProgramValues().programFolder;
  const std::string candidate = AdvIsAbsolutePath(path) ? std::string(path) : std::string(base) + "\\" + path;
  const std::vector<std::string> folders = AdvGameFolders();
  if (!sys::pathInsideFolders(candidate, folders)) {
    AdvPathRefusalLog(path, candidate, folders);
    return false;
  }
  if (out) *out = candidate;
  return true;
}

}  // namespace adv
