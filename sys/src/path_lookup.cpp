// Resolving game names against the folders of the file system. Any thread.
//
// Opening a file of an archive first tries the plain file of that name, so
// most look-ups are misses. Resolved through the file system alone, a miss
// costs a status call for every prefix of the path and a read of the folder
// for each component not found as given. So the listing of each folder
// looked into is kept: a component then costs one hash look-up (the entry of
// that exact name, or the first entry equal to it without regard to ASCII
// letter case, in the order the folder lists them). A name the game gives
// in code page 932 is looked for in UTF-8 first and then as its code page 932
// bytes (a folder copied from Windows byte for byte keeps those); both
// spellings fall in the same kept listing.
//
// A kept listing is used while its folder is unchanged. Each look-up checks
// the folder of its last component (its identity and change times) with one
// status call, and every other folder on the way at least once a second; a
// difference makes the look-up walk again with every folder checked. A
// listing made in the same tick of the file system's clock as its folder's
// last change does not pass a check (it is made again): a later change in
// that tick would carry the same stamp. The usual Linux file systems stamp
// with the kernel's coarse clock, which this process reads too; any other
// (FAT stamps to two seconds, network file systems with the server's clock)
// counts two seconds as its tick, and so do stamps of whole seconds (ext2).
// What the program changes through this layer drops the folder's listing at
// once (folderChanged).
//
// Listings are shared under one reader-writer lock; a listing is never
// changed once made (a new one replaces it), so a look-up holds it without
// the lock.
#include "path_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/file.h"
#include "sys/text_codec.h"

namespace sys {
namespace {

constexpr int64_t CoarseTickNs = 2'000'000'000;  // the tick of file systems not known to stamp finely
constexpr int64_t RecheckNs = 1'000'000'000;     // folders above the last, checked at least this often
constexpr size_t MostListings = 512;             // more and all are dropped (folders of a game are few)

int64_t nanoseconds(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

int64_t clockNow(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return nanoseconds(now);
}

// What changes when an entry of a folder is added, removed or renamed, or
// another folder takes its name.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified = 0;  // nanoseconds
  int64_t changed = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::string folded(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The same for code page 932 bytes: the trail byte of a double-byte
// character may be a letter ("ア" is 0x83 0x41) and stays as it is. Names
// equal in this form are equal in the form of folded, so they share a
// bucket of a listing.
std::string foldedCp932(std::string_view name) {
  std::string text(name);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (i + 1 < text.size() && isDoubleByte(c, static_cast<uint8_t>(text[i + 1]))) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// The components of a path between its "/" separators, empty ones
// included, after a leading "/": the walks below step through them in this
// order.
std::vector<std::string_view> componentsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t position = !path.empty() && path[0] == '/' ? 1 : 0;
  while (position <= path.size()) {
    size_t slash = path.find('/', position);
    if (slash == std::string_view::npos) slash = path.size();
    parts.push_back(path.substr(position, slash - position));
    position = slash + 1;
  }
  return parts;
}

// The code page 932 spelling of each component of a path, in step with its
// UTF-8 components; empty when it has none (an ASCII path) or when the two
// do not step alike.
std::vector<std::string_view> cp932Components(const detail::PathSpellings& path) {
  if (path.cp932.empty()) return {};
  std::vector<std::string_view> parts = componentsOf(path.cp932);
  if (parts.size() != componentsOf(path.utf8).size()) return {};
  return parts;
}

// The code page 932 spelling of component index, when it differs from the
// UTF-8 one.
std::string_view cp932Of(const std::vector<std::string_view>& cp932, size_t index, std::string_view utf8) {
  return index < cp932.size() && cp932[index] != utf8 ? cp932[index] : std::string_view();
}

// How long after a change of a folder on the file system of fd its stamp may
// still be given to a later change.
int64_t stampTickOf(int fd) {
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) return CoarseTickNs;
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: return 0;
    default: return CoarseTickNs;
  }
}

struct Listing {
  Stamp stamp;
  bool settled = false;  // the folder's last change was a tick before it was listed
  // Entries by their ASCII lower-case form, in the order the folder lists them.
  std::unordered_map<std::string, std::vector<std::string>> entries;
  mutable std::atomic<int64_t> checkedAt{0};  // monotonic clock, when the folder last matched the stamp
};

enum class FolderState {
  Listed,
  Absent,      // nothing there, or not a folder
  Unreadable,  // a folder this process may not list (the plain rule decides)
};

// How a component was found in a listing (see resolveListed for the order).
struct EntryMatch {
  bool found = false;
  bool exact = false;     // the UTF-8 spelling as given
  std::string_view name;  // the entry (inside the listing, or the component)
};

EntryMatch matchEntry(const Listing& listing, std::string_view utf8, std::string_view cp932) {
  auto bucket = listing.entries.find(folded(utf8));
  if (bucket != listing.entries.end()) {
    const std::vector<std::string>& names = bucket->second;
    if (std::find(names.begin(), names.end(), utf8) != names.end()) return {true, true, utf8};
    return {true, false, names.front()};
  }
  if (cp932.empty()) return {};
  bucket = listing.entries.find(folded(cp932));
  if (bucket == listing.entries.end()) return {};
  const std::vector<std::string>& names = bucket->second;
  if (std::find(names.begin(), names.end(), cp932) != names.end()) return {true, false, cp932};
  const std::string key = foldedCp932(cp932);
  for (const std::string& name : names)
    if (foldedCp932(name) == key) return {true, false, name};
  return {};
}

struct FolderLookup {
  std::shared_ptr<const Listing> listing;
  FolderState state = FolderState::Absent;
  bool checked = false;  // made or checked against the folder by this look-up
};

std::atomic<bool> g_checks{true};
std::shared_mutex g_listingsMutex;
std::unordered_map<std::string, std::shared_ptr<const Listing>> g_listings;  // by folder path; g_listingsMutex

// The key of the folder a walk has reached: resolved as built so far.
std::string folderKey(const std::string& resolved) {
  if (resolved.empty()) return ".";
  std::string key = resolved;
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

FolderLookup listFolder(const std::string& key) {
  // The clock is read before the folder: a change after this moment gets a
  // stamp of at least this time.
  const int64_t before = detail::stampClockNow();
  FolderLookup lookup;
  int fd = ::open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    lookup.state = (errno == ENOENT || errno == ENOTDIR) ? FolderState::Absent : FolderState::Unreadable;
    return lookup;
  }
  struct stat info;
  DIR* directory = ::fstat(fd, &info) == 0 ? ::fdopendir(fd) : nullptr;
  if (!directory) {
    ::close(fd);
    lookup.state = FolderState::Unreadable;
    return lookup;
  }
  auto listing = std::make_shared<Listing>();
  listing->stamp = stampOf(info);
  listing->settled = detail::stampSettled(fd, listing->stamp.modified, listing->stamp.changed, before);
  listing->checkedAt.store(clockNow(CLOCK_MONOTONIC_COARSE), std::memory_order_relaxed);
  errno = 0;
  while (dirent* entry = ::readdir(directory)) listing->entries[folded(entry->d_name)].emplace_back(entry->d_name);
  const bool complete = errno == 0;
  ::closedir(directory);
  if (!complete) {
    lookup.state = FolderState::Unreadable;
    return lookup;
  }
  {
    std::unique_lock lock(g_listingsMutex);
    if (g_listings.size() >= MostListings) g_listings.clear();
    g_listings[key] = listing;
  }
  lookup.listing = std::move(listing);
  lookup.state = FolderState::Listed;
  lookup.checked = true;
  return lookup;
}

// True when the folder still matches the listing's stamp (and the listing is
// settled); notes the time of the check.
bool stillCurrent(const std::string& key, const Listing& listing) {
  struct stat info;
  if (!listing.settled || ::stat(key.c_str(), &info) != 0 || !(stampOf(info) == listing.stamp)) return false;
  listing.checkedAt.store(clockNow(CLOCK_MONOTONIC_COARSE), std::memory_order_relaxed);
  return true;
}

// The listing of a folder: the kept one when it may be used unchecked or
// matches its folder, else a new one. check asks for the folder to be checked.
FolderLookup folderListing(const std::string& key, bool check) {
  std::shared_ptr<const Listing> kept;
  {
    std::shared_lock lock(g_listingsMutex);
    auto found = g_listings.find(key);
    if (found != g_listings.end()) kept = found->second;
  }
  if (kept) {
    if (!g_checks.load(std::memory_order_relaxed)) return {kept, FolderState::Listed, false};
    const bool due =
        check || clockNow(CLOCK_MONOTONIC_COARSE) - kept->checkedAt.load(std::memory_order_relaxed) >= RecheckNs;
    if (!due) return {kept, FolderState::Listed, false};
    if (stillCurrent(key, *kept)) return {kept, FolderState::Listed, true};
  }
  return listFolder(key);
}

struct Walk {
  detail::ResolvedPath result;
  bool unreadable = false;  // a folder on the way could not be listed
  // The last folder whose listing decided a component.
  std::string lastKey;
  std::shared_ptr<const Listing> last;
  bool lastChecked = false;
};

// Builds the resolved path as resolveUnlisted does, deciding each component
// from the listing of its folder.
Walk walk(const detail::PathSpellings& spellings, bool checkAll) {
  const std::string& path = spellings.utf8;
  const std::vector<std::string_view> cp932 = cp932Components(spellings);
  size_t index = 0;  // of the component, in step with cp932
  Walk out;
  std::string resolved;
  size_t position = 0;
  if (path[0] == '/') {
    resolved = "/";
    position = 1;
  }
  bool asGiven = true;  // every component exists under its exact name
  bool missing = false;
  bool anyComponent = false;
  while (position <= path.size()) {
    size_t slash = path.find('/', position);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view component(path.data() + position, slash - position);
    const std::string_view componentCp932 = cp932Of(cp932, index++, component);
    if (!component.empty()) {
      anyComponent = true;
      std::string_view name = component;
      if (!missing) {
        std::string key = folderKey(resolved);
        FolderLookup lookup = folderListing(key, checkAll);
        if (lookup.state == FolderState::Unreadable) {
          out.unreadable = true;
          return out;
        }
        if (lookup.state == FolderState::Absent) {
          missing = true;
        } else {
          const EntryMatch match = matchEntry(*lookup.listing, component, componentCp932);
          if (!match.found) {
            missing = true;
          } else if (!match.exact) {
            name = match.name;
            asGiven = false;
          }
          out.lastKey = std::move(key);
          out.last = std::move(lookup.listing);
          out.lastChecked = lookup.checked;
        }
      }
      resolved += name;
      if (slash < path.size()) resolved += '/';
    } else if (slash < path.size() && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';
    }
    position = slash + 1;
  }
  if (!missing && asGiven) {
    // A path that ends in "/" exists as given only when it names a folder.
    bool exists = true;
    if (anyComponent && path.back() == '/') {
      FolderLookup lookup = folderListing(folderKey(resolved), checkAll);
      if (lookup.state == FolderState::Unreadable) {
        out.unreadable = true;
        return out;
      }
      exists = lookup.state == FolderState::Listed;
    }
    if (exists) resolved = path;
  }
  out.result = {std::move(resolved), missing};
  return out;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// The entry of folder that a component not there under its exact UTF-8
// name stands for (see resolveListed for the order), or the component itself
// when there is none.
std::string matchInFolder(const std::string& folder, const std::string& utf8, const std::string& cp932) {
  DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!directory) return utf8;
  const std::string cp932Key = foldedCp932(cp932);
  std::string byCase, byCp932Case;
  bool cp932Exact = false;
  while (dirent* entry = ::readdir(directory)) {
    if (::strcasecmp(entry->d_name, utf8.c_str()) == 0) {
      byCase = entry->d_name;
      break;
    }
    if (cp932.empty()) continue;
    if (cp932 == entry->d_name) cp932Exact = true;
    if (byCp932Case.empty() && foldedCp932(entry->d_name) == cp932Key) byCp932Case = entry->d_name;
  }
  ::closedir(directory);
  if (!byCase.empty()) return byCase;
  if (cp932Exact) return cp932;
  return byCp932Case.empty() ? utf8 : byCp932Case;
}

void trimSlashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The folder that holds path, as a walk names it.
std::string parentKey(std::string path) {
  trimSlashes(path);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  path.resize(slash);
  trimSlashes(path);
  return path;
}

}  // namespace

namespace detail {

ResolvedPath resolveListed(const PathSpellings& path) {
  if (path.utf8.empty()) return {path.utf8, false};
  Walk first = walk(path, false);
  if (first.unreadable) return {resolveUnlisted(path), false};
  // The last folder decides whether the name is there: it is checked unless
  // this walk has just done so; when it changed, every folder on the way is.
  if (!first.last || first.lastChecked || !g_checks.load(std::memory_order_relaxed) ||
      stillCurrent(first.lastKey, *first.last))
    return std::move(first.result);
  Walk second = walk(path, true);
  if (second.unreadable) return {resolveUnlisted(path), false};
  return std::move(second.result);
}

std::string resolveUnlisted(const PathSpellings& spellings) {
  const std::string& path = spellings.utf8;
  if (path.empty() || exists(path)) return path;
  const std::vector<std::string_view> cp932 = cp932Components(spellings);
  size_t index = 0;  // of the component, in step with cp932
  // Resolve component by component, keeping what exists as it is.
  std::string resolved;
  size_t position = 0;
  if (path[0] == '/') {
    resolved = "/";
    position = 1;
  }
  while (position <= path.size()) {
    size_t slash = path.find('/', position);
    if (slash == std::string::npos) slash = path.size();
    std::string component = path.substr(position, slash - position);
    const std::string componentCp932(cp932Of(cp932, index++, component));
    if (!component.empty()) {
      std::string folder = resolved;
      std::string candidate = folder + component;
      if (!exists(candidate)) {
        std::string parent = folder.empty() ? "." : folder;
        if (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        candidate = folder + matchInFolder(parent, component, componentCp932);
      }
      resolved = candidate;
      if (slash < path.size()) resolved += '/';
    } else if (slash < path.size() && !resolved.empty() && resolved.back() != '/') {
      resolved += '/';
    }
    position = slash + 1;
  }
  return resolved;
}

int64_t stampClockNow() { return clockNow(CLOCK_REALTIME_COARSE); }

bool stampSettled(int fd, int64_t modified, int64_t changed, int64_t before) {
  // Stamps of whole seconds come from a file system that keeps no finer
  // ones (ext2, and ext3 or ext4 with small inodes, which report the ext4
  // magic): a change in the same second gets the same stamp.
  constexpr int64_t Second = 1'000'000'000;
  const bool wholeSeconds = modified % Second == 0 && changed % Second == 0;
  const int64_t tick = wholeSeconds ? CoarseTickNs : stampTickOf(fd);
  return modified < before - tick && changed < before - tick;
}

bool listedNameEndsIn(const std::string& osFolder, const std::vector<std::string>& suffixes) {
  std::string key = osFolder.empty() ? "." : osFolder;
  trimSlashes(key);
  const FolderLookup lookup = folderListing(key, true);
  if (lookup.state != FolderState::Listed) return false;
  for (const auto& entry : lookup.listing->entries) {
    const std::string& name = entry.first;  // folded
    for (const std::string& suffix : suffixes) {
      const std::string end = folded(suffix);
      if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return true;
    }
  }
  return false;
}

void entryChanged(const std::string& osPath) { folderChanged(parentKey(osPath)); }

void folderChanged(const std::string& osFolder) {
  std::string key = osFolder.empty() ? "." : osFolder;
  trimSlashes(key);
  // The same folder may be kept under other spellings ("a/./b", a link).
  struct stat info;
  const bool known = ::stat(key.c_str(), &info) == 0;
  std::unique_lock lock(g_listingsMutex);
  g_listings.erase(key);
  if (!known) return;
  std::erase_if(g_listings, [&](const auto& entry) {
    return entry.second->stamp.device == info.st_dev && entry.second->stamp.inode == info.st_ino;
  });
}

}  // namespace detail

void setFolderListingChecks(bool on) {
  g_checks.store(on, std::memory_order_relaxed);
  std::unique_lock lock(g_listingsMutex);
  g_listings.clear();
}

}  // namespace sys
