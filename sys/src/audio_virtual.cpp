// The "virtual" audio back end: no device and no thread. Time stands still
// until a test steps it; each step mixes on the test's thread and keeps the
// samples until the test takes them.
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "audio_backend.h"
#include "sys/audio_device.h"

namespace sys {
namespace {

std::atomic<bool> g_open{false};
std::mutex g_mixedMutex;
std::vector<int16_t> g_mixed;  // guarded by g_mixedMutex

bool Open() {
  std::lock_guard lock(g_mixedMutex);
  g_mixed.clear();
  g_open.store(true);
  return true;
}

void Close() { g_open.store(false); }

}  // namespace

namespace detail {
const AudioBackend VirtualAudioBackend{"virtual", Open, Close};
}  // namespace detail

bool audioVirtualStep(uint32_t frames) {
  if (!g_open.load()) return false;
  std::vector<int16_t> out(size_t(frames) * AudioDeviceChannels);
  detail::mixAudio(out.data(), frames);
  std::lock_guard lock(g_mixedMutex);
  g_mixed.insert(g_mixed.end(), out.begin(), out.end());
  return true;
}

std::vector<int16_t> audioVirtualTakeMixed() {
  std::lock_guard lock(g_mixedMutex);
  return std::exchange(g_mixed, {});
}

}  // namespace sys
