// File helpers for tests: a temporary folder of the test's own, and whole
// files written and read in one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// An empty folder under the system's temporary folder, named
// "<prefix>_<process id>_<n>" so that tests running at the same time (in this
// process or another) never share one; removed with everything in it when the
// object goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  std::string string() const { return path_.string(); }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::filesystem::path path_;
};

// Writes bytes as the whole file at path, making its folders first; false
// when the file could not be written.
bool WriteFile(const std::filesystem::path& path, std::string_view bytes);
bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
// The whole file at path; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

// Tests that make fuzz seeds write them when TEV_FUZZ_SEED_DIR names the
// tree's fuzz folder: to <that folder>/<area>/corpus/<target>/<name>, where
// the target <target>_fuzz in fuzz/<area> finds them (area "media/image",
// target "ge_image"). Without the variable nothing is written; true unless a
// write failed.
bool WriteFuzzSeed(std::string_view area, std::string_view target, std::string_view name,
                   std::span<const uint8_t> bytes);

}  // namespace testing_support
