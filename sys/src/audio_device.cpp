// The audio device's mixer and the choice of its back end. The mixer adds
// every playing buffer into the output with linear interpolation between
// source frames (a buffer at the device rate is copied sample for sample),
// sums in 32 bits and clamps to 16.
//
// g_mixerMutex guards the buffer list and every buffer's fields; the mixing
// thread holds it for one mix. g_deviceMutex orders open and close, which
// never hold the mixer lock while the back end starts or stops (its mixing
// thread takes that lock).
#include "sys/audio_device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "audio_backend.h"
#include "backend_name.h"
#include "sys/debug_output.h"

namespace sys {

class AudioBuffer {
 public:
  AudioFormat format;
  uint32_t frameBytes = 0;
  uint32_t frames = 0;
  std::unique_ptr<uint8_t[]> data;
  bool playing = false;
  bool looping = false;
  // Source frames as 32.32 fixed point: the cursor, and how far it moves per
  // output frame.
  uint64_t position = 0;
  uint64_t step = 0;
};

namespace {

constexpr uint32_t BufferBytesMax = 1u << 30;
// Output frames mixed per pass of the accumulator (on the stack).
constexpr uint32_t MixChunkFrames = 512;

const detail::AudioBackend* const Backends[] = {&detail::SdlAudioBackend, &detail::VirtualAudioBackend};

std::mutex g_deviceMutex;
std::atomic<const detail::AudioBackend*> g_backend{nullptr};  // written under g_deviceMutex

std::mutex g_mixerMutex;
std::vector<std::unique_ptr<AudioBuffer>> g_buffers;  // guarded by g_mixerMutex

// The sample of one channel of a frame as a 16-bit value; a mono buffer gives
// its one channel to both.
int32_t SampleAt(const AudioBuffer& buffer, uint32_t frame, int channel) {
  const uint32_t index = buffer.format.channels == 2 ? uint32_t(channel) : 0u;
  const uint8_t* at = buffer.data.get() + size_t(frame) * buffer.frameBytes;
  if (buffer.format.bitsPerSample == 8) return (int32_t{at[index]} - 128) * 256;
  const uint8_t* sample = at + index * 2;
  return static_cast<int16_t>(static_cast<uint16_t>(sample[0] | sample[1] << 8));
}

// Adds frames output frames of one playing buffer into sum and moves its
// cursor on; a buffer that plays once stops at its end, cursor back to 0.
void MixBuffer(AudioBuffer& buffer, int32_t* sum, uint32_t frames) {
  const uint64_t end = uint64_t{buffer.frames} << 32;
  for (uint32_t i = 0; i < frames; ++i) {
    if (buffer.position >= end) {
      if (!buffer.looping) {
        buffer.playing = false;
        buffer.position = 0;
        return;
      }
      buffer.position %= end;
    }
    const uint32_t frame = static_cast<uint32_t>(buffer.position >> 32);
    const int64_t fraction = static_cast<int64_t>(buffer.position & 0xFFFFFFFFu);
    // The frame after the last is the first again in a loop; a buffer that
    // plays once holds its last frame.
    uint32_t next = frame + 1;
    if (next >= buffer.frames) next = buffer.looping ? 0 : frame;
    for (int channel = 0; channel < 2; ++channel) {
      int32_t value = SampleAt(buffer, frame, channel);
      if (fraction != 0) {
        const int64_t delta = SampleAt(buffer, next, channel) - value;
        value += static_cast<int32_t>((delta * fraction) >> 32);
      }
      sum[2 * i + channel] += value;
    }
    buffer.position += buffer.step;
  }
  if (buffer.position >= end) {
    if (buffer.looping) {
      buffer.position %= end;
    } else {
      buffer.playing = false;
      buffer.position = 0;
    }
  }
}

// True for a buffer that has not been released. Under g_mixerMutex.
bool Live(const AudioBuffer* buffer) {
  for (const auto& live : g_buffers)
    if (live.get() == buffer) return true;
  return false;
}

}  // namespace

namespace detail {

void mixAudio(int16_t* out, uint32_t frames) {
  int32_t sum[MixChunkFrames * 2];
  std::lock_guard lock(g_mixerMutex);
  while (frames > 0) {
    const uint32_t chunk = std::min(frames, MixChunkFrames);
    std::fill_n(sum, chunk * 2, 0);
    for (const auto& buffer : g_buffers)
      if (buffer->playing) MixBuffer(*buffer, sum, chunk);
    for (uint32_t i = 0; i < chunk * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
    out += chunk * 2;
    frames -= chunk;
  }
}

}  // namespace detail

bool audioDeviceOpen(std::string_view backend) {
  const std::string name = detail::backendName(backend, "TEV_AUDIO_BACKEND");
  const detail::AudioBackend* chosen = nullptr;
  for (const detail::AudioBackend* candidate : Backends)
    if (name == candidate->name) chosen = candidate;
  if (!chosen) {
    debugOutput("audio device: no back end \"" + name + "\" (there are sdl and virtual)\n");
    return false;
  }
  std::lock_guard lock(g_deviceMutex);
  if (g_backend.load() || !chosen->open()) return false;
  g_backend.store(chosen);
  return true;
}

void audioDeviceClose() {
  std::lock_guard lock(g_deviceMutex);
  const detail::AudioBackend* backend = g_backend.load();
  if (!backend) return;
  backend->close();
  g_backend.store(nullptr);
  std::lock_guard mixer(g_mixerMutex);
  g_buffers.clear();
}

bool audioDeviceIsOpen() { return g_backend.load() != nullptr; }

std::string_view audioDeviceBackend() {
  const detail::AudioBackend* backend = g_backend.load();
  return backend ? backend->name : std::string_view{};
}

AudioBuffer* audioBufferCreate(const AudioFormat& format, uint32_t bytes) {
  if (!g_backend.load()) return nullptr;
  if (format.rate < AudioRateMin || format.rate > AudioRateMax) return nullptr;
  if (format.channels != 1 && format.channels != 2) return nullptr;
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return nullptr;
  const uint32_t frameBytes = uint32_t(format.channels) * uint32_t(format.bitsPerSample / 8);
  if (bytes == 0 || bytes > BufferBytesMax || bytes % frameBytes != 0) return nullptr;
  auto buffer = std::make_unique<AudioBuffer>();
  buffer->data.reset(new (std::nothrow) uint8_t[bytes]);
  if (!buffer->data) return nullptr;
  // Silence: 128 for unsigned 8-bit samples, 0 for signed 16-bit ones.
  std::memset(buffer->data.get(), format.bitsPerSample == 8 ? 0x80 : 0, bytes);
  buffer->format = format;
  buffer->frameBytes = frameBytes;
  buffer->frames = bytes / frameBytes;
  buffer->step = (uint64_t(format.rate) << 32) / uint64_t(AudioDeviceRate);
  AudioBuffer* result = buffer.get();
  std::lock_guard lock(g_mixerMutex);
  g_buffers.push_back(std::move(buffer));
  return result;
}

void audioBufferRelease(AudioBuffer* buffer) {
  std::unique_ptr<AudioBuffer> released;
  {
    std::lock_guard lock(g_mixerMutex);
    auto found = std::find_if(g_buffers.begin(), g_buffers.end(), [&](const auto& live) { return live.get() == buffer; });
    if (found == g_buffers.end()) return;
    released = std::move(*found);
    g_buffers.erase(found);
  }
  // Freed outside the lock: the mixing thread need not wait for it.
}

uint32_t audioBufferSize(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  return Live(buffer) ? buffer->frames * buffer->frameBytes : 0;
}

AudioFormat audioBufferFormat(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  return Live(buffer) ? buffer->format : AudioFormat{};
}

bool audioBufferWrite(AudioBuffer* buffer, uint32_t offset, const void* data, uint32_t bytes) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer) || !data) return false;
  const uint64_t size = uint64_t{buffer->frames} * buffer->frameBytes;
  if (uint64_t{offset} + bytes > size) return false;
  std::memcpy(buffer->data.get() + offset, data, bytes);
  return true;
}

void audioBufferPlay(AudioBuffer* buffer, bool looping) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return;
  buffer->playing = true;
  buffer->looping = looping;
}

void audioBufferStop(AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  if (Live(buffer)) buffer->playing = false;
}

bool audioBufferIsPlaying(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  return Live(buffer) && buffer->playing;
}

uint32_t audioBufferPosition(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return 0;
  return static_cast<uint32_t>(buffer->position >> 32) * buffer->frameBytes;
}

bool audioBufferSetPosition(AudioBuffer* buffer, uint32_t byte) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer) || byte >= buffer->frames * buffer->frameBytes) return false;
  buffer->position = uint64_t{byte / buffer->frameBytes} << 32;
  return true;
}

}  // namespace sys
