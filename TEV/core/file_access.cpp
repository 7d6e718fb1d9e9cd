// Opening content files by name: each search folder (newest first), in each
// the plain file and then the folder's pack archive, and last the program
// folder. Only the file name counts (a directory part of a relative path is
// ignored), in the upper-case form archives store. An absolute name opens in
// its own folder, which must lie inside the game's folders. Whatever is
// opened (a plain file, an archive) must lie inside them too, judged on
// where the opened file really is: a link that leads out of them is not
// followed, whoever named it, and the error log names the link, once for
// each name and reason (an archive beside a search folder is met at every
// look-up of a name that folder lacks). The handle is
// positioned at the file's first byte and TevFileInfo says where the file
// lies in the opened file, so plain and archived files read alike. Any
// thread: each call works on its own handle; the search list has its own
// lock.
//
// Limits: a file name of 260 bytes or more is not found (it is never
// shortened into another name, nor opened as the folder itself); in an
// archive, a name of 32 bytes or more is compared on its first 32 bytes; a
// plain file of 4 GiB or more cannot be described by TevFileInfo and is
// refused.
#include "core/file_access.h"

#include <cstring>

#include "core/error_report.h"
#include "core/pack_archive.h"
#include "core/pack_archive_format.h"
#include "core/pack_table_cache.h"
#include "sys/file.h"
#include "sys/text_codec.h"

namespace tev {
namespace {

// The position just after the path's drive and directory: after its last
// separator (backslash or slash), or after "X:", or 0. A double-byte
// character is read as the system layer converts names (sys::isDoubleByte),
// so its trail byte (0x5C among them) is never a separator.
size_t NameStart(std::string_view path) {
  size_t start = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
  for (size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (i + 1 < path.size() && sys::isDoubleByte(c, static_cast<unsigned char>(path[i + 1])))
      ++i;
    else if (c == '\\' || c == '/')
      start = i + 1;
  }
  return start;
}

// Logs, the first time, that path is refused for leading out of the game's
// folders: through the link on its way that takes it there, else as an
// absolute name elsewhere, else as a path that ends elsewhere.
void LogLeadsOutside(const std::string& path) {
  const std::string line = sys::outsideRefusalReport(path, path, sys::gameFolders(), IsAbsolutePath(path));
  if (!line.empty()) LogError("%s", line.c_str());
}

// Opens path when it lies inside the game's folders, where the opened file
// really is; one that lies elsewhere counts as missing and is logged.
sys::FileHandle OpenInsideGameFolders(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
                                      uint32_t flags) {
  bool outside = false;
  sys::FileHandle handle = sys::fileOpenInsideGameFolders(path, access, share, disposition, flags, &outside);
  if (outside) LogLeadsOutside(path);
  return handle;
}

// Searches like TevFileCreateEx; on success stores the folder where the file
// was found (the path itself for an absolute path) through where.
TevFileHandle FindFile(const char* path, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags,
                       TevFileInfo* info, std::string* where) {
  std::string name;
  if (!SplitFileName(path, &name) || name.empty()) return TEV_INVALID_FILE_HANDLE;
  std::string upper = PacUpperName(name);

  if (IsAbsolutePath(path)) {
    // Names come from scripts, tables and image files: they must not reach
    // the rest of the machine.
    if (!sys::insideGameFolders(path)) {
      LogLeadsOutside(path);
      return TEV_INVALID_FILE_HANDLE;
    }
    std::string folder;
    if (!SplitFolderPath(path, &folder)) return TEV_INVALID_FILE_HANDLE;
    TevFileHandle handle = PacFileOpen(folder, upper, access, share, disposition, flags, info);
    if (handle != TEV_INVALID_FILE_HANDLE && where) *where = path;
    return handle;
  }

  TevFileHandle handle = TEV_INVALID_FILE_HANDLE;
  ForEachSearchFolder([&](const char* folder) {
    handle = PacFileOpen(folder, upper, access, share, disposition, flags, info);
    if (handle == TEV_INVALID_FILE_HANDLE) return false;
    if (where) *where = folder;
    return true;
  });
  return handle;
}

}  // namespace

bool IsAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '/') return true;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

bool SplitFileName(std::string_view path, std::string* name) {
  std::string_view part = path.substr(NameStart(path));
  if (part.size() > PathTextLimit) {
    name->clear();
    return false;
  }
  name->assign(part);
  return true;
}

bool SplitFolderPath(std::string_view path, std::string* folder) {
  size_t start = NameStart(path);
  // Drop the separator that ends the directory (a drive alone has none).
  size_t end = (start > 0 && (path[start - 1] == '\\' || path[start - 1] == '/')) ? start - 1 : start;
  if (end > PathTextLimit) {
    folder->clear();
    return false;
  }
  folder->assign(path.substr(0, end));
  return true;
}

bool SearchFoldersHoldExtension(const std::vector<std::string>& upperExtensions) {
  return ForEachSearchFolder([&](const char* folder) {
    if (sys::folderHoldsNameEndingIn(folder, upperExtensions)) return true;
    // The root folder has no archive beside it (see PacFileOpen).
    if (folder[0] == '\0') return false;
    sys::File archive(std::string(folder) + ".pac", sys::GenericRead, sys::FileShareRead, sys::OpenExisting,
                      sys::FileFlagRandomAccess);
    if (!archive) return false;
    PacArchiveReader reader(archive.handle());
    return PacArchiveHoldsExtension(reader.source(), upperExtensions);
  });
}

TevFileHandle PacFileOpen(std::string_view folder, const std::string& upperName, uint32_t access, uint32_t share,
                          uint32_t disposition, uint32_t flags, TevFileInfo* info) {
  // An empty name would open the folder itself.
  if (upperName.empty()) return TEV_INVALID_FILE_HANDLE;

  std::string plain(folder);
  plain += '\\';
  plain += upperName;
  if (sys::File file(OpenInsideGameFolders(plain, access, share, disposition, flags)); file) {
    int64_t size = sys::fileSize(file.handle());
    if (size >= 0 && size <= int64_t{UINT32_MAX}) {
      auto size32 = static_cast<uint32_t>(size);
      *info = {0, size32, size32};
      return file.release();
    }
    LogError("file too large to open (4 GiB or more): %s", plain.c_str());
  }

  // The root folder has no archive beside it (".pac" alone would name a
  // file of the working folder).
  if (folder.empty()) return TEV_INVALID_FILE_HANDLE;
  std::string archivePath(folder);
  archivePath += ".pac";
  sys::File archive(OpenInsideGameFolders(archivePath, sys::GenericRead, sys::FileShareRead, sys::OpenExisting,
                                          sys::FileFlagRandomAccess));
  if (!archive) return TEV_INVALID_FILE_HANDLE;
  sys::FileHandle handle = archive.handle();
  PacArchiveReader reader(handle);
  PacLocation location{};
  if (PacArchiveFind(reader.source(), upperName, &location) &&
      sys::fileSeek(handle, location.offset, sys::FileBegin) == int64_t{location.offset}) {
    *info = {location.offset, location.offset + location.size, location.size};
    return archive.release();
  }
  return TEV_INVALID_FILE_HANDLE;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI TevFileHandle TevFileCreateEx(const char* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                                     uint32_t flags, TevFileInfo* info) {
  TevFileInfo unused;
  if (!info) info = &unused;
  *info = {};
  if (!path) return TEV_INVALID_FILE_HANDLE;
  return FindFile(path, access, shareMode, disposition, flags, info, nullptr);
}

TEVAPI TevFileHandle TevFileCreate(const char* path, TevFileInfo* info) {
  return TevFileCreateEx(path, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, sys::FileFlagSequentialScan,
                         info);
}

TEVAPI int32_t TevFileSetFilePointer(TevFileHandle handle, int32_t distanceLow, int32_t distanceHigh, int32_t,
                                     uint32_t method) {
  auto distance = static_cast<int64_t>((uint64_t(uint32_t(distanceHigh)) << 32) | uint32_t(distanceLow));
  sys::fileSeek(handle, distance, method);
  return 1;
}

TEVAPI int32_t TevFileGetFullPath(char* buffer, int32_t length, const char* name) {
  if (!buffer || length <= 0 || !name) return 0;
  TevFileInfo info;
  std::string folder;
  // Opened only to learn where the file lies.
  if (!sys::File(FindFile(name, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, sys::FileFlagSequentialScan,
                          &info, &folder)))
    return 0;
  std::string text = IsAbsolutePath(name) ? std::string(name) : folder + "\\" + name;
  if (text.size() >= static_cast<size_t>(length)) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

TEVAPI int32_t TevSaveScreenShot(void) { return 0; }

}  // extern "C"
