// File access through search folders and pack archives: the internals shared
// by the file layer's sources and with other engine subsystems.
//
// Paths are the game's byte form (code page 932, backslashes or slashes); the
// system layer turns them into the operating system's paths. The program
// folder keeps the slashes of the operating system's path, so on this system
// an absolute path is one that starts with "/" (besides the drive-letter
// form "X:\" and the "\\" form).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TEV.h"

namespace tev {

// Longest path part the splitting functions accept (one less than the
// 260-byte texts they fill).
inline constexpr size_t PathTextLimit = 259;

// The program folder (no trailing separator); empty before the first
// TevSystemPathInit. Set once during start-up, before any engine thread
// runs, and not changed afterwards.
const char* ProgramFolder();

// Calls visit with each search folder, newest first, and then with the
// program folder (when set), until visit returns true; true when it did.
// Visits a copy of the list taken under its read lock.
bool ForEachSearchFolder(const std::function<bool(const char* folder)>& visit);

// True for "/...", "\\..." and "X:\...".
bool IsAbsolutePath(std::string_view path);
// The file name and extension of a path (the text after its last separator).
// Fails, leaving the name empty, when that text is 260 bytes or longer.
bool SplitFileName(std::string_view path, std::string* name);
// The drive and directory of a path without the trailing separator. Fails,
// leaving it empty, when that text is 260 bytes or longer.
bool SplitFolderPath(std::string_view path, std::string* folder);

// True when a search folder or the program folder holds a file whose name
// ends in one of the upper-cased extensions (".MPG"), as a plain file (any
// letter case) or in the folder's archive. Reads each folder's listing and
// archive table, which the file look-ups keep for their own use.
bool SearchFoldersHoldExtension(const std::vector<std::string>& upperExtensions);

// Opens upperName in one folder: the plain file (folder, backslash, name)
// with the caller's open arguments, else the entry of that name in the
// folder's archive (folder followed by ".pac"), the handle positioned at the
// entry. A file or archive that really lies outside the game's folders
// (sys::setGameFolders) counts as missing, and the error log names the link
// that leads there. Fills info on success; -1 when not found (info
// untouched).
TevFileHandle PacFileOpen(std::string_view folder, const std::string& upperName, uint32_t access, uint32_t share,
                          uint32_t disposition, uint32_t flags, TevFileInfo* info);

}  // namespace tev
