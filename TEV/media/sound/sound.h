// The sound mixer: 124 channels in seven pools over the audio device's
// buffers. Whole sounds are decoded into a buffer of their own; music and
// stream channels play through four 2-second ring buffers that the sound
// thread refills half by half on the buffers' notifications. The sound
// thread also carries out the play, stop, pause, resume and release requests
// and runs the volume fades on the frame clock.
//
// Threads: every field of the mixer is guarded by the sound lock, which the
// sound thread holds for each pass and each request holds for its change
// only; a load decodes on the calling thread (game or work) outside the lock
// into a channel it has claimed under the lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "TEV.h"
#include "sys/audio_device.h"
#include "sys/event.h"
#include "sys/lock.h"
#include "sys/thread.h"

namespace tev {

inline constexpr int SoundTypeCount = 7;
inline constexpr int32_t SoundVolumeFull = 10000;
// A ring buffer: 2 seconds of 44.1 kHz 16-bit stereo, refilled by halves.
inline constexpr uint32_t SoundRingBytes = 352800;
inline constexpr uint32_t SoundRingHalf = SoundRingBytes / 2;

// The command word of a channel: a request for the sound thread.
enum SoundCommand : int32_t {
  SoundCmdNone = 0,
  SoundCmdPlay = 2,
  SoundCmdStop = 3,
  SoundCmdRelease = 4,
  SoundCmdIdle = 5,
  SoundCmdPlayFadeIn = 6,
  SoundCmdStopFadeOut = 7,
  SoundCmdPause = 9,
  SoundCmdResume = 10,
};

enum SoundFade : int32_t { SoundFadeNone = 0, SoundFadeIn = 1, SoundFadeOut = 2 };

class OggDecoder;

// What a channel plays from: an Ogg decoder over a file copy, or an open file
// (WAVE or stream) read at its positions.
struct SoundSource {
  std::unique_ptr<OggDecoder> ogg;
  int32_t file = -1;        // TevFileHandle
  uint64_t fileBase = 0;    // where the file lies inside the opened one (archives)
  uint32_t id = 0;          // nonzero, different for every source opened
  ~SoundSource();
};

struct SoundChannel {
  sys::AudioBuffer* buffer = nullptr;
  std::unique_ptr<SoundSource> source;  // hFile
  int32_t play = 0;
  int32_t reserved = 0;
  int32_t loop = 0;
  int32_t init = 0;
  int32_t ogg = 0;
  int32_t single = 0;
  int32_t pause = 0;
  uint32_t start = 0;
  uint32_t loopPos = 0;
  uint32_t end = 0;
  uint32_t sendpos = 0;
  uint32_t length = 0;
  int32_t mode = 0;
  int32_t type = 0;
  int32_t fadetype = 0;
  uint32_t fadeStart = 0;
  uint32_t fadetime = 0;
  int32_t vol = 0;
  int32_t effectiveVolume = 0;
  char filename[32] = {};
  uint32_t totalpos = 0;
  uint32_t prevCursor = 0;

  // Kept beside the channel's own fields: a load is filling the channel (it
  // is not free), the bounds of the sound's data that loop points are
  // clamped to, and the refills since a non-looping stream read its end.
  bool claimed = false;
  uint32_t dataBegin = 0;
  uint32_t dataEnd = 0;
  int32_t tailRefills = 0;
};

struct SoundMixer {
  bool deviceOpen = false;
  std::array<std::vector<SoundChannel>, SoundTypeCount> pools;
  std::atomic<int32_t> ready{0};
  sys::Lock lock;
  sys::Event startEvent{true};
  sys::Thread thread;
  // The last command the thread completed; 0 after any request.
  int32_t status = 0;
  int32_t master = SoundVolumeFull;
  int32_t typeVolume[SoundTypeCount] = {};
  // Three notification events (byte 0, the half, stop) for each ring buffer:
  // music channel 0, 1, stream channel 0, 1.
  std::array<std::unique_ptr<sys::Event>, 12> events;
  uint32_t nextSourceId = 0;
  bool globalFocus = false;
  // Passes of the sound thread's loop (for tests that wait for the thread).
  std::atomic<uint64_t> passes{0};
};

// The mixer's block of the engine state.
struct SoundMixerState {
  std::unique_ptr<SoundMixer> mixer;
};

// Start-up: the audio device, the sound lock and the sound thread; false on failure.
bool SoundInit();
// Shut-down: ends the sound thread, releases the device and the sound lock.
void SoundRelease();

// The volume law: the attenuation in hundredths of a decibel of master and
// effective volumes (0..10000), clamped to -10000..0.
int32_t SoundVolumeToAttenuation(int32_t master, int32_t effective);
// log10 in single precision.
float SoundLog10(float value);

// The mixer of the current engine state, or null.
SoundMixer* SoundMixerGet();
// Waits (real time, at most limitMs) until the sound thread has begun and
// ended count more passes; false when the time passed first.
bool SoundWaitPasses(uint32_t count, uint32_t limitMs);

}  // namespace tev
