// The mixer's pools and channels as its three files share them: sound.cpp
// (the sound thread, start-up and shut-down), sound_load.cpp (loading,
// copying and releasing channels) and sound_control.cpp (the exports that
// play, fade and query channels). Pool numbers, channel handles, free
// channels, a channel's volume, and the requests the sound thread carries
// out. A function that reads or writes a channel runs under the sound lock
// unless it says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/sound/sound.h"

namespace tev {

// The pools the mixer treats apart: music and stream channels play through
// ring buffers; a load of an unknown type goes to the voice pool.
inline constexpr int SoundPoolStream = 0;
inline constexpr int SoundPoolVoice = 1;
inline constexpr int SoundPoolMusic = 3;
// A waiting request sleeps 1 ms at a time, at most this often.
inline constexpr int SoundRequestWaitsMax = 100000;

// Whether the pool plays through ring buffers (stream and music).
bool SoundPoolStreamed(int pool);
// The pool a load of the type uses.
int SoundLoadPool(int32_t type);
// The frame clock the fades run on.
uint32_t SoundFrameClock();

// The pool and index of a handle; an unknown nibble is pool 0. Null for an
// index outside the pool.
SoundChannel* SoundChannelFromHandle(SoundMixer& mixer, SoundChannelHandle handle, int* poolOut = nullptr);
// The mixer and the channel a handle names, for the exports that act on one
// channel: channel null when the mixer is down or the handle names none.
// Takes no lock.
struct SoundChannelRef {
  SoundMixer* mixer = nullptr;
  SoundChannel* channel = nullptr;
  int pool = 0;
};
SoundChannelRef SoundResolveChannel(SoundChannelHandle handle);
// The handle of a pool's channel.
SoundChannelHandle SoundHandleOf(int pool, size_t index);
// Neither loaded, reserved nor claimed by a load under way.
bool SoundChannelFree(const SoundChannel& channel);
// The first free channel of a pool, -1 when none is.
int SoundFindFreeChannel(SoundMixer& mixer, int pool);
// Logs that every channel of the pool is in use.
void SoundLogNoChannel(int pool);

// A channel's volume times its type's volume (0..10000).
int32_t SoundEffectiveVolume(const SoundMixer& mixer, const SoundChannel& channel);
// Sets the channel's buffer to the attenuation of the master and the
// effective volume.
void SoundApplyVolume(const SoundMixer& mixer, SoundChannel& channel, int32_t effective);
// The capabilities every buffer of the mixer is made with.
uint32_t SoundBufferCaps(const SoundMixer& mixer);

// Sets the command under the lock, then waits outside it until the sound
// thread has taken it. The frame clock moves on meanwhile, so that a fade the
// command waits for ends in time. Called without the sound lock.
void SoundWaitingRequest(SoundMixer& mixer, SoundChannel& channel, int32_t command);

}  // namespace tev
