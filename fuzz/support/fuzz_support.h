// What the fuzz targets share: a silent debug output (every refusal logs, and
// a run makes millions), file look-ups that do the same in every run, a
// cursor that takes length-prefixed parts from the front of the input, the
// copy of input bytes into a counted engine block as the loaders hand files
// over, and a file in memory for readers that open a path.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "TEV.h"
#include "sys/debug_output.h"
#include "sys/file.h"

namespace fuzz {

// Silences the debug output for the rest of the run; cheap after the first call.
inline void QuietLog() {
  static const bool quiet = [] {
    sys::setDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
}

// A modification time after any clock reading (2100-01-01). The file layer
// asks whether a file or folder was changed within its file system's last
// tick before a look-up; with this time the answer is no and the question
// ends there, whatever the time a write or a start-up took.
constexpr time_t FutureSeconds = 4102444800;

// Folder listings are made once for the rest of the run and trusted after:
// the file layer checks a kept listing against the folder at most once a
// second of wall-clock time, so which input paid for a check, and what the
// check found in a busy shared folder, would change from run to run. Call
// it once the files the target names exist; the layer still drops the
// listing of a folder it changes itself.
inline void KeepFolderListings() {
  static const bool kept = [] {
    sys::setFolderListingChecks(false);
    return true;
  }();
  (void)kept;
}

// The same, for the target's own folder, which also gets the future time.
inline void KeepFolderListings(const std::filesystem::path& folder) {
  const timespec times[2] = {{0, UTIME_OMIT}, {FutureSeconds, 0}};
  utimensat(AT_FDCWD, folder.c_str(), times, 0);
  KeepFolderListings();
}

// The folder a target hands the engine its files in: files/<target> beside
// the program, which the build makes. Every folder the file layer lists on
// the way is then the same in every run and changed by no other program (a
// folder under the shared temporary folder changes all the time, and a
// process number in its name would change the paths' lengths and their
// order in the layer's tables). Two runs of the same target at once share it.
inline std::filesystem::path TargetFolder() {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  std::filesystem::path folder = program.parent_path() / "files" / program.filename();
  std::filesystem::create_directories(folder);
  return folder;
}

// Waits until the process's own folders (/proc/self and its fd folder) are
// settled for the file layer. They carry the time the process started, and
// their file system ticks in two seconds: the first look-up of a young
// process would find them settled or not by how long the start took.
inline void WaitProcessFoldersSettled() {
  constexpr int64_t SettledNs = 3'000'000'000;  // the tick and a margin
  const auto nanoseconds = [](const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
  struct stat self {}, fds {};
  if (stat("/proc/self", &self) != 0 || stat("/proc/self/fd", &fds) != 0) return;
  const int64_t until = SettledNs + std::max({nanoseconds(self.st_mtim), nanoseconds(self.st_ctim),
                                              nanoseconds(fds.st_mtim), nanoseconds(fds.st_ctim)});
  // One call, whether there is time left or not: the same code runs in
  // every run.
  const timespec at{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
  clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
}

// The fuzz input, taken part by part from its front. A length that reaches
// past the end takes what is left, so every cut is exercised.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // The next count bytes (fewer at the end).
  std::span<const uint8_t> Take(size_t count) {
    if (count > size_) count = size_;
    std::span<const uint8_t> part(data_, count);
    data_ += count;
    size_ -= count;
    return part;
  }
  // A part behind a one-byte length; empty when nothing is left.
  std::span<const uint8_t> TakeU8Part() {
    if (size_ < 1) return {};
    return Take(Take(1)[0]);
  }
  // A part behind a two-byte little-endian length; false (nothing taken)
  // when the length itself is cut off.
  bool TakeU16Part(std::span<const uint8_t>* part) {
    if (size_ < 2) return false;
    const std::span<const uint8_t> length = Take(2);
    *part = Take(length[0] | static_cast<size_t>(length[1]) << 8);
    return true;
  }
  // Everything not taken yet.
  std::span<const uint8_t> Rest() { return Take(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A copy of bytes in a counted engine block followed by extra zero bytes;
// null when the block cannot be had.
inline uint8_t* EngineBlock(std::span<const uint8_t> bytes, size_t extra = 0) {
  auto* block = static_cast<uint8_t*>(TevMemoryAlloc(static_cast<int32_t>(bytes.size() + extra), 1));
  if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// A file that lives in memory only (nothing is left behind when the run
// ends or crashes), refilled for every input and opened by its path as any
// file: /proc/self/fd/N, which opens the same bytes again. The listings of
// the folders on that path are kept for the run, and the file carries the
// future time.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("tev_fuzz", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    WaitProcessFoldersSettled();
    KeepFolderListings();
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes bytes the whole file; false when the file cannot be had.
  bool Fill(std::span<const uint8_t> bytes) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, {FutureSeconds, 0}};
    return futimens(fd_, times) == 0;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace fuzz
