// Reads of an opened pack archive for its look-up, with the archive's header,
// bucket and entry tables served from a copy kept per archive file.
//
// A look-up probes about log2(n) entries of its bucket, each a read of the
// file; with the tables kept it reads none. A copy is kept only of an archive
// whose version (device, inode, size, change times) is settled, and used only
// while the opened file shows that same version, so every look-up sees the
// bytes the file holds. Reads outside the copy go to the file. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/pack_archive.h"
#include "sys/file.h"

namespace tev {

class PacArchiveReader {
 public:
  // handle: the opened archive, which must outlive the reader.
  explicit PacArchiveReader(sys::FileHandle handle);
  // The archive's bytes for PacArchiveFind; valid while the reader lives.
  PacSource source() { return {ReadAt, this, size_}; }

 private:
  static int64_t ReadAt(void* context, uint64_t offset, void* buffer, size_t size);

  sys::FileHandle handle_;
  uint64_t size_ = 0;
  std::shared_ptr<const std::vector<unsigned char>> tables_;  // the archive's first bytes, or null
};

// For tests: the number of archives whose tables are kept, and dropping them.
size_t PacTablesKept();
void PacTablesDrop();
// For the fuzz target, which rewrites one file for every input: a copy is
// kept even of an archive changed within the last clock tick, whose next
// change its version might not tell apart. Safe only with PacTablesDrop
// before every change.
void PacTablesKeepRecentChanges(bool on);

}  // namespace tev
