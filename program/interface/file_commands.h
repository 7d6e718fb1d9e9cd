// The file, folder and text-file commands of group 0x12: testing, deleting
// and renaming files, naming the temporary, save and program folders, and
// writing text files (text_file_save, truncate_file, append_set_file,
// append_file).
//
// Paths a script hands to these commands stay inside the game's folders
// (AdvScriptPathAllowed): a relative name is taken from the program folder;
// file_exist looks names up through the engine's file layer, which keeps
// absolute names inside them. Text files are written whole: the new contents
// go to a temporary file in the same folder that then replaces the old one,
// so a failed write never leaves half a file.
//
// Interpreter thread.
#pragma once

#include <cstdint>

namespace adv {

// The current append target, as the script set it (empty before any).
const char* AdvAppendTarget();

// Binds the file commands of group 0x12.
void AdvFileCommandsBind();

}  // namespace adv
