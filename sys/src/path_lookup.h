// Links between the file part of the system layer and its look-up of names
// in the folders of the file system (path_lookup.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sys::detail {

struct ResolvedPath {
  std::string path;      // the operating system's path
  bool missing = false;  // the folders show that nothing of that name is there
};

// A game path in the two spellings its names may have on disk, both with "/"
// separators and component for component alike: UTF-8 (osSpelling), and
// the code page 932 bytes as the game gives them, which a folder copied from
// Windows byte for byte keeps. cp932 is empty when the two are the same
// (an ASCII path).
struct PathSpellings {
  std::string utf8;
  std::string cp932;
};

// Resolves a game path: a path that exists as given (in UTF-8) is kept as it
// is; otherwise each component that does not exist under its exact name
// becomes the first entry of its folder that stands for it, in this order:
// its UTF-8 spelling without regard to ASCII letter case, its code page 932
// bytes exactly, those bytes without regard to ASCII letter case (letters
// only where they are whole characters, never a trail byte). A component
// with none stays as it is, in UTF-8. Uses and keeps the listings of the
// folders on the way.
ResolvedPath resolveListed(const PathSpellings& path);
// The same rule through the file system alone: a status call per path prefix
// and a read of the folder for each component not found as given.
std::string resolveUnlisted(const PathSpellings& path);
// True when the listing of a folder (resolved) holds a name that ends in one
// of the suffixes, without regard to ASCII letter case; makes or checks the
// listing as a look-up does.
bool listedNameEndsIn(const std::string& osFolder, const std::vector<std::string>& suffixes);
// The program has created, replaced, renamed or deleted an entry of a folder:
// that folder's listing is dropped. entryChanged names the entry,
// folderChanged the folder.
void entryChanged(const std::string& osPath);
void folderChanged(const std::string& osFolder);

// The clock the file systems stamp changes with (nanoseconds), read before a
// file or folder is looked at for stampSettled.
int64_t stampClockNow();
// True when the stamps (modified, changed; nanoseconds) of what fd names, read
// after the clock showed before, lie a tick of its file system's clock
// before that moment: any later change then gets another stamp.
bool stampSettled(int fd, int64_t modified, int64_t changed, int64_t before);

}  // namespace sys::detail
