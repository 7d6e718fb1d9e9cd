// Files. Game data is named the Windows way: backslashes, any letter case and
// code page 932 bytes. resolvePath turns such a name into the operating
// system's path: "\" becomes "/", the bytes become UTF-8, and each path
// component that does not exist under its exact name is looked up without
// regard to ASCII letter case, and then under its code page 932 bytes as they
// came (exactly, then without regard to ASCII letter case): a folder copied
// from Windows byte for byte keeps its names in code page 932. Files and
// folders the program creates get the UTF-8 spelling.
//
// Only regular files are opened, read or replaced. A folder, a FIFO, a
// device or a socket under a file's name is refused as if the file were
// missing, and found out without blocking (a FIFO without a writer would
// otherwise hold the opening thread).
//
// Handles are plain descriptors; -1 is the invalid handle. Every call may be
// used from any thread on its own handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

using FileHandle = int;
inline constexpr FileHandle InvalidFile = -1;

// Access, sharing, disposition and flag words of an open (the values callers
// rely on). Sharing is accepted and has no effect.
inline constexpr uint32_t GenericRead = 0x80000000u;
inline constexpr uint32_t GenericWrite = 0x40000000u;
inline constexpr uint32_t FileShareRead = 0x1;
inline constexpr uint32_t FileShareWrite = 0x2;
inline constexpr uint32_t CreateNew = 1;
inline constexpr uint32_t CreateAlways = 2;
inline constexpr uint32_t OpenExisting = 3;
inline constexpr uint32_t OpenAlways = 4;
inline constexpr uint32_t TruncateExisting = 5;
inline constexpr uint32_t FileFlagWriteThrough = 0x80000000u;
inline constexpr uint32_t FileFlagRandomAccess = 0x10000000u;
inline constexpr uint32_t FileFlagSequentialScan = 0x08000000u;
// Seek origins.
inline constexpr uint32_t FileBegin = 0;
inline constexpr uint32_t FileCurrent = 1;
inline constexpr uint32_t FileEnd = 2;

// The operating system's spelling of a game path: the one conversion every
// name takes on its way to the file system. The code page 932 bytes become
// UTF-8 first, so the second byte of a double-byte character (表 is 0x95
// 0x5C) never reads as a separator, and then each "\" becomes "/". Nothing
// is looked up; resolvePath does that.
std::string osSpelling(std::string_view gamePath);
// The game's spelling of an operating-system path or name, the reverse of
// osSpelling ("/" stays "/"): each component in UTF-8 becomes code page 932
// bytes; a component that is not UTF-8 (a name copied from Windows byte for
// byte) is code page 932 already and is kept as its bytes came, so that
// resolvePath finds it again.
std::string gameSpelling(std::string_view osPath);
// The operating-system path of a game path (see above): each component the
// UTF-8 spelling of its entry when that is there, else the code page 932
// bytes of its entry. Relative paths stay relative to the working folder.
// The listing of each folder looked into is kept, so a name costs hash
// look-ups rather than a read of the file system per component; a look-up
// checks its last folder for changes with one status call, the others at
// least once a second, and what the program changes through this layer is
// seen at once.
std::string resolvePath(std::string_view gamePath);
// For tests: the same rule through the file system alone, with no listing
// kept; resolvePath must give the same.
std::string resolvePathUnlisted(std::string_view gamePath);
// True when the folder holds an entry whose name ends in one of the suffixes
// (ASCII, compared without regard to letter case); false when it is no folder
// or cannot be listed. Reads the listing the look-ups keep (and keeps it).
bool folderHoldsNameEndingIn(std::string_view folderGamePath, const std::vector<std::string>& suffixes);
// For tests: with false, kept folder listings are trusted until the program
// changes the folder through this layer (no check against the file system);
// true (the default) checks them. Either drops the listings kept so far.
void setFolderListingChecks(bool on);

// Opens a regular file. InvalidFile on failure (the thread's last error is
// set; ErrorFileNotFound for anything that is not a regular file).
FileHandle fileOpen(std::string_view gamePath, uint32_t access, uint32_t share, uint32_t disposition,
                    uint32_t flags);
// Reads up to size bytes; the number read, or -1.
int64_t fileRead(FileHandle handle, void* buffer, size_t size);
// Reads exactly size bytes; false on an error or a short read.
bool fileReadExact(FileHandle handle, void* buffer, size_t size);
// Reads up to size bytes at an absolute position without moving the handle's
// position (so threads may share a handle); the number read, or -1.
int64_t fileReadAt(FileHandle handle, uint64_t offset, void* buffer, size_t size);
// Writes all bytes; false on failure.
bool fileWrite(FileHandle handle, const void* data, size_t size);
// Moves the position; the new position, or -1.
int64_t fileSeek(FileHandle handle, int64_t distance, uint32_t origin);
// The file's size, or -1.
int64_t fileSize(FileHandle handle);
// What identifies the bytes of a file: another file under its name, or a
// change of its bytes, gives another version.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;   // status change, nanoseconds
  bool operator==(const FileVersion&) const = default;
};
// The version of an open file; false when its status cannot be read. With
// settled, also says whether the file's last change lies a tick of its file
// system's clock before this call, so that any later change gives another
// version: a copy of its bytes made after the call may be kept for as long
// as the file shows this version.
bool fileVersion(FileHandle handle, FileVersion* version, bool* settled = nullptr);
// Flushes written data to the device.
bool fileFlush(FileHandle handle);
void fileClose(FileHandle handle);

// Owns an open handle and closes it when it goes out of scope (or is given
// another handle). It takes any descriptor these calls or the engine's file
// layer hand out; the calls above work on handle().
class File {
 public:
  File() = default;
  explicit File(FileHandle handle) : handle_(handle) {}
  File(std::string_view gamePath, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags)
      : handle_(fileOpen(gamePath, access, share, disposition, flags)) {}
  ~File() { close(); }
  File(File&& other) noexcept : handle_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return handle_ != InvalidFile; }
  explicit operator bool() const { return isOpen(); }
  FileHandle handle() const { return handle_; }
  // Gives the handle up without closing it.
  FileHandle release() {
    FileHandle handle = handle_;
    handle_ = InvalidFile;
    return handle;
  }
  void reset(FileHandle handle = InvalidFile) {
    if (handle_ != InvalidFile && handle_ != handle) fileClose(handle_);
    handle_ = handle;
  }
  void close() { reset(); }

 private:
  FileHandle handle_ = InvalidFile;
};

// Reads a whole regular file of the file system (not through the engine's
// search paths). A file larger than limit bytes is not read; bytes is empty
// unless status is Ok.
enum class ReadStatus { Ok, Missing, TooLarge, Failed };
struct WholeFile {
  ReadStatus status = ReadStatus::Missing;
  std::vector<uint8_t> bytes;
  bool ok() const { return status == ReadStatus::Ok; }
};
WholeFile readWholeFile(std::string_view gamePath, size_t limit);

bool fileExists(std::string_view gamePath);    // a file, not a folder
bool folderExists(std::string_view gamePath);  // a folder
bool fileDelete(std::string_view gamePath);
bool folderCreate(std::string_view gamePath);  // one level
// Makes the entries of a folder (names created, renamed or removed in it)
// durable on the device; false on failure (true where the file system has
// no flush for folders).
bool folderFlush(std::string_view folderGamePath);

// Replaces a file atomically: writes a temporary file in the same folder
// ("<name>.tmp<process id>.<counter>"), flushes it and renames it over the
// old one. On failure the old file is left whole and false is returned; a
// name that holds anything but a regular file is not replaced.
bool writeFileAtomic(std::string_view gamePath, const void* data, size_t size);
// Test hook: the next writeFileAtomic of this process writes only its first
// bytesWritten bytes into the temporary file and then fails as a full disk
// would (the old file stays whole). Any thread.
void failNextAtomicWrite(size_t bytesWritten);
// Moves a regular file to another name in one step, replacing a regular file
// of that name; false when from is not a regular file, to names anything
// else, or the move fails (both stay as they were).
bool fileMove(std::string_view fromGamePath, std::string_view toGamePath);
// Removes the temporary files that writeFileAtomic left in folder when its
// process ended between the write and the rename: regular files directly in
// folder whose names end in ".tmp<process id>.<counter>" for a process that
// no longer runs. Returns the names removed (the system's bytes).
std::vector<std::string> removeStaleTemporaryFiles(std::string_view folderGamePath);

// ---- Where a game's names may lead ----
// Where a path leads is decided on real paths, never on the text: a linked
// folder (or file) inside a game folder that points elsewhere leads
// elsewhere.

// The real path of an absolute game path: resolved as resolvePath does, the
// part that exists taken through its links with "." and ".." applied, and
// the part that does not exist yet appended as written (a name that does not
// exist is no link, so ".." after it steps back over it). Empty when that
// cannot be decided: a relative path, or an entry that exists but does not
// resolve (a link to nothing, a loop, a folder that may not be looked into).
std::string realPath(std::string_view gamePath);
// True when gamePath is one of the folders or lies inside one, by their real
// paths; false when a real path cannot be decided.
bool pathInsideFolders(std::string_view gamePath, const std::vector<std::string>& folderGamePaths);
// The folders the game's names may lead into, set by the game program once
// it knows them; an empty list (the default) sets no limit. Their real paths
// are taken now. Any thread; the list is copied.
void setGameFolders(const std::vector<std::string>& folderGamePaths);
// pathInsideFolders against the game folders; true while none are set.
bool insideGameFolders(std::string_view gamePath);
// The game folders as set (empty: no limit).
std::vector<std::string> gameFolders();
// Opens a file as fileOpen does when it lies inside the game folders, judged
// where the opened file really is: what was opened is what is judged,
// whichever entry the name led to (another letter case, a link). The open
// first follows no link at all, and its file then lies at the path opened;
// a path with a link on its way is opened as usual and judged by the path
// the system holds for the descriptor. No verdict is kept from one open to
// the next, so a file replaced under a name is judged anew. A file elsewhere
// is closed again; an open that may create or change a file is judged on the
// real path of its name before it happens. InvalidFile and *outside true for
// a file refused so; without game folders, no limit.
FileHandle fileOpenInsideGameFolders(std::string_view gamePath, uint32_t access, uint32_t share,
                                     uint32_t disposition, uint32_t flags, bool* outside);
// The link on the way of an absolute game path that leads outside the
// folders: the game path up to and including the first link whose real path
// lies outside all of them (or that leads nowhere); empty when no link on the
// way does. It names the link in a log line.
std::string linkLeadingOutside(std::string_view gamePath, const std::vector<std::string>& folderGamePaths);

// Why a name is refused for where it leads.
enum class NameRefusal : uint8_t {
  LeavesFolders,  // its path steps out of the folders (a ".." step, a name that ends outside them)
  LinkOutside,    // a link on its way leads out of them
  AbsoluteName,   // an absolute or drive name that lies outside them
};
// The log line that says why name is refused: the name, the reason and, for
// LinkOutside, the link (see linkLeadingOutside). Each refusal is reported
// once: empty when this process has given the same line before, so that a
// name met at every look-up (an archive linked out of the game) does not
// fill the log. Any thread.
std::string refusalReport(std::string_view name, NameRefusal why, std::string_view link = {});
// refusalReport for name, which stands for path (a game path) that does not
// lie inside the folders: LinkOutside with the link on path's way that leads
// out of them (linkLeadingOutside), else AbsoluteName for an absolute or
// drive name (absoluteName, as the caller reads such names), else
// LeavesFolders.
std::string outsideRefusalReport(std::string_view name, std::string_view path,
                                 const std::vector<std::string>& folderGamePaths, bool absoluteName);

}  // namespace sys
