// Where the names a game gives may lead: the game's folders are the program
// folder, the save folder and the game's own temporary folder (a private
// folder made for this run, sys/temp_folder.h; never the whole of the
// machine's temporary folder). A name from a script, a
// table or "archive.dat" that would lead anywhere else is refused, whether it
// is read, probed or written. Whether a path lies inside a folder is decided
// on real paths (sys::pathInsideFolders), so a linked folder inside the game
// that points elsewhere leads elsewhere; a ".." component (of the name as
// the file system gets it, sys::osSpelling) is refused outright.
//
// Names opened through the engine's file layer are looked up by their file
// name alone in the search folders unless they are absolute; the file layer
// holds every file it opens (an absolute name, a file or archive met in a
// search folder) to the folders AdvGameFoldersApply hands it, judged where
// the opened file really lies. Paths used as they stand (written files,
// probed folders, documents opened, image files saved or loaded) go through
// AdvScriptPathAllowed, and are then used as it gives them.
//
// Any thread; the folders are read from the program values.
#pragma once

#include <string>
#include <vector>

namespace adv {

// The game's own temporary folder without a final separator, made at its
// first use (sys::privateTempFolder); empty, with an error line in the log
// the first time, when it cannot be made.
std::string AdvTempFolder();
// The program, save and temporary folders (those that are set or made).
std::vector<std::string> AdvGameFolders();
// Limits what the engine's file layer opens to the game folders (those that
// are set). Start-up: before the first search folders are registered, and
// again once the save folder exists.
void AdvGameFoldersApply();

// True for "/...", "\...", and names with a drive letter ("C:...").
bool AdvIsAbsolutePath(const char* path);
// True when a component of path, as the file system gets it
// (sys::osSpelling: double-byte characters whole, so a 0x5C trail byte is
// no separator), is "..".
bool AdvPathHasParentStep(const char* path);
// Logs, the first time for that name and reason, why name (which stands for
// path) is refused for lying outside folders: a link on the way of path that
// leads out of them, an absolute or drive name elsewhere, or a name that
// ends elsewhere.
void AdvPathRefusalLog(const char* name, const std::string& path, const std::vector<std::string>& folders);
// The path a script's name stands for, when it may be used: true and the
// path in *out (when out is given), the name to open as it stands: a
// relative name joined to relativeTo (the program folder when null), an
// absolute one as it stands. False for an empty name, one with a ".."
// component, and a path that does not lie inside a game folder by its real
// path; the error log says why, once for each name and reason
// (AdvPathRefusalLog), besides the command's own failure line. The one
// exception is the file the player chose in the last file dialog, which may
// lie anywhere.
bool AdvScriptPathAllowed(const char* path, std::string* out, const char* relativeTo = nullptr);

}  // namespace adv
