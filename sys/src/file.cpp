// Files on POSIX descriptors, named the Windows way. Only regular files are
// opened or replaced: openRegular and holdsOtherThanRegularFile hold that
// check. Any thread.
#include "sys/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "file_internal.h"
#include "path_lookup.h"
#include "sys/error.h"
#include "sys/lock.h"
#include "sys/text_codec.h"

namespace sys {
namespace {

uint32_t errorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:  // a FIFO or device without its other end
    case EISDIR: return ErrorFileNotFound;
    case ENOMEM: return ErrorNotEnoughMemory;
    default: return ErrorAccessDenied;  // and everything else
  }
}

// True when path names something that is not a regular file (a folder, a
// FIFO, a device, a socket); a name that holds nothing is not.
bool holdsOtherThanRegularFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in a temporary name of writeFileAtomic,
// "<name>.tmp<process id>.<counter>" with a name of at least one byte; 0 for
// any other name.
long temporaryNameProcess(std::string_view name) {
  constexpr std::string_view marker = ".tmp";
  constexpr size_t longestProcessId = 9;
  size_t counterDot = name.rfind('.');
  if (counterDot == std::string_view::npos || !allDigits(name.substr(counterDot + 1))) return 0;
  size_t idStart = counterDot;
  while (idStart > 0 && name[idStart - 1] >= '0' && name[idStart - 1] <= '9') --idStart;
  size_t idLength = counterDot - idStart;
  if (idLength == 0 || idLength > longestProcessId || idStart <= marker.size() ||
      name.substr(idStart - marker.size(), marker.size()) != marker)
    return 0;
  return std::stol(std::string(name.substr(idStart, idLength)));
}

// The flags every open of a file takes. A FIFO opened for reading would wait
// for a writer and a device may wait for its line, so the open itself must
// not block; the flag is taken off again for the regular file.
constexpr int OpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr mode_t NewFileMode = 0644;

// fd when it holds a regular file, made blocking; else it is closed and -1
// returned with errno set (ENOENT for anything but a regular file).
int regularOnly(int fd, struct stat* status) {
  if (fd < 0) return -1;
  struct stat own;
  struct stat& info = status ? *status : own;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = ENOENT;
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Set once the system turns openat2 away (a kernel before 5.6, or a sandbox
// that forbids the call): every open then follows links as open does.
std::atomic<bool> g_noLinkOpenMissing{false};

// openRegular that follows no link on the whole path: the kernel refuses
// (ELOOP) a path with a link anywhere on it, so a file opened this way lies
// where the path says. ENOSYS where the system cannot open so.
int openRegularThroughNoLink(const std::string& osPath, int mode, struct stat* status) {
  if (g_noLinkOpenMissing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<uint64_t>(mode | OpenFlags);
  how.mode = (mode & O_CREAT) ? NewFileMode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, osPath.c_str(), &how, sizeof(how));
  if (fd < 0 && (errno == ENOSYS || errno == E2BIG || errno == EPERM)) {
    g_noLinkOpenMissing.store(true, std::memory_order_relaxed);
    errno = ENOSYS;
  }
  return regularOnly(static_cast<int>(fd), status);
}

}  // namespace

namespace detail {

int openRegular(const std::string& osPath, int mode, struct stat* status) {
  return regularOnly(::open(osPath.c_str(), mode | OpenFlags, NewFileMode), status);
}

}  // namespace detail

using detail::openRegular;

std::string osSpelling(std::string_view gamePath) {
  // UTF-8 holds no 0x5C inside a character: after the conversion every "\"
  // is a separator.
  std::string path = toUtf8(gamePath, CodePage::Cp932);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string gameSpelling(std::string_view osPath) {
  std::string path;
  path.reserve(osPath.size());
  for (size_t start = 0;;) {
    const size_t slash = std::min(osPath.find('/', start), osPath.size());
    const std::string_view component = osPath.substr(start, slash - start);
    path += isUtf8(component) ? fromUtf8(component) : std::string(component);
    if (slash == osPath.size()) return path;
    path += '/';
    start = slash + 1;
  }
}

namespace {

// The code page 932 bytes of a game path as they came, each "\\" that is not
// the trail byte of a double-byte character made "/": its components are
// those of osSpelling, in their other spelling. Empty for an ASCII path.
std::string cp932Spelling(std::string_view gamePath) {
  if (std::all_of(gamePath.begin(), gamePath.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }))
    return {};
  std::string path(gamePath);
  for (size_t i = 0; i < path.size(); ++i) {
    if (i + 1 < path.size() && isDoubleByte(static_cast<uint8_t>(path[i]), static_cast<uint8_t>(path[i + 1])))
      ++i;
    else if (path[i] == '\\')
      path[i] = '/';
  }
  return path;
}

detail::PathSpellings spellingsOf(std::string_view gamePath) { return {osSpelling(gamePath), cp932Spelling(gamePath)}; }

detail::ResolvedPath resolved(std::string_view gamePath) { return detail::resolveListed(spellingsOf(gamePath)); }

}  // namespace

std::string resolvePath(std::string_view gamePath) { return resolved(gamePath).path; }

std::string resolvePathUnlisted(std::string_view gamePath) { return detail::resolveUnlisted(spellingsOf(gamePath)); }

bool folderHoldsNameEndingIn(std::string_view folderGamePath, const std::vector<std::string>& suffixes) {
  return detail::listedNameEndsIn(resolvePath(folderGamePath), suffixes);
}

namespace {

// True for an open that may create or change a file.
bool opensForWriting(uint32_t access, uint32_t disposition) {
  return (access & GenericWrite) || disposition != OpenExisting;
}

// What an open found out about where its file lies (see openFile).
struct OpenedPath {
  std::string path;          // the operating-system path opened
  bool throughNoLink = false;  // no link on the way of path: the file lies there
};

// fileOpen. With opened, the open first tries to follow no link (a link
// found on the way makes it open as usual) and says how it went.
FileHandle openFile(std::string_view gamePath, uint32_t access, uint32_t disposition, uint32_t flags,
                    OpenedPath* opened = nullptr) {
  const detail::ResolvedPath found = resolved(gamePath);
  const std::string& path = found.path;
  int mode = 0;
  bool read = access & GenericRead, write = access & GenericWrite;
  mode = (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case CreateNew: mode |= O_CREAT | O_EXCL; break;
    case CreateAlways: mode |= O_CREAT | O_TRUNC; break;
    case OpenAlways: mode |= O_CREAT; break;
    case TruncateExisting: mode |= O_TRUNC; break;
    default: break;
  }
  if (flags & FileFlagWriteThrough) mode |= O_DSYNC;
  // A name the folder listings show missing is not opened (the usual miss:
  // the plain file tried before an archive).
  if (found.missing && !(mode & O_CREAT)) {
    setLastError(ErrorFileNotFound);
    return InvalidFile;
  }
  // O_TRUNC is taken only once the name is known to hold a regular file.
  bool truncate = mode & O_TRUNC;
  int fd = -1;
  if (opened) {
    opened->path = path;
    fd = openRegularThroughNoLink(path, mode & ~O_TRUNC, nullptr);
    opened->throughNoLink = fd >= 0;
  }
  if (fd < 0 && (!opened || errno == ELOOP || errno == ENOSYS)) fd = openRegular(path, mode & ~O_TRUNC);
  if (fd >= 0 && (mode & O_CREAT)) detail::entryChanged(path);
  if (fd >= 0 && truncate && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    setLastError(errorFromErrno(errno));
    return InvalidFile;
  }
  return fd;
}

}  // namespace

FileHandle fileOpen(std::string_view gamePath, uint32_t access, uint32_t /*share*/, uint32_t disposition,
                    uint32_t flags) {
  const detail::WriteGate gate(opensForWriting(access, disposition));
  return openFile(gamePath, access, disposition, flags);
}

int64_t fileRead(FileHandle handle, void* buffer, size_t size) {
  size_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (total < size) {
    ssize_t n = ::read(handle, out + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? static_cast<int64_t>(total) : -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(total);
}

bool fileReadExact(FileHandle handle, void* buffer, size_t size) {
  return fileRead(handle, buffer, size) == static_cast<int64_t>(size);
}

int64_t fileReadAt(FileHandle handle, uint64_t offset, void* buffer, size_t size) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  size_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (total < size) {
    ssize_t n = ::pread(handle, out + total, size - total, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? static_cast<int64_t>(total) : -1;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(total);
}

namespace {

// fileWrite without the hold: for this layer's own writes, which hold once
// for the whole call.
bool writeAll(FileHandle handle, const void* data, size_t size) {
  size_t total = 0;
  const auto* in = static_cast<const uint8_t*>(data);
  while (total < size) {
    ssize_t n = ::write(handle, in + total, size - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    total += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool fileWrite(FileHandle handle, const void* data, size_t size) {
  const detail::WriteGate gate;
  return writeAll(handle, data, size);
}

int64_t fileSeek(FileHandle handle, int64_t distance, uint32_t origin) {
  int whence = origin == FileCurrent ? SEEK_CUR : (origin == FileEnd ? SEEK_END : SEEK_SET);
  off_t position = ::lseek(handle, static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t fileSize(FileHandle handle) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool fileVersion(FileHandle handle, FileVersion* version, bool* settled) {
  // The clock is read before the status: a change after this moment gets a
  // stamp of at least this time.
  const int64_t before = settled ? detail::stampClockNow() : 0;
  struct stat info;
  if (::fstat(handle, &info) != 0) return false;
  const auto nanoseconds = [](const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
  *version = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
              static_cast<int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
  if (settled) *settled = detail::stampSettled(handle, version->modified, version->changed, before);
  return true;
}

bool fileFlush(FileHandle handle) { return ::fsync(handle) == 0; }

void fileClose(FileHandle handle) {
  if (handle >= 0) ::close(handle);
}

WholeFile readWholeFile(std::string_view gamePath, size_t limit) {
  WholeFile whole;
  File file(gamePath, GenericRead, FileShareRead, OpenExisting, 0);
  if (!file) return whole;
  const int64_t size = fileSize(file.handle());
  if (size < 0) {
    whole.status = ReadStatus::Failed;
  } else if (static_cast<uint64_t>(size) > limit) {
    whole.status = ReadStatus::TooLarge;
  } else {
    whole.bytes.resize(static_cast<size_t>(size));
    whole.status = fileReadExact(file.handle(), whole.bytes.data(), whole.bytes.size()) ? ReadStatus::Ok
                                                                                         : ReadStatus::Failed;
  }
  if (!whole.ok()) whole.bytes.clear();
  return whole;
}

bool fileExists(std::string_view gamePath) {
  const detail::ResolvedPath found = resolved(gamePath);
  struct stat info;
  return !found.missing && ::stat(found.path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool folderExists(std::string_view gamePath) {
  const detail::ResolvedPath found = resolved(gamePath);
  struct stat info;
  return !found.missing && ::stat(found.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool fileDelete(std::string_view gamePath) {
  const detail::WriteGate gate;
  std::string path = resolvePath(gamePath);
  if (::unlink(path.c_str()) != 0) return false;
  detail::entryChanged(path);
  return true;
}

bool folderCreate(std::string_view gamePath) {
  const detail::WriteGate gate;
  std::string path = resolvePath(gamePath);
  if (::mkdir(path.c_str(), 0755) != 0) return folderExists(gamePath);
  detail::entryChanged(path);
  return true;
}

bool folderFlush(std::string_view folderGamePath) {
  const std::string folder = resolvePath(folderGamePath);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL: the file system has no flush for folders; its entries are as
  // durable as it makes them.
  const bool flushed = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return flushed;
}

namespace {
// The byte count of the next atomic write that is to fail, or -1.
std::atomic<int64_t> g_failingAtomicWrite{-1};

// The temporary files of the atomic replacements under way, for the end of
// the process: a fixed table that a writer claims a slot of and the end reads.
// A slot goes Free -> Claimed (the writer fills it) -> Held
// (the file may exist) -> Free; the end takes a Held slot over (Ending) before
// it reads the name, so that no writer refills it meanwhile. A write that
// finds every slot taken goes on unrecorded.
enum SlotState : int { SlotFree, SlotClaimed, SlotHeld, SlotEnding };
struct UnderWay {
  std::atomic<int> state{SlotFree};
  pid_t process = 0;  // the writer's process: a child forked meanwhile removes none of them
  char path[PATH_MAX] = {};
};
constexpr size_t UnderWaySlots = 32;
UnderWay g_underWay[UnderWaySlots];

// Held by a writer from its look at g_processEnding until its temporary file
// exists, and by the end while it removes the files: a write either begins
// before the end and has its file removed, or finds the process ending and
// creates nothing.
std::mutex g_creating;
// Set by the end; read by writers under g_creating. Atomic because an end
// that cannot have the lock sets it all the same.
std::atomic<bool> g_processEnding{false};
// How long the end waits for a writer inside its open (a hung file system):
// then it removes what it can without the lock.
constexpr std::chrono::seconds CreatingWaitCap{1};

// The slot that records temporary, or -1.
int recordUnderWay(const std::string& temporary) {
  if (temporary.size() >= PATH_MAX) return -1;
  for (size_t i = 0; i < UnderWaySlots; ++i) {
    int free = SlotFree;
    if (!g_underWay[i].state.compare_exchange_strong(free, SlotClaimed)) continue;
    g_underWay[i].process = ::getpid();
    std::memcpy(g_underWay[i].path, temporary.c_str(), temporary.size() + 1);
    g_underWay[i].state.store(SlotHeld);
    return static_cast<int>(i);
  }
  return -1;
}

void forgetUnderWay(int slot) {
  if (slot < 0) return;
  int held = SlotHeld;
  // An end that took the slot over ends the process: the slot stays its.
  g_underWay[slot].state.compare_exchange_strong(held, SlotFree);
}

}  // namespace

namespace detail {
void removeAtomicWritesUnderWay() {
  const pid_t self = ::getpid();
  // Never unlocked: the process ends right after, and no write may begin.
  tryLockWithin(g_creating, CreatingWaitCap);
  g_processEnding.store(true);
  for (UnderWay& slot : g_underWay) {
    int held = SlotHeld;
    if (!slot.state.compare_exchange_strong(held, SlotEnding)) continue;
    if (slot.process == self) ::unlink(slot.path);
  }
}
}  // namespace detail

void failNextAtomicWrite(size_t bytesWritten) {
  g_failingAtomicWrite.store(static_cast<int64_t>(bytesWritten), std::memory_order_relaxed);
}

bool writeFileAtomic(std::string_view gamePath, const void* data, size_t size) {
  const detail::WriteGate gate;
  const int64_t failAfter = g_failingAtomicWrite.exchange(-1, std::memory_order_relaxed);
  std::string path = resolvePath(gamePath);
  if (holdsOtherThanRegularFile(path)) {
    setLastError(ErrorFileNotFound);
    return false;
  }
  static std::atomic<unsigned> counter{0};
  std::string temporary = path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
  // A temporary name that holds anything but a regular file (or a link) is
  // not written through.
  // Recorded before the file exists, forgotten once it is renamed or gone.
  std::unique_lock creating(g_creating);
  if (g_processEnding.load()) {
    setLastError(ErrorFileNotFound);
    return false;
  }
  const int slot = recordUnderWay(temporary);
  int fd = openRegular(temporary, O_WRONLY | O_CREAT | O_NOFOLLOW);
  creating.unlock();
  if (fd < 0) {
    forgetUnderWay(slot);
    return false;
  }
  bool ok = ::ftruncate(fd, 0) == 0;
  if (failAfter >= 0) {
    if (ok) writeAll(fd, data, std::min(size, static_cast<size_t>(failAfter)));
    ok = false;
  } else {
    ok = ok && writeAll(fd, data, size) && ::fsync(fd) == 0;
  }
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  forgetUnderWay(slot);
  detail::entryChanged(path);
  return ok;
}

bool fileMove(std::string_view fromGamePath, std::string_view toGamePath) {
  const detail::WriteGate gate;
  std::string from = resolvePath(fromGamePath);
  std::string to = resolvePath(toGamePath);
  struct stat info;
  if (::stat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || holdsOtherThanRegularFile(to)) {
    setLastError(ErrorFileNotFound);
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  detail::entryChanged(from);
  detail::entryChanged(to);
  return true;
}

std::vector<std::string> removeStaleTemporaryFiles(std::string_view folderGamePath) {
  const detail::WriteGate gate;
  std::vector<std::string> removed;
  std::string folder = resolvePath(folderGamePath);
  int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return removed;
  DIR* directory = ::fdopendir(folderFd);
  if (!directory) {
    ::close(folderFd);
    return removed;
  }
  const long self = ::getpid();
  while (dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    long process = temporaryNameProcess(name);
    if (process <= 0 || process == self) continue;
    // A process of that id still runs: it may be between its write and its
    // rename (a second instance); its file is left to it.
    if (::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlinkat(folderFd, name.c_str(), 0) == 0) removed.push_back(gameSpelling(name));
  }
  ::closedir(directory);
  if (!removed.empty()) detail::folderChanged(folder);
  return removed;
}

namespace {

// The folders of setGameFolders with their real paths, taken when they are
// set (a folder whose real path cannot be decided then has an empty one and
// holds nothing). Replaced whole, never changed: a reader keeps its copy
// without the lock.
//
// No verdict on an opened file is kept: each open is judged where its file
// lies now. An identity of a file (device, inode, change time) is no proof of
// that: where change times are coarse, a file made in the tick another was
// deleted may get its inode and its time.
struct GameFolders {
  std::vector<std::string> gamePaths;
  std::vector<std::string> realPaths;
};
std::mutex g_gameFoldersLock;
std::shared_ptr<const GameFolders> g_gameFolders;  // g_gameFoldersLock

std::shared_ptr<const GameFolders> currentGameFolders() {
  std::lock_guard<std::mutex> guard(g_gameFoldersLock);
  return g_gameFolders;
}

// Applies the components of tail (a path below base that does not exist) to
// the real path base.
std::string appendUnresolved(std::string base, const std::vector<std::string>& tail) {
  for (const std::string& part : tail) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t slash = base.rfind('/');
      base.resize(slash == 0 ? 1 : slash);
      continue;
    }
    if (base.back() != '/') base += '/';
    base += part;
  }
  return base;
}

// True when the real path path is one of the real folders or lies inside
// one; an empty folder (undecided) holds nothing.
bool realPathInside(const std::string& path, const std::vector<std::string>& realFolders) {
  if (path.empty()) return false;
  for (const std::string& folder : realFolders) {
    if (folder.empty()) continue;
    if (folder == "/" || path == folder || (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/'))
      return true;
  }
  return false;
}

std::vector<std::string> realPathsOf(const std::vector<std::string>& folderGamePaths) {
  std::vector<std::string> reals;
  reals.reserve(folderGamePaths.size());
  for (const std::string& folder : folderGamePaths) reals.push_back(realPath(folder));
  return reals;
}

// The path the system holds for an open file (from /proc), or empty.
std::string openFilePath(FileHandle handle) {
  char link[32];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", handle);
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link, path, sizeof(path));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(path) || path[0] != '/') return {};
  return std::string(path, static_cast<size_t>(length));
}

// The real path of an operating-system path that holds no link: "." and ".."
// applied to the text, a relative path taken from the working folder (whose
// path the system gives without links). Empty when the working folder cannot
// be named.
std::string lexicalRealPath(const std::string& path) {
  // The usual path: absolute, with no "." or ".." nor a doubled separator.
  if (!path.empty() && path[0] == '/' && path.find("/.") == std::string::npos &&
      path.find("//") == std::string::npos && path.back() != '/')
    return path;
  std::string base = "/";
  if (path.empty() || path[0] != '/') {
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof(folder)) || folder[0] != '/') return {};
    base = folder;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, slash - start));
    if (slash == path.size()) break;
    start = slash + 1;
  }
  return appendUnresolved(std::move(base), parts);
}

}  // namespace

std::string realPath(std::string_view gamePath) {
  std::string prefix = resolvePath(gamePath);
  if (prefix.empty() || prefix[0] != '/') return {};
  // The longest leading part that resolves; what follows it does not exist.
  std::vector<std::string> tail;
  for (;;) {
    if (char* real = ::realpath(prefix.c_str(), nullptr)) {
      std::string base(real);
      std::free(real);
      return appendUnresolved(std::move(base), tail);
    }
    // Something is there that does not resolve: a link to nothing, a loop,
    // or an entry of a folder that may not be looked into.
    struct stat info;
    if (::lstat(prefix.c_str(), &info) == 0) return {};
    const size_t slash = prefix.rfind('/');
    tail.insert(tail.begin(), prefix.substr(slash + 1));
    prefix.resize(slash == 0 ? 1 : slash);
  }
}

bool pathInsideFolders(std::string_view gamePath, const std::vector<std::string>& folderGamePaths) {
  return realPathInside(realPath(gamePath), realPathsOf(folderGamePaths));
}

void setGameFolders(const std::vector<std::string>& folderGamePaths) {
  auto folders = std::make_shared<GameFolders>();
  folders->gamePaths = folderGamePaths;
  folders->realPaths = realPathsOf(folderGamePaths);
  std::lock_guard<std::mutex> guard(g_gameFoldersLock);
  g_gameFolders = std::move(folders);
}

std::vector<std::string> gameFolders() {
  const std::shared_ptr<const GameFolders> folders = currentGameFolders();
  return folders ? folders->gamePaths : std::vector<std::string>();
}

bool insideGameFolders(std::string_view gamePath) {
  const std::shared_ptr<const GameFolders> folders = currentGameFolders();
  return !folders || folders->gamePaths.empty() || realPathInside(realPath(gamePath), folders->realPaths);
}

FileHandle fileOpenInsideGameFolders(std::string_view gamePath, uint32_t access, uint32_t /*share*/,
                                     uint32_t disposition, uint32_t flags, bool* outside) {
  *outside = false;
  const detail::WriteGate gate(opensForWriting(access, disposition));
  // An open that may create or change a file is judged before it happens.
  if (opensForWriting(access, disposition) && !insideGameFolders(gamePath)) {
    *outside = true;
    setLastError(ErrorAccessDenied);
    return InvalidFile;
  }
  const std::shared_ptr<const GameFolders> folders = currentGameFolders();
  if (!folders || folders->gamePaths.empty()) return openFile(gamePath, access, disposition, flags);
  // Most opens are misses (the plain file tried before an archive): the
  // folders are looked at only once a file is open, and then at the file
  // that was opened, whichever entry the name led to.
  OpenedPath opened;
  File file(openFile(gamePath, access, disposition, flags, &opened));
  if (!file) return InvalidFile;
  // Opened through no link, the file lies at the path opened; else the
  // system names the path it holds for the descriptor.
  std::string where = opened.throughNoLink ? lexicalRealPath(opened.path) : openFilePath(file.handle());
  if (where.empty()) where = realPath(gamePath);
  if (!realPathInside(where, folders->realPaths)) {
    *outside = true;
    setLastError(ErrorAccessDenied);
    return InvalidFile;
  }
  return file.release();
}

std::string linkLeadingOutside(std::string_view gamePath, const std::vector<std::string>& folderGamePaths) {
  const std::string path = resolvePath(gamePath);
  if (path.empty() || path[0] != '/') return {};
  const std::vector<std::string> reals = realPathsOf(folderGamePaths);
  // Each leading part in turn; the kernel takes the ones before it through
  // their links, so a part is judged where it really is.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    struct stat info;
    if (::lstat(prefix.c_str(), &info) != 0) return {};
    if (S_ISLNK(info.st_mode)) {
      char* real = ::realpath(prefix.c_str(), nullptr);
      const bool inside = real && realPathInside(real, reals);
      std::free(real);
      if (!inside) return gameSpelling(prefix);
    }
    if (slash == std::string::npos) return {};
  }
}

namespace {
constexpr size_t MostRefusalsKept = 4096;  // past this all are forgotten (a game names few files)
std::mutex g_refusalsLock;
std::unordered_set<std::string> g_refusalsReported;  // the lines given; g_refusalsLock
}  // namespace

std::string refusalReport(std::string_view name, NameRefusal why, std::string_view link) {
  const std::string text(name);
  std::string line;
  switch (why) {
    case NameRefusal::LeavesFolders: line = text + ": leads out of the game's folders; refused"; break;
    case NameRefusal::LinkOutside:
      line = text + ": the link " + std::string(link) + " leads outside the game's folders; not followed";
      break;
    case NameRefusal::AbsoluteName:
      line = text + ": an absolute or drive name outside the game's folders; refused";
      break;
  }
  std::lock_guard<std::mutex> guard(g_refusalsLock);
  if (g_refusalsReported.size() >= MostRefusalsKept) g_refusalsReported.clear();
  return g_refusalsReported.insert(line).second ? line : std::string();
}

std::string outsideRefusalReport(std::string_view name, std::string_view path,
                                 const std::vector<std::string>& folderGamePaths, bool absoluteName) {
  const std::string link = linkLeadingOutside(path, folderGamePaths);
  const NameRefusal why = !link.empty()  ? NameRefusal::LinkOutside
                          : absoluteName ? NameRefusal::AbsoluteName
                                         : NameRefusal::LeavesFolders;
  return refusalReport(name, why, link);
}

}  // namespace sys
