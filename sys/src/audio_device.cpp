// The audio device's mixer and the choice of its back end. The mixer adds
// every playing buffer into the output with linear interpolation between
// source frames (a buffer at the device rate is copied sample for sample),
// scaled by the buffer's gains (16.16 fixed point, made from its volume and
// pan when they are set; 1.0 copies a sample unchanged), sums in 32 bits and
// clamps to 16.
//
// g_mixerMutex guards the buffer list and every buffer's fields; the mixing
// thread holds it for one mix. g_deviceMutex orders open and close, which
// never hold the mixer lock while the back end starts or stops (its mixing
// thread takes that lock).
#include "sys/audio_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "audio_backend.h"
#include "backend_name.h"
#include "sys/debug_output.h"
#include "sys/event.h"

namespace sys {

class AudioBuffer {
 public:
  AudioFormat format;
  uint32_t frameBytes = 0;
  uint32_t frames = 0;
  uint32_t caps = 0;
  // Shared with duplicates.
  std::shared_ptr<uint8_t[]> data;
  bool playing = false;
  bool looping = false;
  // Source frames as 32.32 fixed point: the cursor, and how far it moves per
  // output frame.
  uint64_t position = 0;
  uint64_t step = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  int32_t frequency = 0;  // 0: the format's rate
  // Left and right gains, 16.16 fixed point.
  int64_t gainLeft = 65536;
  int64_t gainRight = 65536;
  // Notifications at frames (stop ones apart).
  std::vector<std::pair<uint32_t, Event*>> frameNotifications;
  std::vector<Event*> stopNotifications;
  bool releaseAtStop = false;  // a tone: freed by the mixer once it has played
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

std::atomic<bool> g_focused{true};

// 10^(hundredths of a dB / 2000) as 16.16 fixed point.
int64_t GainOf(int32_t attenuation) {
  if (attenuation <= AudioVolumeMin) return 0;
  return static_cast<int64_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

// Under g_mixerMutex.
void UpdateGains(AudioBuffer& buffer) {
  // The pan takes its amount off the other side.
  const int32_t left = buffer.pan > 0 ? buffer.volume - buffer.pan : buffer.volume;
  const int32_t right = buffer.pan < 0 ? buffer.volume + buffer.pan : buffer.volume;
  buffer.gainLeft = GainOf(std::max(left, AudioVolumeMin));
  buffer.gainRight = GainOf(std::max(right, AudioVolumeMin));
}

void UpdateStep(AudioBuffer& buffer) {
  const int32_t rate = buffer.frequency ? buffer.frequency : buffer.format.rate;
  buffer.step = (uint64_t(rate) << 32) / uint64_t(AudioDeviceRate);
}

void NotifyStop(const AudioBuffer& buffer) {
  for (Event* event : buffer.stopNotifications) event->set();
}

// Sets the events of the notifications the cursor reached while it moved from
// frame from to frame to (having passed the end and started again when
// wrapped).
void NotifyPassed(const AudioBuffer& buffer, uint32_t from, uint32_t to, bool wrapped) {
  for (const auto& [frame, event] : buffer.frameNotifications) {
    const bool reached = wrapped ? (frame > from || frame <= to) : (frame > from && frame <= to);
    if (reached) event->set();
  }
}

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
  const uint32_t startFrame = static_cast<uint32_t>(buffer.position >> 32);
  bool wrapped = false;
  const bool silent = !g_focused.load(std::memory_order_relaxed) && !(buffer.caps & AudioBufferGlobalFocus);
  const int64_t gains[2] = {silent ? 0 : buffer.gainLeft, silent ? 0 : buffer.gainRight};
  const bool unity = gains[0] == 65536 && gains[1] == 65536;
  for (uint32_t i = 0; i < frames; ++i) {
    if (buffer.position >= end) {
      if (!buffer.looping) {
        buffer.playing = false;
        buffer.position = 0;
        NotifyStop(buffer);
        return;
      }
      buffer.position %= end;
      wrapped = true;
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
      if (!unity) value = static_cast<int32_t>((value * gains[channel]) >> 16);
      sum[2 * i + channel] += value;
    }
    buffer.position += buffer.step;
  }
  if (buffer.position >= end) {
    if (buffer.looping) {
      buffer.position %= end;
      wrapped = true;
    } else {
      buffer.playing = false;
      buffer.position = 0;
      NotifyStop(buffer);
      return;
    }
  }
  if (!buffer.frameNotifications.empty())
    NotifyPassed(buffer, startFrame, static_cast<uint32_t>(buffer.position >> 32), wrapped);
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
    std::erase_if(g_buffers, [](const auto& buffer) { return buffer->releaseAtStop && !buffer->playing; });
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

AudioBuffer* audioBufferCreate(const AudioFormat& format, uint32_t bytes, uint32_t caps) {
  if (!g_backend.load()) return nullptr;
  if (format.rate < AudioRateMin || format.rate > AudioRateMax) return nullptr;
  if (format.channels != 1 && format.channels != 2) return nullptr;
  if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return nullptr;
  const uint32_t frameBytes = uint32_t(format.channels) * uint32_t(format.bitsPerSample / 8);
  if (bytes == 0 || bytes > BufferBytesMax || bytes % frameBytes != 0) return nullptr;
  auto buffer = std::make_unique<AudioBuffer>();
  // Silence: 128 for unsigned 8-bit samples, 0 for signed 16-bit ones. Zeroed
  // memory comes from the system untouched, so a large buffer costs nothing
  // until it is written.
  buffer->data = std::shared_ptr<uint8_t[]>(static_cast<uint8_t*>(std::calloc(bytes, 1)),
                                            [](uint8_t* data) { std::free(data); });
  if (!buffer->data) return nullptr;
  buffer->caps = caps;
  if (format.bitsPerSample == 8) std::memset(buffer->data.get(), 0x80, bytes);
  buffer->format = format;
  buffer->frameBytes = frameBytes;
  buffer->frames = bytes / frameBytes;
  UpdateStep(*buffer);
  AudioBuffer* result = buffer.get();
  std::lock_guard lock(g_mixerMutex);
  g_buffers.push_back(std::move(buffer));
  return result;
}

AudioBuffer* audioBufferDuplicate(AudioBuffer* buffer) {
  auto copy = std::make_unique<AudioBuffer>();
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return nullptr;
  copy->format = buffer->format;
  copy->frameBytes = buffer->frameBytes;
  copy->frames = buffer->frames;
  copy->caps = buffer->caps;
  copy->data = buffer->data;
  copy->volume = buffer->volume;
  copy->pan = buffer->pan;
  copy->frequency = buffer->frequency;
  copy->gainLeft = buffer->gainLeft;
  copy->gainRight = buffer->gainRight;
  copy->step = buffer->step;
  AudioBuffer* result = copy.get();
  g_buffers.push_back(std::move(copy));
  return result;
}

bool audioPlayTone(int32_t frequency, uint32_t ms, int32_t volume) {
  if (frequency < 20 || frequency > 20000 || ms < 1 || ms > 5000) return false;
  if (volume < AudioVolumeMin || volume > AudioVolumeMax) return false;
  const uint32_t frames = uint32_t(AudioDeviceRate) * ms / 1000;
  const uint32_t fade = std::min<uint32_t>(frames / 4, AudioDeviceRate / 200);
  std::vector<int16_t> samples(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    double level = 1.0;
    if (fade > 0) level = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
    samples[i] = static_cast<int16_t>(std::lround(32000.0 * level * std::sin(6.283185307179586 * frequency * i / AudioDeviceRate)));
  }
  AudioBuffer* buffer = audioBufferCreate({AudioDeviceRate, 1, 16}, frames * 2, AudioBufferGlobalFocus);
  if (!buffer || !audioBufferWrite(buffer, 0, samples.data(), frames * 2) || !audioBufferSetVolume(buffer, volume)) {
    audioBufferRelease(buffer);
    return false;
  }
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return false;
  buffer->releaseAtStop = true;
  buffer->looping = false;
  buffer->position = 0;
  buffer->playing = true;
  return true;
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

bool audioBufferSilence(AudioBuffer* buffer, uint32_t offset, uint32_t bytes) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return false;
  const uint64_t size = uint64_t{buffer->frames} * buffer->frameBytes;
  if (uint64_t{offset} + bytes > size) return false;
  std::memset(buffer->data.get() + offset, buffer->format.bitsPerSample == 8 ? 0x80 : 0, bytes);
  return true;
}

bool audioBufferRead(const AudioBuffer* buffer, uint32_t offset, void* out, uint32_t bytes) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer) || !out) return false;
  const uint64_t size = uint64_t{buffer->frames} * buffer->frameBytes;
  if (uint64_t{offset} + bytes > size) return false;
  std::memcpy(out, buffer->data.get() + offset, bytes);
  return true;
}

void audioBufferPlay(AudioBuffer* buffer, bool looping) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return;
  const bool starting = !buffer->playing;
  buffer->playing = true;
  buffer->looping = looping;
  // Play that starts on a notification's byte reaches it at once.
  if (starting) {
    const uint32_t frame = static_cast<uint32_t>(buffer->position >> 32);
    for (const auto& [at, event] : buffer->frameNotifications)
      if (at == frame) event->set();
  }
}

void audioBufferStop(AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer) || !buffer->playing) return;
  buffer->playing = false;
  NotifyStop(*buffer);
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

bool audioBufferSetVolume(AudioBuffer* buffer, int32_t volume) {
  if (volume < AudioVolumeMin || volume > AudioVolumeMax) return false;
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return false;
  buffer->volume = volume;
  UpdateGains(*buffer);
  return true;
}

int32_t audioBufferVolume(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  return Live(buffer) ? buffer->volume : 0;
}

bool audioBufferSetPan(AudioBuffer* buffer, int32_t pan) {
  if (pan < AudioPanLeft || pan > AudioPanRight) return false;
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return false;
  buffer->pan = pan;
  UpdateGains(*buffer);
  return true;
}

int32_t audioBufferPan(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  return Live(buffer) ? buffer->pan : 0;
}

bool audioBufferSetFrequency(AudioBuffer* buffer, int32_t frequency) {
  if (frequency != 0 && (frequency < AudioRateMin || frequency > AudioRateMax)) return false;
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer) || !(buffer->caps & AudioBufferFrequencyControl)) return false;
  buffer->frequency = frequency;
  UpdateStep(*buffer);
  return true;
}

int32_t audioBufferFrequency(const AudioBuffer* buffer) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return 0;
  return buffer->frequency ? buffer->frequency : buffer->format.rate;
}

bool audioBufferSetNotifications(AudioBuffer* buffer, const std::vector<AudioNotification>& notifications) {
  std::lock_guard lock(g_mixerMutex);
  if (!Live(buffer)) return false;
  const uint32_t size = buffer->frames * buffer->frameBytes;
  std::vector<std::pair<uint32_t, Event*>> frames;
  std::vector<Event*> stops;
  for (const AudioNotification& notification : notifications) {
    if (!notification.event) return false;
    if (notification.byte == AudioNotifyStop) {
      stops.push_back(notification.event);
    } else if (notification.byte < size) {
      frames.emplace_back(notification.byte / buffer->frameBytes, notification.event);
    } else {
      return false;
    }
  }
  buffer->frameNotifications = std::move(frames);
  buffer->stopNotifications = std::move(stops);
  return true;
}

void audioSetFocus(bool focused) { g_focused.store(focused, std::memory_order_relaxed); }

}  // namespace sys
