// Machine facts from Linux (getifaddrs, /proc/meminfo, statvfs, SDL) and the
// document opener (posix_spawnp of xdg-open). See machine.h.
#include "sys/machine.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

// Passed to posix_spawnp so that xdg-open runs with this process's environment.
extern char** environ;

namespace sys {
namespace {

// The user part of the x86_64 address space (47 bits less one page).
constexpr uint64_t AddressSpaceBytes = 0x7FFFFFFFF000ull;

// Guards g_hook: openDocument reads it and setOpenDocumentHook replaces it, each under this lock.
std::mutex g_hookLock;
// When set, openDocument returns this hook's result and spawns nothing; it is called with
// g_hookLock held, so it must not call setOpenDocumentHook.
OpenDocumentHook g_hook;

// The value of "Name:" in kB as bytes, or -1 when the report has no such line.
int64_t ReportValue(std::string_view report, std::string_view name) {
  // Scans line by line. A line counts only when it starts with the name and a colon right after
  // it; the first run of digits after the colon is read, so "MemTotal:  16384 kB" gives 16384 <<
  // 10 = 16777216.
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string_view::npos) end = report.size();
    const std::string_view line = report.substr(at, end - at);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      uint64_t value = 0;
      bool digits = false;
      for (size_t i = name.size() + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c >= '0' && c <= '9') {
          // Stops before value * 10 + digit could overflow.
          if (value > (UINT64_MAX / 10) - 10) return -1;
          value = value * 10 + static_cast<uint64_t>(c - '0');
          digits = true;
        } else if (digits) {
          break;
        }
      }
      // With no digits, or a value that would not fit in int64_t once multiplied by 1024, the
      // result is -1.
      if (!digits || value > (static_cast<uint64_t>(INT64_MAX) >> 10)) return -1;
      return static_cast<int64_t>(value << 10);
    }
    // A last line without '\n' sets end to size, so at passes size and the loop ends.
    at = end + 1;
  }
  return -1;
}

// Gives 0 when /proc/self/status cannot be read or has no VmSize line, since ReportValue then
// returns -1.
uint64_t ProcessMappedBytes() {
  std::ifstream status("/proc/self/status");
  std::stringstream text;
  text << status.rdbuf();
  const int64_t bytes = ReportValue(text.str(), "VmSize");
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

}  // namespace

int32_t networkAlive() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  int32_t alive = 0;
  // Stops at the first interface that qualifies.
  for (ifaddrs* entry = list; entry && !alive; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    // Skips entries without an address and loopback, down or not-running interfaces.
    if (!entry->ifa_addr || (flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET || family == AF_INET6) alive = 1;
  }
  freeifaddrs(list);
  return alive;
}

int32_t digitizerState() {
  // Any touch device reported by SDL sets all three flags.
  if (SDL_GetNumTouchDevices() <= 0) return 0;
  return DigitizerIntegratedTouch | DigitizerMultiInput | DigitizerReady;
}

bool memoryStatusFromReport(std::string_view meminfo, uint64_t processMappedBytes, MemoryStatus* status) {
  const int64_t total = ReportValue(meminfo, "MemTotal");
  // Returns false with *status untouched.
  if (total <= 0) return false;
  int64_t available = ReportValue(meminfo, "MemAvailable");
  // MemAvailable is preferred; MemFree is the fallback.
  if (available < 0) available = ReportValue(meminfo, "MemFree");
  // Clamps available into [0, total].
  if (available < 0 || available > total) available = available < 0 ? 0 : total;
  const int64_t swapTotal = ReportValue(meminfo, "SwapTotal");
  const int64_t swapFree = ReportValue(meminfo, "SwapFree");
  *status = {};
  status->totalPhysical = static_cast<uint64_t>(total);
  status->availablePhysical = static_cast<uint64_t>(available);
  // The share in use: 8 GiB total with 2 GiB available gives 100 - 25 = 75.
  status->loadPercent = static_cast<uint32_t>(100 - (status->availablePhysical * 100) / status->totalPhysical);
  // Swap is added to physical memory; a missing swap line counts as zero.
  status->totalPageFile = status->totalPhysical + (swapTotal > 0 ? static_cast<uint64_t>(swapTotal) : 0);
  status->availablePageFile = status->availablePhysical + (swapFree > 0 ? static_cast<uint64_t>(swapFree) : 0);
  status->totalVirtual = AddressSpaceBytes;
  // Zero when the process maps as much as the address space or more.
  status->availableVirtual =
      processMappedBytes < AddressSpaceBytes ? AddressSpaceBytes - processMappedBytes : 0;
  status->availableExtendedVirtual = 0;
  return true;
}

bool memoryStatus(MemoryStatus* status) {
  std::ifstream file("/proc/meminfo");
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  return memoryStatusFromReport(text.str(), ProcessMappedBytes(), status);
}

bool diskSpace(const std::string& folder, DiskSpace* space) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return false;
  // Block counts are in f_frsize units; f_bsize is used when f_frsize is zero.
  const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  // f_bavail counts the blocks an unprivileged caller may use; f_bfree counts every free block.
  space->freeToCaller = static_cast<uint64_t>(info.f_bavail) * unit;
  space->total = static_cast<uint64_t>(info.f_blocks) * unit;
  space->totalFree = static_cast<uint64_t>(info.f_bfree) * unit;
  return true;
}

int32_t displayRefreshRate(int display) {
  // Returns 0 when SDL video is not initialised or the mode query fails.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

bool openDocument(const std::string& targetUtf8, const std::string& folderUtf8) {
  // A target beginning with "-" would reach the handler as an option.
  if (targetUtf8.empty() || targetUtf8[0] == '-') return false;
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    if (g_hook) return g_hook(targetUtf8, folderUtf8);
  }
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // When a folder is given, the child starts in it.
  if (!folderUtf8.empty()) posix_spawn_file_actions_addchdir_np(&actions, folderUtf8.c_str());
  std::string program = "xdg-open";
  std::string argument = targetUtf8;
  // argv needs writable char pointers, so it points into local copies.
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  const int failed = posix_spawnp(&child, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // True means xdg-open was started, not that the document opened.
  if (failed != 0) return false;
  // A detached thread waits for the child so that it does not stay a zombie, and retries when
  // waitpid is interrupted.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void setOpenDocumentHook(OpenDocumentHook hook) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  // An empty hook sends openDocument back to spawning xdg-open.
  g_hook = std::move(hook);
}

}  // namespace sys
