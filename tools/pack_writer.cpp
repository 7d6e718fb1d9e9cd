// The pack-archive writer. The archive is planned first (names checked and
// sorted, buckets and offsets computed), then written: the 12-byte header,
// the 255 buckets, the 40-byte entries and each file's bytes in entry order.
#include "pack_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/pack_archive_format.h"
#include "script_assembler/build_record.h"
#include "sys/text_codec.h"

namespace tevpack {
namespace {

namespace fs = std::filesystem;

// A file as planned. size stays 64-bit so the 4 GiB check in Plan sees it before it is cut to 32
// bits; source leads back to the input file after sorting.
struct PlannedEntry {
  char name[tev::PacNameBytes];
  uint64_t size;
  uint32_t offset;
  size_t source;  // index of the input file
};

// Writes value as four bytes, low byte first; for example, 0x01020304 becomes 04 03 02 01.
void PutU32(std::string* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Checks and sorts the names, computes the offsets and returns the header,
// bucket table and entry table as bytes.
bool Plan(const std::vector<std::string>& names, const std::vector<uint64_t>& sizes,
          std::vector<PlannedEntry>* entries, std::string* tables, std::string* error) {
  entries->clear();
  for (size_t i = 0; i < names.size(); ++i) {
    // The name is upper-cased first, so the length and first-byte checks judge the name as it will
    // be stored.
    std::string upper = tev::PacUpperName(names[i]);
    if (upper.empty() || upper.size() > tev::PacNameLimit) {
      *error = "name \"" + names[i] + "\" must be 1 to " + std::to_string(tev::PacNameLimit) + " bytes";
      return false;
    }
    // An entry's bucket is the first byte of its stored name, so a first byte at or above
    // PacBucketCount would belong to no bucket.
    if (static_cast<unsigned char>(upper[0]) >= tev::PacBucketCount) {
      *error = "name \"" + names[i] + "\" begins with byte 255, which no bucket holds";
      return false;
    }
    PlannedEntry entry{};
    tev::PacPadName(upper, entry.name);
    entry.size = sizes[i];
    entry.source = i;
    entries->push_back(entry);
  }
  // memcmp orders by unsigned bytes over the whole padded name. This groups entries into runs by
  // first byte in ascending order, which is the order the bucket pass below walks.
  auto byName = [](const PlannedEntry& a, const PlannedEntry& b) {
    return std::memcmp(a.name, b.name, tev::PacNameBytes) < 0;
  };
  std::sort(entries->begin(), entries->end(), byName);
  // After the sort, equal names sit next to each other, so a single pass comparing neighbours
  // finds every duplicate.
  for (size_t i = 1; i < entries->size(); ++i) {
    if (std::memcmp((*entries)[i - 1].name, (*entries)[i].name, tev::PacNameBytes) == 0) {
      // A name of 32 bytes has no zero after it.
      const char* name = (*entries)[i].name;
      *error = "two files are named \"" + std::string(name, strnlen(name, tev::PacNameBytes)) + "\" when upper-cased";
      return false;
    }
  }

  // File data starts right after the entry table and is laid out back to back in sorted order;
  // with 3 entries, the first file starts at PacEntryTableOffset + 3 * sizeof(PacEntry).
  uint64_t position = tev::PacEntryTableOffset + entries->size() * sizeof(tev::PacEntry);
  for (PlannedEntry& entry : *entries) {
    // position is 64-bit, so adding a file's size cannot wrap, and every offset and size written
    // later fits in 32 bits.
    if (position + entry.size > UINT32_MAX) {
      *error = "the archive would reach 4 GiB";
      return false;
    }
    entry.offset = static_cast<uint32_t>(position);
    position += entry.size;
  }

  // tables is written only after every check has passed: first the header fields, then the bucket
  // table, then the entry table.
  tables->clear();
  tables->append(tev::PacMagic, sizeof(tev::PacMagic));
  PutU32(tables, static_cast<uint32_t>(entries->size()));
  PutU32(tables, tev::PacVersion);
  size_t index = 0;
  // Every bucket is written, including empty ones, which get count 0 and first set to the current
  // index. For example, with names AB, AC and B, bucket 0x41 is (0, 2), bucket 0x42 is (2, 1), and
  // every later bucket is (3, 0).
  for (uint32_t bucket = 0; bucket < tev::PacBucketCount; ++bucket) {
    size_t first = index;
    while (index < entries->size() && static_cast<unsigned char>((*entries)[index].name[0]) == bucket) ++index;
    PutU32(tables, static_cast<uint32_t>(first));
    PutU32(tables, static_cast<uint32_t>(index - first));
  }
  for (const PlannedEntry& entry : *entries) {
    tables->append(entry.name, tev::PacNameBytes);
    PutU32(tables, static_cast<uint32_t>(entry.size));
    PutU32(tables, entry.offset);
  }
  return true;
}

}  // namespace

// Plan writes the tables into *archive, and the files' bytes follow in sorted entry order, each
// found again through source.
bool BuildPackArchive(const std::vector<PackFile>& files, std::string* archive, std::string* error) {
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  for (const PackFile& file : files) {
    names.push_back(file.name);
    sizes.push_back(file.data.size());
  }
  std::vector<PlannedEntry> entries;
  if (!Plan(names, sizes, &entries, archive, error)) return false;
  for (const PlannedEntry& entry : entries) archive->append(files[entry.source].data);
  return true;
}

// Runs in four steps: walk the folder checking each name, plan the tables, copy the tables and
// files into a temporary file, then rename it over outPath.
bool WritePackArchive(const std::string& folder, const std::string& outPath, std::string* error,
                      std::vector<std::string>* leftOut) {
  // error starts out empty, so the later error->empty() tests can tell whether a more specific
  // reason has already been set.
  error->clear();
  std::vector<fs::path> paths;
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  // Stored name -> the file that has it, to name both of two that clash.
  std::map<std::string, fs::path> taken;
  std::error_code code;
  // The error_code overloads do not throw. A walk failure ends the loop, and the check after the
  // loop reports it.
  fs::recursive_directory_iterator walk(folder, code);
  for (; !code && walk != fs::recursive_directory_iterator(); walk.increment(code)) {
    const fs::directory_entry& item = *walk;
    // Folders add no entry, but the recursive walk still visits what they hold; only the file name
    // is stored, never the folder part.
    if (item.is_directory(code)) continue;
    // script_asm's record of a build lies beside the compiled script it
    // describes; it is the maker's, and the game never reads it, nor the
    // lock and temporary files of a run of script_asm.
    if (scriptasm::ScriptAsmFileKind(item.path().filename().string())) {
      if (leftOut) leftOut->push_back(item.path().string());
      continue;
    }
    if (!item.is_regular_file(code)) {
      *error = item.path().string() + " is neither a file nor a folder";
      return false;
    }
    std::string utf8 = item.path().filename().string();
    bool lossless = true;
    // The stored name is the UTF-8 file name converted to code page 932; lossless comes back false
    // if any character cannot be mapped.
    std::string name = sys::fromUtf8(utf8, sys::CodePage::Cp932, &lossless);
    if (!lossless) {
      *error = item.path().string() + ": the name has characters outside code page 932";
      return false;
    }
    // Clashes are checked on the upper-cased stored name, the same key Plan compares, so the
    // message can name both paths; Plan's own duplicate check then never fires for a folder.
    auto [clash, added] = taken.emplace(tev::PacUpperName(name), item.path());
    if (!added) {
      *error = clash->second.string() + " and " + item.path().string() + " would both be stored as \"" +
               sys::toUtf8(clash->first) + "\"";
      return false;
    }
    paths.push_back(item.path());
    names.push_back(name);
    // The size taken here sets the planned offsets, and the copy below checks each file against
    // it.
    sizes.push_back(item.file_size(code));
  }
  if (code) {
    *error = "cannot read folder " + folder + ": " + code.message();
    return false;
  }

  std::vector<PlannedEntry> entries;
  std::string tables;
  if (!Plan(names, sizes, &entries, &tables, error)) return false;

  // The process id keeps two runs that write the same outPath from sharing a temporary file, and
  // the file lies beside outPath so the rename stays in one folder.
  std::string temporary = outPath + ".tmp" + std::to_string(::getpid());
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    *error = "cannot create " + temporary;
    return false;
  }
  // ok chains every write: once it is false, no more files are copied, but the flush, close and
  // removal below still run.
  bool ok = std::fwrite(tables.data(), 1, tables.size(), out) == tables.size();
  std::vector<char> buffer(1 << 20);
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const fs::path& source = paths[entries[i].source];
    std::ifstream in(source, std::ios::binary);
    uint64_t copied = 0;
    // Copies in 1 MiB reads; the last read comes up short at end of file, and gcount gives how
    // many bytes it actually got.
    while (ok && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      auto got = static_cast<size_t>(in.gcount());
      ok = std::fwrite(buffer.data(), 1, got, out) == got;
      copied += got;
    }
    // A file whose size differs from the one recorded would put every later offset out of step, so
    // the archive is refused.
    if (ok && copied != entries[i].size) {
      *error = "file " + source.string() + " changed while it was packed";
      ok = false;
    } else if (!ok && error->empty()) {
      *error = "cannot write " + temporary;
    }
  }
  // ok is tested last, so flush and fsync run even after a failure. The data reaches the disk
  // before the rename makes outPath point at it.
  ok = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  // outPath is replaced only after every step has succeeded; std::rename replaces an existing file
  // of that name.
  if (ok && std::rename(temporary.c_str(), outPath.c_str()) == 0) return true;
  if (error->empty()) *error = "cannot write " + outPath;
  // On any failure the temporary file is deleted, and outPath keeps whatever it held before.
  std::remove(temporary.c_str());
  return false;
}

bool ReadPackTable(const std::string& path, std::vector<PackEntryInfo>* entries, std::string* error) {
  entries->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // The file's size comes from seeking to its end; every bound below is checked against it.
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
  // readAt returns true only when all of the requested bytes were read.
  auto readAt = [&](uint64_t at, void* into, size_t bytes) {
    in.seekg(static_cast<std::streamoff>(at));
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(bytes));
    return static_cast<size_t>(in.gcount()) == bytes;
  };
  tev::PacBucket buckets[tev::PacBucketCount];
  // The bucket table is read as raw bytes straight into the PacBucket structs.
  if (fileSize < tev::PacEntryTableOffset || !readAt(tev::PacBucketTableOffset, buckets, sizeof(buckets))) {
    *error = path + " is too short for the table of an archive";
    return false;
  }
  // The header's count is not trusted (the engine does not read it): the
  // buckets say how far the entry table reaches.
  uint64_t count = 0;
  // count is the furthest end of any non-empty bucket; for example, buckets (0, 2) and (2, 1) give
  // 3.
  for (const tev::PacBucket& bucket : buckets)
    if (bucket.count != 0) count = std::max<uint64_t>(count, uint64_t{bucket.first} + bucket.count);
  // The whole entry table must lie inside the file before any entry is read.
  if (tev::PacEntryTableOffset + count * sizeof(tev::PacEntry) > fileSize) {
    *error = path + ": the buckets name entries past the end of the file";
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    tev::PacEntry entry{};
    // The bound checked above guarantees these bytes exist, so the result of readAt is not tested.
    readAt(tev::PacEntryTableOffset + i * sizeof(tev::PacEntry), &entry, sizeof(entry));
    // The sum is taken in 64 bits so that a large offset plus a size cannot wrap around.
    if (uint64_t{entry.offset} + entry.size > fileSize) {
      *error = path + ": entry " + std::to_string(i) + " reaches past the end of the file";
      return false;
    }
    // The stored name runs up to its first zero byte, or the full field width when it has none.
    entries->push_back({std::string(entry.name, strnlen(entry.name, tev::PacNameBytes)), entry.size, entry.offset});
  }
  return true;
}

}  // namespace tevpack
