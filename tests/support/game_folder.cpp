/*
 * Builds game folders for tests. AssembleGame runs the script assembler and writes its output. The
 * install helper copies the built game program, its icon and its "dll" folder next to an archive
 * file and a version block. Other helpers read and patch words of a "system.dat" at fixed offsets,
 * build a bucketed "graphic.dat" image, and pack archives. Failures go through ADD_FAILURE with a
 * false or empty result, so callers can wrap the calls in ASSERT.
 */
#include "support/game_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>

#include "format/script_image.h"
#include "presentation/graphic_table.h"
#include "presentation/layer_object.h"
#include "support/files.h"
#include "sys/byte_stream.h"

namespace testing_support {

bool AssembleGame(std::string_view source, const std::filesystem::path& folder,
                  const scriptasm::AssembleOptions& options, scriptasm::GameFiles* files) {
  scriptasm::AssembleResult result = scriptasm::Assemble(source, options);
  if (!result.ok) {
    ADD_FAILURE() << "the script does not assemble:\n" << result.errors;
    return false;
  }
  // The error from making the folder is dropped; if the folder is missing, the write below fails
  // and reports instead.
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  std::string error;
  if (!scriptasm::WriteGameFiles(result.files, folder.string(), &error)) {
    ADD_FAILURE() << "the game files were not written: " << error;
    return false;
  }
  if (files) *files = std::move(result.files);
  return true;
}

std::string InstallLumaro(const std::filesystem::path& folder, std::string_view productPrefix,
                          std::string_view archives) {
  // The static counter together with the process id keeps product names distinct across calls and
  // processes: prefix "Demo" gives "Demo <pid>_0", then "Demo <pid>_1".
  static std::atomic<int> count{0};
  namespace fs = std::filesystem;
  const fs::path built = fs::path(TEV_BUILD_DIR) / "game";
  std::error_code failed;
  fs::create_directories(folder / "data", failed);
  // Each copy runs only while no earlier step has failed, so failed holds the first error, and
  // that is the one reported.
  for (const char* file : {"lumaro", "lumaro.png"})
    if (!failed) fs::copy_file(built / file, folder / file, fs::copy_options::overwrite_existing, failed);
  if (!failed)
    fs::copy(built / "dll", folder / "dll", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             failed);
  if (failed) {
    ADD_FAILURE() << "lumaro was not copied into " << folder << ": " << failed.message();
    return "";
  }
  const std::string product =
      std::string(productPrefix) + " " + std::to_string(getpid()) + "_" + std::to_string(count++);
  if (!WriteFile(folder / "data" / "archive.dat", archives) ||
      !WriteFile(folder / "lumaro.ver", "Translation=041104B0\r\n[041104B0]\r\nCompanyName=Lumaro Tests/E2E\r\n"
                                        "ProductName=" + product + "\r\nOriginalFilename=lumaro\r\nComments=\r\n")) {
    ADD_FAILURE() << "the game files of " << folder << " were not written";
    return "";
  }
  return product;
}

std::string SystemMemoryStores(int count) {
  std::string lines;
  for (int n = 0; n < count; ++n)
    lines += "mov r20, " + std::to_string(n) + "\nmov sys[r20], r" + std::to_string(n + 1) + "\n";
  return lines;
}

uint32_t SystemMemoryWord(const std::filesystem::path& systemFile, size_t index) {
  constexpr size_t MemoryOffset = 3762;  // SystemMemory in "system.dat"
  const std::vector<uint8_t> system = ReadFile(systemFile);
  // Each word is four bytes past the memory offset: index 2 reads bytes 3770 to 3773, assembled
  // little-endian below.
  const size_t at = MemoryOffset + 4 * index;
  // The sentinel tells a file too short to hold the word apart from a stored zero.
  if (system.size() < at + 4) return 0xDEADBEEF;
  return uint32_t(system[at]) | uint32_t(system[at + 1]) << 8 | uint32_t(system[at + 2]) << 16 |
         uint32_t(system[at + 3]) << 24;
}

bool SetFullScreenWord(const std::filesystem::path& systemFile, bool fullScreen) {
  constexpr size_t FullScreenOffset = 10;  // the settings' full-screen word in "system.dat"
  std::vector<uint8_t> system = ReadFile(systemFile);
  if (system.size() < FullScreenOffset + 4) return false;
  // The whole four-byte word is zeroed before its low byte is set, so it reads back little-endian
  // as exactly 1 or 0.
  std::fill(system.begin() + FullScreenOffset, system.begin() + FullScreenOffset + 4, uint8_t{0});
  system[FullScreenOffset] = fullScreen ? 1 : 0;
  return WriteFile(systemFile, system);
}

adv::GraphicRecord GraphicRecordOf(const char* name, uint32_t flags) {
  adv::GraphicRecord record{};
  // Up to the whole field, without a terminator when the name fills it.
  std::memcpy(record.name, name, strnlen(name, sizeof(record.name)));
  record.flags = flags;
  return record;
}

std::vector<uint8_t> GraphicTableFile(const std::vector<adv::GraphicRecord>& records) {
  // The head starts as zero bytes and is filled in per bucket below; record offsets count from the
  // end of the head, so bucket 0's records start at offset 0.
  std::vector<uint8_t> file(adv::GraphicTableHeadSize, 0);
  // Each bucket rescans every record and takes those whose first name byte equals the bucket
  // number, so records within a bucket keep the order given.
  for (uint32_t bucket = 0; bucket < adv::GraphicBucketCount; ++bucket) {
    const auto offset = static_cast<uint32_t>(file.size() - adv::GraphicTableHeadSize);
    uint16_t count = 0;
    for (const adv::GraphicRecord& record : records) {
      if (static_cast<uint8_t>(record.name[0]) != bucket) continue;
      const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
      file.insert(file.end(), bytes, bytes + sizeof(record));
      ++count;
    }
    // Each bucket has an eight-byte slot from byte 16: a little-endian 16-bit count at 16 + 8b and
    // a 32-bit offset at 20 + 8b, so bucket 1 uses bytes 24 to 25 and 28 to 31.
    file[16 + 8 * bucket] = static_cast<uint8_t>(count);
    file[17 + 8 * bucket] = static_cast<uint8_t>(count >> 8);
    sys::ByteWriter(file).putU32(20 + 8 * bucket, offset);
  }
  return file;
}

bool WritePackArchive(const std::filesystem::path& path, const std::vector<tevpack::PackFile>& files) {
  std::string bytes, error;
  if (!tevpack::BuildPackArchive(files, &bytes, &error)) {
    ADD_FAILURE() << "the archive was refused: " << error;
    return false;
  }
  if (!WriteFile(path, bytes)) {
    ADD_FAILURE() << "the archive could not be written to " << path;
    return false;
  }
  return true;
}

}  // namespace testing_support
