// The game folders and the check of names from a script (see script_paths.h).
#include "shell/script_paths.h"

#include <cstdlib>

#include "interface/dialog_commands.h"
#include "shell/program_values.h"
#include "sys/file.h"

namespace adv {
namespace {

// Code page 932 lead bytes: the byte after one is never a separator.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

std::string AdvTempFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

std::vector<std::string> AdvGameFolders() {
  const ProgramValues& values = AdvProgramValues();
  std::vector<std::string> folders;
  for (const char* folder : {values.programFolder, values.saveFolder})
    if (folder[0]) folders.emplace_back(folder);
  folders.push_back(AdvTempFolder());
  return folders;
}

void AdvGameFoldersApply() { sys::setGameFolders(AdvGameFolders()); }

bool AdvIsAbsolutePath(const char* path) {
  return path[0] == '/' || path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

bool AdvPathHasParentStep(const char* path) {
  size_t componentStart = 0;
  for (size_t at = 0;; ++at) {
    const auto byte = static_cast<unsigned char>(path[at]);
    if (IsLeadByte(byte) && path[at + 1] != '\0') {
      ++at;
      continue;
    }
    if (byte != '\0' && byte != '\\' && byte != '/') continue;
    if (at - componentStart == 2 && path[componentStart] == '.' && path[componentStart + 1] == '.') return true;
    if (byte == '\0') return false;
    componentStart = at + 1;
  }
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
  if (AdvPathHasParentStep(path)) return false;
  const char* base = relativeTo ? relativeTo : AdvProgramValues().programFolder;
  const std::string candidate = AdvIsAbsolutePath(path) ? std::string(path) : std::string(base) + "\\" + path;
  if (!sys::pathInsideFolders(candidate, AdvGameFolders())) return false;
  if (out) *out = candidate;
  return true;
}

}  // namespace adv
