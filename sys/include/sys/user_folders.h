// The user's session folders and facts about the file systems under a path:
// the documents folder, the per-user and the common application data
// folders, the runtime folder, the kind of drive a path lies on, whether the
// user may write into a folder, and the entries of one folder.
//
// Folder paths are returned in the system's bytes (code page 932, "/"
// separated); paths passed in are game paths (sys/file.h). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The user's documents folder: XDG_DOCUMENTS_DIR (from the environment or the
// user-dirs file of the configuration folder), else $HOME/Documents; empty
// when there is no home folder.
std::string documentsFolder();
// The documents folder the text of a user-dirs file names: its first
// XDG_DOCUMENTS_DIR line, quotes taken off and "$HOME" replaced by home, as
// the operating system's path (UTF-8); empty when the line is missing,
// relative or names the home folder itself.
std::string documentsFolderInUserDirs(std::string_view text, const std::string& home);
// The per-user application data folder: $XDG_DATA_HOME, else
// $HOME/.local/share; empty when neither can be named.
std::string userDataFolder();
// The common application data folder: the first entry of $XDG_DATA_DIRS, else
// /usr/local/share.
std::string commonDataFolder();
// The folder for per-session runtime files: $XDG_RUNTIME_DIR, else /tmp.
std::string runtimeFolder();

// The kind of drive a path lies on (the values callers rely on). The file
// system of the path's nearest existing folder decides.
enum DriveKind : int32_t {
  DriveUnknown = 0,
  DriveNoRootFolder = 1,  // nothing of the path exists
  DriveRemovable = 2,
  DriveFixed = 3,
  DriveRemote = 4,   // network file systems
  DriveCdRom = 5,    // optical media (ISO 9660, UDF)
  DriveRamDisk = 6,  // memory file systems
};
int32_t driveKind(std::string_view gamePath);

// True when the user may create files in the folder: the folder itself when
// it exists, else its nearest existing parent folder.
bool folderWritable(std::string_view gamePath);

// One entry of a folder, as the folder lists it (links are not followed).
struct FolderEntry {
  std::string name;  // the system's bytes (gameSpelling: a code page 932 name on disk as it is)
  enum Kind : uint8_t { File, Folder, Link, Other } kind;
};
// The entries of one folder (without "." and ".."); false when it cannot be
// listed.
bool listFolder(std::string_view gamePath, std::vector<FolderEntry>* entries);
// Deletes the regular file name inside folder without following a link in
// place of the file (a link or anything else is left alone); false when
// nothing was deleted. The name is looked for in UTF-8, then as the bytes
// given (a name listFolder gave in code page 932).
bool deleteFileInFolder(std::string_view folderGamePath, std::string_view name);

}  // namespace sys
