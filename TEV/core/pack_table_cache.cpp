#include "core/pack_table_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/pack_archive_format.h"
#include "sys/byte_stream.h"

namespace tev {
namespace {

// Tables longer than this are kept up to this length; probes past it read
// the file (a game's archives hold far fewer entries).
constexpr uint64_t MostKeptBytes = uint64_t{16} << 20;
// More archives than this and every copy is dropped (a game has few).
constexpr size_t MostArchives = 64;

using Bytes = std::vector<unsigned char>;

struct Kept {
  sys::FileVersion version;
  std::shared_ptr<const Bytes> bytes;
};

// By device and inode. A copy is never changed once kept (a new one replaces
// it), so a reader holds it without the lock.
std::shared_mutex g_keptMutex;
std::map<std::pair<uint64_t, uint64_t>, Kept> g_kept;  // g_keptMutex
std::atomic<bool> g_keepRecent{false};

bool ReadExact(sys::FileHandle handle, uint64_t offset, unsigned char* buffer, size_t size) {
  return sys::fileReadAt(handle, offset, buffer, size) == static_cast<int64_t>(size);
}

std::shared_ptr<const Bytes> FindKept(const sys::FileVersion& version) {
  std::shared_lock lock(g_keptMutex);
  auto found = g_kept.find({version.device, version.inode});
  if (found == g_kept.end() || !(found->second.version == version)) return nullptr;
  return found->second.bytes;
}

// Reads the archive's header and tables and keeps them under version, when
// the file still shows that version and it is settled; the copy, or null.
std::shared_ptr<const Bytes> Keep(sys::FileHandle handle, const sys::FileVersion& version) {
  sys::FileVersion now;
  bool settled = false;
  if (!sys::fileVersion(handle, &now, &settled) || !(settled || g_keepRecent.load()) || !(now == version))
    return nullptr;
  const auto size = static_cast<uint64_t>(version.size);

  // The entry table ends after the bucket that reaches furthest; a damaged
  // table is kept up to the end of the file (or the limit) and bounded there
  // as the file would be.
  auto bytes = std::make_shared<Bytes>(static_cast<size_t>(std::min(size, PacEntryTableOffset)));
  if (!ReadExact(handle, 0, bytes->data(), bytes->size())) return nullptr;
  uint64_t length = bytes->size();
  if (length == PacEntryTableOffset) {
    const sys::ByteReader buckets(bytes->data(), bytes->size());
    uint64_t entries = 0;
    for (uint32_t k = 0; k < PacBucketCount; ++k) {
      const size_t at = static_cast<size_t>(PacBucketTableOffset) + k * sizeof(PacBucket);
      entries = std::max(entries, uint64_t{buckets.u32(at)} + buckets.u32(at + 4));
    }
    length = std::min({size, PacEntryTableOffset + entries * sizeof(PacEntry), MostKeptBytes});
  }
  if (length > bytes->size()) {
    const size_t head = bytes->size();
    bytes->resize(static_cast<size_t>(length));
    if (!ReadExact(handle, head, bytes->data() + head, bytes->size() - head)) return nullptr;
  }

  std::unique_lock lock(g_keptMutex);
  if (g_kept.size() >= MostArchives) g_kept.clear();
  g_kept[{version.device, version.inode}] = {version, bytes};
  return bytes;
}

}  // namespace

PacArchiveReader::PacArchiveReader(sys::FileHandle handle) : handle_(handle) {
  sys::FileVersion version;
  if (!sys::fileVersion(handle, &version) || version.size <= 0) return;
  size_ = static_cast<uint64_t>(version.size);
  tables_ = FindKept(version);
  if (!tables_) tables_ = Keep(handle, version);
}

int64_t PacArchiveReader::ReadAt(void* context, uint64_t offset, void* buffer, size_t size) {
  auto* self = static_cast<PacArchiveReader*>(context);
  const Bytes* tables = self->tables_.get();
  if (tables && offset <= tables->size() && size <= tables->size() - offset) {
    std::memcpy(buffer, tables->data() + offset, size);
    return static_cast<int64_t>(size);
  }
  return sys::fileReadAt(self->handle_, offset, buffer, size);
}

size_t PacTablesKept() {
  std::shared_lock lock(g_keptMutex);
  return g_kept.size();
}

void PacTablesDrop() {
  std::unique_lock lock(g_keptMutex);
  g_kept.clear();
}

void PacTablesKeepRecentChanges(bool on) { g_keepRecent.store(on); }

}  // namespace tev
