/*
 * Makes scratch folders that are unique per process and per counter, and reads or writes whole
 * files in one call. The fuzz-seed writer is built on WriteFile. Reads yield empty results on
 * failure, because a stream that did not open produces no bytes.
 */
#include "support/files.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace testing_support {

TempFolder::TempFolder(std::string_view prefix) {
  // The counter is static and atomic, so folders made in one process get distinct suffixes even
  // across threads: prefix "img" gives img_<pid>_0, then img_<pid>_1.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          (std::string(prefix) + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  std::error_code error;
  // The error_code overload keeps a missing folder from throwing.
  std::filesystem::remove_all(path_, error);  // left by an earlier process of the same id
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  // A failure to make the folders is ignored here; it surfaces as the stream failing and false
  // returned.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool WriteFuzzSeed(std::string_view area, std::string_view target, std::string_view name,
                   std::span<const uint8_t> bytes) {
  const char* folder = std::getenv("TEV_FUZZ_SEED_DIR");
  // Without the variable nothing is written, and the caller still sees success.
  if (!folder) return true;
  return WriteFile(std::filesystem::path(folder) / area / "corpus" / target / name, bytes);
}

}  // namespace testing_support
