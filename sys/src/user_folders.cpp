// Session folders from the XDG environment, drive kinds from statfs, folder
// listing with lstat semantics.
#include "sys/user_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "file_internal.h"
#include "path_lookup.h"
#include "sys/file.h"
#include "sys/text_codec.h"

namespace sys {
namespace {

// An unset variable and one set to an empty value both give an empty string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string home() { return environment("HOME"); }

// The user-dirs file is a few lines; more than this is not read.
constexpr size_t MaxUserDirsSize = 64u << 10;

// The operating system's path without trailing separators (the root stays "/").
std::string trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in the user-dirs file.
std::string documentsFromUserDirs() {
  // With XDG_CONFIG_HOME unset or empty, the file is looked for under HOME/.config. With no HOME
  // either, there is no answer.
  std::string config = environment("XDG_CONFIG_HOME");
  if (config.empty()) {
    if (home().empty()) return {};
    config = home() + "/.config";
  }
  // Read through the regular-file check: a FIFO in its place must not hold
  // the start-up.
  const File userDirs(detail::openRegular(config + "/user-dirs.dirs", O_RDONLY));
  if (!userDirs) return {};
  // At most MaxUserDirsSize bytes are taken in one read, and the text is cut to the count read. A
  // read error gives no answer.
  std::string text(MaxUserDirsSize, '\0');
  int64_t length = fileRead(userDirs.handle(), text.data(), text.size());
  if (length < 0) return {};
  text.resize(static_cast<size_t>(length));
  return documentsFolderInUserDirs(text, home());
}

// The path itself when it exists, else its nearest existing parent.
std::string nearestExisting(std::string path) {
  // Walks up one component at a time. For example, a missing "/a/b/c" tries "/a/b", then "/a",
  // then "/". A path that fails at "/", or a relative one with no slash left, gives an empty
  // string.
  struct stat info;
  while (!path.empty()) {
    if (::stat(path.c_str(), &info) == 0) return path;
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    path = slash == 0 ? (path == "/" ? std::string() : std::string("/")) : path.substr(0, slash);
  }
  return {};
}

}  // namespace

// Only the first line that starts with the key decides the result. Quotes are stripped only when
// they are at both ends, and a leading "$HOME" is replaced by home. For example,
// XDG_DOCUMENTS_DIR="$HOME/Docs" with home "/home/u" gives "/home/u/Docs".
std::string documentsFolderInUserDirs(std::string_view text, const std::string& home) {
  std::istringstream file{std::string(text)};
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A relative entry, or one naming the home folder itself, means "not set".
    if (value.empty() || value[0] != '/' || trimmed(value) == trimmed(home)) return {};
    return value;
  }
  return {};
}

// An absolute XDG_DOCUMENTS_DIR wins. Otherwise the user-dirs file is used, and failing that
// HOME/Documents. With none of these, the result is empty.
std::string documentsFolder() {
  std::string folder = environment("XDG_DOCUMENTS_DIR");
  if (folder.empty() || folder[0] != '/') folder = documentsFromUserDirs();
  if (folder.empty()) {
    if (home().empty()) return {};
    folder = home() + "/Documents";
  }
  return fromUtf8(trimmed(folder));
}

// A relative or unset XDG_DATA_HOME falls back to HOME/.local/share; with no HOME the result is
// empty.
std::string userDataFolder() {
  std::string folder = environment("XDG_DATA_HOME");
  if (folder.empty() || folder[0] != '/') {
    if (home().empty()) return {};
    folder = home() + "/.local/share";
  }
  return fromUtf8(trimmed(folder));
}

// Only the first entry of the colon-separated list counts. For example, "/usr/share:/opt/share"
// gives "/usr/share". An unset list or a relative first entry gives /usr/local/share.
std::string commonDataFolder() {
  std::string list = environment("XDG_DATA_DIRS");
  std::string first = list.substr(0, list.find(':'));
  if (first.empty() || first[0] != '/') first = "/usr/local/share";
  return fromUtf8(trimmed(first));
}

// An unset or relative XDG_RUNTIME_DIR gives /tmp.
std::string runtimeFolder() {
  std::string folder = environment("XDG_RUNTIME_DIR");
  if (folder.empty() || folder[0] != '/') folder = "/tmp";
  return fromUtf8(trimmed(folder));
}

// Uses the file system of the nearest existing folder, so a path not yet created takes its
// parent's kind. File system types not listed count as fixed drives.
int32_t driveKind(std::string_view gamePath) {
  std::string path = nearestExisting(resolvePath(gamePath));
  struct statfs info;
  if (path.empty() || ::statfs(path.c_str(), &info) != 0) return DriveNoRootFolder;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
      return DriveCdRom;
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
      return DriveRemote;
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
      return DriveRamDisk;
    default:
      return DriveFixed;
  }
}

// The nearest existing path must be a folder, and access must grant both write and search
// permission on it.
bool folderWritable(std::string_view gamePath) {
  std::string path = nearestExisting(resolvePath(gamePath));
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The list is cleared first, so a failure leaves it empty. Kinds come from lstat-style fstatat, so
// a symbolic link is reported as Link rather than as its target. An entry whose stat fails is
// reported as Other.
bool listFolder(std::string_view gamePath, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string path = resolvePath(gamePath);
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  // Once fdopendir succeeds, the descriptor belongs to the directory stream and is closed by
  // closedir; only on failure is it closed by hand.
  DIR* directory = ::fdopendir(folder);
  if (!directory) {
    ::close(folder);
    return false;
  }
  while (dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    FolderEntry::Kind kind = FolderEntry::Other;
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(info.st_mode))
        kind = FolderEntry::File;
      else if (S_ISDIR(info.st_mode))
        kind = FolderEntry::Folder;
      else if (S_ISLNK(info.st_mode))
        kind = FolderEntry::Link;
    }
    entries->push_back({gameSpelling(name), kind});
  }
  ::closedir(directory);
  return true;
}

// Deletes only a regular file directly in the folder; links, folders and anything else are
// refused. The folder is reported as changed only after a successful unlink.
bool deleteFileInFolder(std::string_view folderGamePath, std::string_view name) {
  const detail::WriteGate gate;
  std::string osName = toUtf8(name);
  // Rejecting slashes and the dot entries keeps the name to one entry of this folder.
  if (osName.empty() || osName.find('/') != std::string::npos || osName == "." || osName == "..") return false;
  const std::string folderPath = resolvePath(folderGamePath);
  int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info;
  // A name listFolder gave in the code page 932 bytes it has on disk.
  if (::fstatat(folder, osName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) osName = name;
  bool deleted = ::fstatat(folder, osName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                 ::unlinkat(folder, osName.c_str(), 0) == 0;
  ::close(folder);
  if (deleted) detail::folderChanged(folderPath);
  return deleted;
}

}  // namespace sys
