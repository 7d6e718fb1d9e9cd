// Facts about the machine the game asks for (network, touch digitizer,
// memory, disk space, display refresh rate) and opening a document with the
// desktop's handler. Any thread, except where noted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sys {

// Whether a network is up: 1 when an interface other than loopback is up and
// running with an address, else 0.
int32_t networkAlive();

// What the digitizer offers, in the bits of the Windows metric: 0 without a
// touch device, else the integrated-touch, multi-input and ready bits.
inline constexpr int32_t DigitizerIntegratedTouch = 0x01;
inline constexpr int32_t DigitizerMultiInput = 0x40;
inline constexpr int32_t DigitizerReady = 0x80;
int32_t digitizerState();

// Memory in bytes, in the words of the Windows memory status: the page file
// is memory plus swap; the virtual figures are the process's address space.
struct MemoryStatus {
  uint32_t loadPercent;
  uint64_t totalPhysical;
  uint64_t availablePhysical;
  uint64_t totalPageFile;
  uint64_t availablePageFile;
  uint64_t totalVirtual;
  uint64_t availableVirtual;
  uint64_t availableExtendedVirtual;  // always 0
};
// From the kernel's memory report; false when it cannot be read.
bool memoryStatus(MemoryStatus* status);
// The same from the text of a memory report ("MemTotal:  8388608 kB" lines)
// and the process's mapped bytes; false without MemTotal.
bool memoryStatusFromReport(std::string_view meminfo, uint64_t processMappedBytes, MemoryStatus* status);

// Disk space of the file system holding a folder (operating-system path).
struct DiskSpace {
  uint64_t freeToCaller;
  uint64_t total;
  uint64_t totalFree;
};
bool diskSpace(const std::string& folder, DiskSpace* space);

// The refresh rate of a display's current mode (Hz), 0 when unknown or video
// is down.
int32_t displayRefreshRate(int display);

// Opens a document or address with the desktop's handler ("xdg-open"),
// started directly with the target as its one argument (no shell) in the
// given folder; the child is reaped in the background. Texts are UTF-8.
// False when the target is empty or begins with "-", or the handler could
// not be started.
bool openDocument(const std::string& targetUtf8, const std::string& folderUtf8);
// Test hook: called in place of starting the handler (after the checks);
// its result is openDocument's. An empty function removes it.
using OpenDocumentHook = std::function<bool(const std::string& target, const std::string& folder)>;
void setOpenDocumentHook(OpenDocumentHook hook);

}  // namespace sys
