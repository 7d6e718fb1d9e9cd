// The process's own temporary folder (see temp_folder.h): made by mkdtemp,
// held by a shared flock for the process's life, removed through descriptors
// (openat, unlinkat) so that no link inside is ever followed.
//
// One record of the folder, guarded by g_lock, and a copy of it published for
// the end of the process (an exit() handler, processEnd): the end tries the
// lock for a moment only (a thread it holds where it stands, or one stuck,
// may never let it go), then takes the published copy over and removes the
// folder through it, whoever holds the lock.
#include "sys/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "file_internal.h"
#include "path_lookup.h"
#include "sys/lock.h"
#include "sys/text_codec.h"

// flock, from the C library's <sys/file.h>, which this layer's own
// "sys/file.h" hides on the include path (its LOCK_ flags come with fcntl.h).
extern "C" int flock(int fd, int operation) noexcept;

namespace sys {
namespace {

constexpr std::string_view FallbackBase = "/tmp";
// The random part mkdtemp puts in place of "XXXXXX".
constexpr size_t RandomLength = 6;
// New names tried when a folder just made was taken away before its lock.
constexpr int MakeAttempts = 8;
// Folders nested deeper than this inside the temporary folder are left (a
// game's names are at most 260 bytes long, so it cannot make them).
constexpr int MostDepth = 200;
// Rounds of removal over a folder whose entries change meanwhile.
constexpr int RemovalRounds = 4;
// How long the end of the process waits for the lock (a thread making or
// checking the folder at that moment lets it go within microseconds).
constexpr std::chrono::seconds EndLockWaitCap{1};

struct Folder {
  std::string asked;  // the base as $TMPDIR named it when the folder was made
  std::string base;   // the real path of the folder it lies in
  std::string path;   // the operating system's path of the folder
  int fd = -1;        // the folder, open and locked (shared) while it is the process's
  dev_t device = 0;
  ino_t inode = 0;
  pid_t maker = 0;  // the process that made it
};

std::mutex g_lock;
Folder g_folder;      // g_lock
std::string g_error;  // g_lock
bool g_endHandlerSet = false;  // g_lock

// The copy of g_folder that the end reads without g_lock. Its state goes
// Empty -> Filling -> Held -> Empty under g_lock (the fields are written only
// while Filling), and to Ended once, by the end, from Empty or Held: the end
// reads the fields only after it took them over, and from then on nothing is
// published nor unpublished, so no descriptor of it is closed under the end.
// Never destroyed.
enum PublishedState : int { PublishedEmpty, PublishedFilling, PublishedHeld, PublishedEnded };
struct PublishedFolder {
  std::atomic<int> state{PublishedEmpty};
  char path[PATH_MAX] = {};
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  pid_t maker = 0;
};
PublishedFolder g_published;

// Publishes the folder held (under g_lock); false once the end has begun.
bool publish(const Folder& folder) {
  if (folder.path.size() >= PATH_MAX) return true;  // unpublished: the end leaves it to the next start
  int empty = PublishedEmpty;
  if (!g_published.state.compare_exchange_strong(empty, PublishedFilling)) return false;
  std::memcpy(g_published.path, folder.path.c_str(), folder.path.size() + 1);
  g_published.fd = folder.fd;
  g_published.device = folder.device;
  g_published.inode = folder.inode;
  g_published.maker = folder.maker;
  g_published.state.store(PublishedHeld);
  return true;
}

// Takes the published copy back before its folder goes (under g_lock); false
// when the end has taken it over: the folder and its descriptor are then the
// end's.
bool unpublish() {
  int held = PublishedHeld;
  return g_published.state.compare_exchange_strong(held, PublishedEmpty) || held != PublishedEnded;
}

bool endBegun() { return g_published.state.load() == PublishedEnded; }

std::string errorText(int error) { return std::strerror(error); }

// $TMPDIR when it names an absolute folder, else /tmp; without a final
// separator (the root stays "/").
std::string askedBase() {
  const char* value = std::getenv("TMPDIR");
  std::string base = value && value[0] == '/' ? value : std::string(FallbackBase);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The real path of a folder the private folder may be made in, or empty with
// *why: the folder and every folder above it belong to this user or to the
// system, and others may write into one only when its sticky bit lets no
// one but an entry's owner rename or remove that entry. Elsewhere the folder
// could be moved away and something else put at its name.
std::string safeBase(const std::string& asked, std::string* why) {
  char* real = ::realpath(asked.c_str(), nullptr);
  if (!real) {
    *why = asked + ": " + errorText(errno);
    return {};
  }
  const std::string base(real);
  std::free(real);
  for (std::string folder = base;; folder = parentOf(folder)) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      *why = folder + ": not a folder";
      return {};
    }
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
      *why = folder + ": belongs to another user";
      return {};
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) {
      *why = folder + ": others may write into it";
      return {};
    }
    if (folder == "/") return base;
  }
}

bool sameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the folder open at fd, without "." and "..".
bool listNames(int fd, std::vector<std::string>* names) {
  // fdopendir takes its descriptor over; the copy shares the reading
  // position, which starts again from the beginning.
  const int listing = ::dup(fd);
  DIR* folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!folder) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  ::rewinddir(folder);
  names->clear();
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  ::closedir(folder);
  return true;
}

// Removes everything inside the folder open at fd: folders through their
// descriptors, anything else (a link too) by unlinking its entry.
void removeContents(int fd, int depth) {
  std::vector<std::string> names;
  for (int round = 0; round < RemovalRounds && listNames(fd, &names) && !names.empty(); ++round) {
    for (const std::string& name : names) {
      struct stat info;
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(info.st_mode)) {
        ::unlinkat(fd, name.c_str(), 0);
        continue;
      }
      const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) {
        if (depth < MostDepth) removeContents(inner, depth + 1);
        ::close(inner);
      }
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
  }
}

// True while the folder's name still names the folder made.
bool stillAtItsName(const Folder& folder) {
  struct stat named;
  return folder.fd >= 0 && ::lstat(folder.path.c_str(), &named) == 0 && named.st_dev == folder.device &&
         named.st_ino == folder.inode;
}

// Removes a folder and forgets it. tellLookups: the listings the file layer
// keeps are told (not at the end of the process, when they may be gone
// already).
void removeFolder(Folder* folder, bool tellLookups) {
  if (folder->fd >= 0) {
    removeContents(folder->fd, 0);
    if (stillAtItsName(*folder)) ::rmdir(folder->path.c_str());
    ::close(folder->fd);
    if (tellLookups) {
      detail::folderChanged(folder->path);
      detail::entryChanged(folder->path);
    }
  }
  *folder = Folder{};
}

// removeFolder for the folder held, g_folder: once the end has taken its
// published copy over, the folder is the end's to remove, and only forgotten.
void removeHeld(Folder* folder, bool tellLookups) {
  if (folder->fd >= 0 && !unpublish()) {
    *folder = Folder{};
    return;
  }
  removeFolder(folder, tellLookups);
}

// Makes the folder, checks it and takes its lock; false with *why.
bool makeIn(const std::string& base, Folder* made, std::string* why) {
  const std::string pattern = (base == "/" ? "" : base) + "/" + std::string(TempFolderPrefix) + "XXXXXX";
  for (int attempt = 0; attempt < MakeAttempts; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) {
      *why = pattern + ": " + errorText(errno);
      return false;
    }
    Folder folder;
    folder.base = base;
    folder.path = name.data();
    detail::entryChanged(folder.path);
    folder.fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.fd < 0) {
      *why = folder.path + ": " + errorText(errno);
      ::rmdir(folder.path.c_str());
      return false;
    }
    // Made by mkdtemp under a new name, so nothing planted is followed; still
    // checked before use (a umask cannot widen it, but a mode is set anyway).
    struct stat info;
    const bool own = ::fchmod(folder.fd, S_IRWXU) == 0 && ::fstat(folder.fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                     info.st_uid == ::geteuid() && (info.st_mode & 07777) == S_IRWXU;
    if (!own) {
      *why = folder.path + ": not a private folder of this user";
      struct stat named;
      if (::lstat(folder.path.c_str(), &named) == 0 && ::fstat(folder.fd, &info) == 0 && sameEntry(named, info))
        ::rmdir(folder.path.c_str());
      ::close(folder.fd);
      return false;
    }
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    folder.maker = ::getpid();
    // Another start removing abandoned folders may have locked this one
    // between its making and now, and removed it: then it is no longer at
    // its name (or has no name at all), and another is made. Once locked
    // here, no other start touches it. On a file system without such locks
    // no start can lock it either, and it is kept unlocked.
    const bool heldElsewhere = ::flock(folder.fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!heldElsewhere && ::fstat(folder.fd, &info) == 0 && info.st_nlink > 0 && stillAtItsName(folder)) {
      *made = std::move(folder);
      return true;
    }
    ::close(folder.fd);
  }
  *why = pattern + ": every folder made was taken away at once";
  return false;
}

void removeAtExit() { detail::privateTempFolderRemoveAtEnd(); }

// A name as mkdtemp makes them with the prefix.
bool madeName(std::string_view name) {
  if (name.size() != TempFolderPrefix.size() + RandomLength || !name.starts_with(TempFolderPrefix)) return false;
  for (const char c : name.substr(TempFolderPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::string privateTempFolder() {
  const detail::WriteGate gate;
  std::lock_guard<std::mutex> guard(g_lock);
  if (endBegun()) {
    g_error = "the temporary folder cannot be made: the process is ending";
    return {};
  }
  const std::string asked = askedBase();
  if (g_folder.fd >= 0 && g_folder.asked == asked && stillAtItsName(g_folder)) return fromUtf8(g_folder.path);
  removeHeld(&g_folder, true);
  // $TMPDIR, and /tmp when that cannot take it.
  std::string why;
  Folder made;
  bool done = false;
  std::vector<std::string> candidates{asked};
  if (asked != FallbackBase) candidates.emplace_back(FallbackBase);
  for (const std::string& candidate : candidates) {
    std::string reason;
    const std::string base = safeBase(candidate, &reason);
    done = !base.empty() && makeIn(base, &made, &reason);
    if (done) break;
    why += (why.empty() ? "" : "; ") + reason;
  }
  if (!done) {
    g_error = "the temporary folder cannot be made: " + why;
    return {};
  }
  made.asked = asked;
  if (!publish(made)) {
    // Never published: no one else knows of it.
    removeFolder(&made, true);
    g_error = "the temporary folder cannot be made: the process is ending";
    return {};
  }
  g_folder = std::move(made);
  g_error.clear();
  if (!g_endHandlerSet) g_endHandlerSet = std::atexit(removeAtExit) == 0;
  return fromUtf8(g_folder.path);
}

std::string tempFolderError() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_error;
}

void privateTempFolderRemove() {
  const detail::WriteGate gate;
  std::lock_guard<std::mutex> guard(g_lock);
  removeHeld(&g_folder, true);
}

std::vector<std::string> removeAbandonedTempFolders() {
  const detail::WriteGate gate;
  std::string base;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    base = g_folder.base;
  }
  std::string why;
  if (base.empty()) base = safeBase(askedBase(), &why);
  if (base.empty()) base = safeBase(std::string(FallbackBase), &why);
  std::vector<std::string> removed;
  const int baseFd = base.empty() ? -1 : ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names;
  if (baseFd < 0) return removed;
  if (!listNames(baseFd, &names)) names.clear();
  for (const std::string& name : names) {
    struct stat info;
    if (!madeName(name) || ::fstatat(baseFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != S_IRWXU) continue;
    const int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened;
    // Held by a running process (this one's own folder too): left alone.
    if (::fstat(fd, &opened) == 0 && sameEntry(opened, info) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeContents(fd, 0);
      struct stat named;
      if (::fstatat(baseFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(named, opened) &&
          ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0) {
        const std::string path = (base == "/" ? "" : base) + "/" + name;
        detail::entryChanged(path);
        removed.push_back(fromUtf8(path));
      }
    }
    ::close(fd);
  }
  ::close(baseFd);
  return removed;
}

namespace detail {

void privateTempFolderRemoveAtEnd() {
  std::unique_lock<std::mutex> guard(g_lock, std::defer_lock);
  tryLockWithin(guard, EndLockWaitCap);
  // Taken over whatever its state: from now on no folder is made.
  int state = g_published.state.load();
  while (state != PublishedEnded && state != PublishedFilling &&
         !g_published.state.compare_exchange_weak(state, PublishedEnded)) {
  }
  if (state != PublishedHeld || g_published.maker != ::getpid()) return;
  // A write that was under way in the folder may still add an entry: the
  // removal is tried again while the folder stays at its name.
  Folder folder;
  folder.path = g_published.path;
  folder.fd = g_published.fd;
  folder.device = g_published.device;
  folder.inode = g_published.inode;
  for (int round = 0; round < RemovalRounds; ++round) {
    removeContents(folder.fd, 0);
    if (!stillAtItsName(folder) || ::rmdir(folder.path.c_str()) == 0) break;
  }
}

}  // namespace detail

}  // namespace sys
