// The process's own temporary folder: the one temporary folder the game has,
// private to it, so that nothing else of the machine's temporary folder
// (another program's files, another user's links) counts as the game's.
//
// It is "<base>/lumaro-XXXXXX" (XXXXXX random), made with mode 0700 by this
// process, where base is $TMPDIR when it names an absolute folder that is
// safe to make it in (see below), else /tmp. Making a fresh folder under its
// own new name means no entry planted beforehand is ever followed; the folder
// is checked to be a folder of this user with mode 0700 before it is used,
// and it is looked at again at every call, so a folder that was taken away
// (a cleaner of temporary folders) is made anew. A base folder that others
// may write into without the sticky bit, or that belongs to another user, is
// not used: there the folder could be renamed away and replaced.
//
// While the process runs it holds a shared lock (flock) on the folder; the
// folder is removed with everything in it when the process ends normally
// (its return from main, exit(), processEnd). A process that crashed or was
// killed leaves its folder behind: removeAbandonedTempFolders removes such
// folders, those of this user, of this naming and mode, that no running
// process holds locked. Nothing is ever followed through a link while
// removing: links are removed as links.
//
// Paths are game paths (code page 932 bytes, "/" separated; sys/file.h).
// Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The names of the folders begin so; six random characters follow.
inline constexpr std::string_view TempFolderPrefix = "lumaro-";

// The private temporary folder without a final separator, made when it does
// not exist yet (or no longer exists, or $TMPDIR has changed since it was
// made: then the old one is removed first). Empty when it cannot be made
// (see tempFolderError).
std::string privateTempFolder();
// Why the last attempt to make the folder failed (a line for the log);
// empty after a success.
std::string tempFolderError();
// Removes the private temporary folder with everything in it, when this
// process made one; the next privateTempFolder makes a new one.
void privateTempFolderRemove();
// Removes the temporary folders that processes which ended without removing
// theirs left in the base folder privateTempFolder uses: folders of this
// user, named as above, of mode 0700, that no process holds locked. Their
// game paths.
std::vector<std::string> removeAbandonedTempFolders();

namespace detail {
// The removal at the end of the process (processEnd, exit()): as
// privateTempFolderRemove, but only from the process that made the folder
// (never from a child between fork and exec), and whatever another thread
// holds: it waits a moment for a thread that is making or checking the folder,
// then removes it all the same. From then on no folder is made
// (privateTempFolder gives an empty path).
void privateTempFolderRemoveAtEnd();
}  // namespace detail

}  // namespace sys
