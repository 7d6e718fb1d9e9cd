// The exports that play, stop, pause and fade loaded channels, set their
// volumes, pan, frequency and loop points, and tell a channel's state (see
// sound.h). Each takes the sound lock for its change only; a play or stop
// that the sound thread carries out waits for it outside the lock.
#include "media/sound/sound_channels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

#include "media/sound/sound_file.h"
#include "sys/audio_device.h"

namespace tev {
namespace {

// The speed TevSetVoiceSpeed keeps (0 to 200); set and read from any thread.
std::atomic<float> g_voiceSpeed{0.0f};

// A channel's parameter by number, as TevSoundGetParam tells it.
int32_t GetParam(const SoundMixer& mixer, const SoundChannel& channel, int32_t parameter) {
  // Parameters 5 and 6 mean something only for a channel that is both loaded and playing;
  // otherwise they read -1, and 6 reads -2 when the channel has no buffer. The unsigned fields are
  // cast to int32_t, so a value above 0x7FFFFFFF comes back negative.
  const bool loadedAndPlaying = channel.init && channel.play;
  switch (parameter) {
    case 0: return static_cast<int32_t>(channel.start);
    case 1: return static_cast<int32_t>(channel.loopPos);
    case 2: return static_cast<int32_t>(channel.end);
    case 3: return static_cast<int32_t>(channel.sendpos);
    case 4: return static_cast<int32_t>(channel.length);
    // Frames passed since the fade began, on the same frame clock the fades use. The subtraction
    // is unsigned, so it still holds across a wrap: a clock of 105 and a fadeStart of 100 give 5.
    case 5: return loadedAndPlaying ? static_cast<int32_t>(SoundFrameClock() - channel.fadeStart) : -1;
    case 6:
      if (!loadedAndPlaying) return -1;
      return channel.buffer ? static_cast<int32_t>(sys::audioBufferPosition(channel.buffer)) : -2;
    case 7: return channel.init;
    case 8: return channel.play;
    case 9: return channel.loop;
    case 10: return channel.ogg;
    case 11: return channel.single;
    case 12: return channel.pause;
    case 13: return channel.mode;
    case 14: return channel.type;
    case 15: return channel.fadetype;
    case 16: return static_cast<int32_t>(channel.fadetime);
    case 17: return channel.reserved;
    // Whether the channel is in any use: reserved, loaded or playing. Unlike SoundChannelFree, a
    // claim by a load under way is not counted.
    case 18: return channel.reserved || channel.init || channel.play ? 1 : 0;
    case 19: return channel.source ? static_cast<int32_t>(channel.source->id) : 0;
    case 20: return static_cast<int32_t>(channel.fadeStart);
    case 21: return channel.vol;
    case 22: return static_cast<int32_t>(channel.prevCursor);
    case 23: return static_cast<int32_t>(channel.totalpos);
    // An unknown parameter number reads 0, which cannot be told apart from a field that holds 0.
    default: (void)mixer; return 0;
  }
}

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

// Returns 0 when the handle names no channel or the channel is not loaded, and 1 otherwise. A
// whole sound is restarted right here under the lock. A music or stream channel is handed to the
// sound thread as a fade-in.
TEVAPI int32_t TevSoundPlay(SoundChannelHandle handle, int32_t loop) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init) return 0;
    if (!SoundPoolStreamed(pool)) {
      channel->effectiveVolume = SoundEffectiveVolume(*mixer, *channel);
      // The buffer is muted before the stop, rewind and play, and its volume is set only after
      // play. The restart therefore begins at the minimum rather than at the level the buffer held
      // before.
      sys::audioBufferSetVolume(channel->buffer, sys::AudioVolumeMin);
      sys::audioBufferStop(channel->buffer);
      sys::audioBufferSetPosition(channel->buffer, 0);
      sys::audioBufferPlay(channel->buffer, loop != 0);
      SoundApplyVolume(*mixer, *channel, channel->effectiveVolume);
      channel->loop = loop;
      channel->play = 1;
      // Cleared as for any request, although here no command reaches the sound thread.
      mixer->status = 0;
      return 1;
    }
    channel->loop = loop;
    // A plain play of a streamed channel is never instant: it becomes a fade-in of 10 frame-clock
    // units.
    channel->fadetime = 10;
  }
  // Runs after the guard's scope has closed. SoundWaitingRequest must be called without the sound
  // lock, and it waits for the sound thread, which holds that lock for each pass.
  SoundWaitingRequest(*mixer, *channel, SoundCmdPlayFadeIn);
  return 1;
}

// Unlike TevSoundPlay, every pool goes through the sound thread, whole sounds included, with the
// caller's fade length; a fade of 0 is passed on unchanged.
TEVAPI int32_t TevSoundPlayFade(SoundChannelHandle handle, int32_t loop, uint32_t fade) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init) return 0;
    channel->loop = loop;
    channel->fadetime = fade;
  }
  SoundWaitingRequest(*mixer, *channel, SoundCmdPlayFadeIn);
  return 1;
}

TEVAPI int32_t TevSoundStop(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    // Stopping a channel that is not loaded, or not playing, returns 0 and sends no request.
    if (!channel->init || !channel->play) return 0;
    channel->effectiveVolume = SoundEffectiveVolume(*mixer, *channel);
  }
  SoundWaitingRequest(*mixer, *channel, SoundCmdStop);
  return 1;
}

TEVAPI int32_t TevSoundStopFade(SoundChannelHandle handle, uint32_t fade) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init || !channel->play) return 0;
    // A fade-out already running with a nonzero length is left alone and counts as success, so a
    // repeated call does not restart it with a new length.
    if (channel->fadetype == SoundFadeOut && channel->fadetime != 0) return 1;
    channel->fadetime = fade;
  }
  SoundWaitingRequest(*mixer, *channel, SoundCmdStopFadeOut);
  return 1;
}

// Unlike play and stop, pause does not wait. It writes the command into mode under the lock and
// returns, and the sound thread acts on it later. A channel that is not playing, or is already in
// the asked state, gets 1 and no change.
TEVAPI int32_t TevSoundPause(SoundChannelHandle handle, int32_t flag, uint32_t fade) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  if (!channel->play || flag == channel->pause) return 1;
  channel->pause = flag;
  // With a nonzero fade, a pause fades out and a resume fades in, both from the current frame
  // clock. With fade 0 the fade fields stay as they were.
  if (fade) {
    channel->fadetype = flag ? SoundFadeOut : SoundFadeIn;
    channel->fadeStart = SoundFrameClock();
    channel->fadetime = fade;
  }
  mixer->status = 0;
  channel->mode = flag ? SoundCmdPause : SoundCmdResume;
  return 1;
}

TEVAPI int32_t TevSoundPlayIs(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  // Music channels report the mixer's play flag; every other pool asks the device buffer whether
  // it is still playing.
  if (pool == SoundPoolMusic) return channel->play;
  return sys::audioBufferIsPlaying(channel->buffer) ? 1 : 0;
}

TEVAPI int32_t TevSoundGetState(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return -1;
  sys::LockGuard guard(mixer->lock);
  // The fade kind of a loaded channel: 0 none, 1 in, 2 out. -1 when the channel is not loaded.
  return channel->init ? channel->fadetype : -1;
}

TEVAPI int32_t TevSoundGetStatus(int32_t channel) {
  SoundMixer* mixer = SoundMixerGet();
  // Addresses only music channels 0 and 1 by number; any other number reads 0.
  if (!mixer || channel < 0 || channel > 1) return 0;
  sys::LockGuard guard(mixer->lock);
  return mixer->pools[SoundPoolMusic][channel].mode;
}

TEVAPI int32_t TevSoundGetNowChannel(void) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return -1;
  sys::LockGuard guard(mixer->lock);
  // Channel 0 wins when both music channels hold a source.
  if (mixer->pools[SoundPoolMusic][0].source) return 0;
  if (mixer->pools[SoundPoolMusic][1].source) return 1;
  return -1;
}

TEVAPI int32_t TevSoundGetParam(int32_t channel, int32_t parameter) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer || channel < 0 || channel > 1) return 0;
  sys::LockGuard guard(mixer->lock);
  return GetParam(*mixer, mixer->pools[SoundPoolMusic][channel], parameter);
}

TEVAPI int32_t TevSoundGetParamByType(int32_t type, int32_t index, int32_t parameter) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer || type < 0 || type >= SoundTypeCount) return 0;
  // The type is used directly as the pool index.
  if (index < 0 || static_cast<size_t>(index) >= mixer->pools[type].size()) return 0;
  sys::LockGuard guard(mixer->lock);
  return GetParam(*mixer, mixer->pools[type][index], parameter);
}

TEVAPI int32_t TevSoundGetChannelCount(int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return 0;
  // An out-of-range type counts the voice pool. What is counted is free channels, not all
  // channels.
  const int pool = type >= 0 && type < SoundTypeCount ? type : SoundPoolVoice;
  sys::LockGuard guard(mixer->lock);
  return static_cast<int32_t>(std::count_if(mixer->pools[pool].begin(), mixer->pools[pool].end(), SoundChannelFree));
}

TEVAPI int32_t TevSoundSetVolumeChannel(SoundChannelHandle handle, int32_t volume) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  // The volume is stored as given. While a fade runs only the field changes; the buffer's volume
  // is left to the fade.
  channel->vol = volume;
  if (channel->fadetype == SoundFadeNone) SoundApplyVolume(*mixer, *channel, SoundEffectiveVolume(*mixer, *channel));
  return 1;
}

TEVAPI int32_t TevSoundGetVolumeChannel(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return -1;
  sys::LockGuard guard(mixer->lock);
  return channel->init ? channel->vol : -1;
}

TEVAPI int32_t TevSoundSetVolume(int32_t volume, int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer || type < 0 || type >= SoundTypeCount) return 0;
  sys::LockGuard guard(mixer->lock);
  // Held to 0..10000.
  mixer->typeVolume[type] = std::clamp(volume, 0, SoundVolumeFull);
  for (SoundChannel& channel : mixer->pools[type]) {
    if (!channel.init || channel.fadetype != SoundFadeNone) continue;
    // Modes 2, 3, 4, 6 and 7 are play, stop, release, fade-in and fade-out. A music channel in one
    // of these modes keeps its buffer volume. Modes 0 and 5, and pause and resume (9 and 10),
    // count as idle and are reapplied.
    const bool idle = channel.mode < 2 || channel.mode > 7 || channel.mode == SoundCmdIdle;
    if (type == SoundPoolMusic && !idle) continue;
    SoundApplyVolume(*mixer, channel, SoundEffectiveVolume(*mixer, channel));
  }
  return 1;
}

TEVAPI int32_t TevSoundGetVolume(int32_t* volume, int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer || !volume || type < 0 || type >= SoundTypeCount) return -1;
  sys::LockGuard guard(mixer->lock);
  *volume = mixer->typeVolume[type];
  // The volume is both written through the pointer and returned; -1 means failure.
  return *volume;
}

TEVAPI int32_t TevSoundSetPrimaryVolume(int32_t volume) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return 0;
  int32_t volumes[SoundTypeCount];
  {
    sys::LockGuard guard(mixer->lock);
    mixer->master = volume;
    // The type volumes are copied under the lock, and the lock is released before the loop below,
    // because TevSoundSetVolume takes the sound lock itself.
    std::copy(std::begin(mixer->typeVolume), std::end(mixer->typeVolume), volumes);
  }
  // Reapplying each type's own volume pushes the new master into every eligible buffer.
  for (int type = 0; type < SoundTypeCount; ++type) TevSoundSetVolume(volumes[type], type);
  return 1;
}

TEVAPI int32_t TevSoundGetPrimaryVolume(void) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return 0;
  sys::LockGuard guard(mixer->lock);
  return mixer->master;
}

TEVAPI int32_t TevSoundSetPanChannel(SoundChannelHandle handle, int32_t pan) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  // The pan goes to the device as given, with no range check here.
  sys::audioBufferSetPan(channel->buffer, pan);
  return 1;
}

TEVAPI int32_t TevSoundSetFraquencyChannel(SoundChannelHandle handle, int32_t frequency) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  // Ring buffers have no frequency control: refused there.
  sys::audioBufferSetFrequency(channel->buffer, frequency);
  return 1;
}

TEVAPI int32_t TevSoundSetFreq(SoundChannelHandle handle, int32_t frequency) {
  return TevSoundSetFraquencyChannel(handle, frequency);
}

TEVAPI int32_t TevSoundGetFreq(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return -1;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init || !channel->buffer) return -1;
  return sys::audioBufferFrequency(channel->buffer);
}

TEVAPI int32_t TevSoundSetStartEnd(SoundChannelHandle handle, uint32_t loopPos, uint32_t end) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  // Only loopPos and end come from the caller. Start is clamped only as a local copy, so the
  // channel's start never changes. With data at 44..1044 in 4-byte frames, an end of 2000 becomes
  // 1044 and a loopPos of 50 becomes 48.
  uint32_t start = channel->start;
  ClampLoopPoints(channel->dataBegin, channel->dataEnd, 4, &start, &loopPos, &end);
  channel->loopPos = loopPos;
  channel->end = end;
  return 1;
}

TEVAPI float TevSetVoiceSpeed(float speed) {
  // NaN becomes 0, and any other value is held to 0..200. The exchange returns the speed that was
  // set before, atomically.
  const float clamped = std::isnan(speed) ? 0.0f : std::clamp(speed, 0.0f, 200.0f);
  return g_voiceSpeed.exchange(clamped);
}

TEVAPI float TevGetVoiceSpeed(void) { return g_voiceSpeed.load(); }

}  // extern "C"
