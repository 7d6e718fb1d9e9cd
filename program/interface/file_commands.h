// The file, folder and text-file commands of group 0x12: testing, deleting
// and renaming files, naming the temporary, save and program folders, and
// writing text files (text_file_save, truncate_file, append_set_file,
// append_file).
//
// Paths a script hands to a command that changes a file stay inside the
// game's folders: a relative name is taken from the program folder, an
// absolute one must lie inside the program, save or temporary folder, and no
// path may hold a ".." component. Text files are written whole: the new
// contents go to a temporary file in the same folder that then replaces the
// old one, so a failed write never leaves half a file.
//
// Interpreter thread.
#pragma once

#include <cstdint>
#include <string>

namespace adv {

// The temporary folder (TMPDIR, else /tmp) without a final separator.
std::string AdvTempFolder();
// The game path a script's path names, when it may be changed: true and the
// path in *out (a relative path joined to the program folder), false for an
// empty path, one with a ".." component, or an absolute path outside the
// program, save and temporary folders.
bool AdvScriptPathAllowed(const char* path, std::string* out);
// The current append target, as the script set it (empty before any).
const char* AdvAppendTarget();

// Binds the file commands of group 0x12.
void AdvFileCommandsBind();

}  // namespace adv
