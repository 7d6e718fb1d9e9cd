// The sound mixer (see sound.h): the pools and channels its files share
// (sound_channels.h), reading and filling the ring buffers, the channel step,
// the sound thread, start-up and shut-down. Loading is in sound_load.cpp, the
// exports that play and query channels in sound_control.cpp.
#include "media/sound/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/engine_messages.h"
#include "core/engine_state.h"
#include "media/sound/sound_channels.h"
#include "media/sound/sound_file.h"
#include "sys/clock.h"
#include "sys/debug_output.h"
#include "sys/file.h"
#include "sys/message_box.h"
#include "sys/text_codec.h"
#include "sys/thread_queue.h"

namespace tev {
namespace {

// Pools by type: the handle nibble and the channel count.
constexpr uint32_t PoolNibble[SoundTypeCount] = {1, 3, 7, 2, 4, 5, 6};
constexpr size_t PoolSize[SoundTypeCount] = {2, 16, 8, 2, 16, 64, 16};
// The sound thread's pass over the pools.
constexpr int PassOrder[SoundTypeCount] = {0, 3, 2, 1, 4, 5, 6};

// The sound thread wakes at least this often for fades and commands.
constexpr uint32_t ThreadWaitMs = 10;

SoundMixer* Mixer() { return g_system ? g_system->sound.mixer.get() : nullptr; }

// The volume of a channel's type; a type outside 0..6 has the voice volume.
int32_t TypeVolumeOf(const SoundMixer& mixer, int32_t type) {
  return type >= 0 && type < SoundTypeCount ? mixer.typeVolume[type] : mixer.typeVolume[SoundPoolVoice];
}

}  // namespace

// --- Pools and channels (sound_channels.h) ---------------------------------

bool SoundPoolStreamed(int pool) { return pool == SoundPoolStream || pool == SoundPoolMusic; }

int SoundLoadPool(int32_t type) { return type >= 2 && type <= 6 ? type : SoundPoolVoice; }

int32_t SoundEffectiveVolume(const SoundMixer& mixer, const SoundChannel& channel) {
  return static_cast<int32_t>(int64_t{TypeVolumeOf(mixer, channel.type)} * channel.vol / SoundVolumeFull);
}

void SoundApplyVolume(const SoundMixer& mixer, SoundChannel& channel, int32_t effective) {
  if (channel.buffer) sys::audioBufferSetVolume(channel.buffer, SoundVolumeToAttenuation(mixer.master, effective));
}

uint32_t SoundFrameClock() { return g_system ? g_system->frameClock.load(std::memory_order_relaxed) : 0; }

SoundChannel* SoundChannelFromHandle(SoundMixer& mixer, SoundChannelHandle handle, int* poolOut) {
  if (handle == 0) return nullptr;
  const uint32_t nibble = handle >> 28;
  int pool = 0;
  for (int type = 0; type < SoundTypeCount; ++type)
    if (PoolNibble[type] == nibble) pool = type;
  const uint32_t index = handle & 0x0FFFFFFFu;
  if (index >= mixer.pools[pool].size()) return nullptr;
  if (poolOut) *poolOut = pool;
  return &mixer.pools[pool][index];
}

SoundChannelRef SoundResolveChannel(SoundChannelHandle handle) {
  SoundChannelRef ref;
  ref.mixer = Mixer();
  if (ref.mixer) ref.channel = SoundChannelFromHandle(*ref.mixer, handle, &ref.pool);
  return ref;
}

SoundChannelHandle SoundHandleOf(int pool, size_t index) {
  return (PoolNibble[pool] << 28) | static_cast<uint32_t>(index);
}

bool SoundChannelFree(const SoundChannel& channel) { return !channel.init && !channel.reserved && !channel.claimed; }

int SoundFindFreeChannel(SoundMixer& mixer, int pool) {
  for (size_t index = 0; index < mixer.pools[pool].size(); ++index) {
    if (SoundChannelFree(mixer.pools[pool][index])) return static_cast<int>(index);
  }
  return -1;
}

void SoundLogNoChannel(int pool) { TevErrorLogPrintfBasic("[%d] channel all use", static_cast<int>(PoolSize[pool])); }

uint32_t SoundBufferCaps(const SoundMixer& mixer) {
  return sys::AudioBufferFrequencyControl | (mixer.globalFocus ? sys::AudioBufferGlobalFocus : 0);
}

void SoundWaitingRequest(SoundMixer& mixer, SoundChannel& channel, int32_t command) {
  {
    sys::LockGuard guard(mixer.lock);
    mixer.status = 0;
    channel.mode = command;
  }
  for (int wait = 0; wait < SoundRequestWaitsMax; ++wait) {
    {
      sys::LockGuard guard(mixer.lock);
      if (channel.mode != command) return;
    }
    TevUpdateTime();
    sys::sleepMs(1);
  }
}

namespace {

// --- Sources ---------------------------------------------------------------

// Reads bytes at pos of the channel's WAVE or stream file; the bytes read.
uint32_t FileRead(SoundSource& source, uint32_t pos, uint8_t* out, uint32_t bytes) {
  const int64_t got = sys::fileReadAt(source.file, source.fileBase + pos, out, bytes);
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

// Moves the channel's source to a position: a decoded-byte position of Ogg
// (as samples of 4 bytes), a file position otherwise (read at sendpos).
void SourceSeek(SoundChannel& channel, uint32_t pos) {
  if (channel.source && channel.source->ogg) channel.source->ogg->SeekSample(pos / 4);
  channel.sendpos = pos;
}

uint32_t SourceRead(SoundChannel& channel, uint8_t* out, uint32_t bytes) {
  if (!channel.source || bytes == 0) return 0;
  if (channel.source->ogg) return channel.source->ogg->Read(out, bytes);
  return FileRead(*channel.source, channel.sendpos, out, bytes);
}

// Reads want bytes of the channel's sound into out from sendpos, looping music
// at its end, and zeroes what is left. Never reads past end; gives up on a
// source that reads nothing even right after the loop point.
void StreamRead(SoundChannel& channel, int pool, uint8_t* out, uint32_t want) {
  uint32_t filled = 0;
  bool readSinceLoop = true;
  while (filled < want) {
    const uint32_t available = channel.end > channel.sendpos ? channel.end - channel.sendpos : 0;
    const uint32_t request = std::min(want - filled, available);
    const uint32_t got = SourceRead(channel, out + filled, request);
    filled += got;
    channel.sendpos += got;
    if (got > 0) readSinceLoop = true;
    if (got < request) channel.sendpos = channel.end;  // a short read ends the sound
    if (channel.sendpos < channel.end) continue;
    if (pool == SoundPoolMusic && channel.loop) {
      // Nothing read since the last loop: the source gives nothing, stop here.
      if (!readSinceLoop) break;
      readSinceLoop = false;
      SourceSeek(channel, channel.loopPos);
      continue;
    }
    if (pool == SoundPoolMusic) {
      channel.single = 1;
    } else if (pool == SoundPoolStream) {
      // A stream goes on at its loop point; the rest of this half is silent.
      SourceSeek(channel, channel.loopPos);
    }
    break;
  }
  if (filled < want) std::memset(out + filled, 0, want - filled);
}

// Fills a half of a ring buffer (first: the first fill at play).
void FillHalf(SoundChannel& channel, int pool, uint32_t offset, bool firstFill) {
  if (channel.single) {
    // The half before this one holds the sound's last bytes: this half stays
    // silent while they play, and the channel is released at the next refill.
    if (channel.tailRefills++ == 0) {
      sys::audioBufferSilence(channel.buffer, offset, SoundRingHalf);
    } else {
      channel.mode = SoundCmdRelease;
    }
    return;
  }
  std::vector<uint8_t> half(SoundRingHalf);
  StreamRead(channel, pool, half.data(), SoundRingHalf);
  if (firstFill) std::memset(half.data(), 0, 128);
  sys::audioBufferWrite(channel.buffer, offset, half.data(), SoundRingHalf);
}

// Stops the buffer, zeroes a ring buffer and closes the source. A whole
// sound's buffer is left as it is: it is released next, and a copy made by
// TevSoundCopy shares its data.
void SilenceAndClose(SoundChannel& channel, int pool) {
  if (channel.buffer) {
    sys::audioBufferStop(channel.buffer);
    if (SoundPoolStreamed(pool)) sys::audioBufferSilence(channel.buffer, 0, sys::audioBufferSize(channel.buffer));
  }
  channel.source.reset();
}

// --- The channel step -------------------------------------------------------

void SetFadeVolume(SoundMixer& mixer, SoundChannel& channel, double share) {
  SoundApplyVolume(mixer, channel, static_cast<int32_t>(channel.effectiveVolume * share));
}

// The notification events of a ring channel, cleared before it plays so that
// none left from before refills a half.
void ResetRingEvents(SoundMixer& mixer, const SoundChannel& channel, int pool) {
  const int group = (pool == SoundPoolMusic ? 0 : 2) + static_cast<int>(&channel - mixer.pools[pool].data());
  for (int k = 0; k < 3; ++k) mixer.events[group * 3 + k]->reset();
}

void CarryOutPlay(SoundMixer& mixer, SoundChannel& channel, int pool) {
  sys::audioBufferStop(channel.buffer);
  if (SoundPoolStreamed(pool)) ResetRingEvents(mixer, channel, pool);
  sys::audioBufferSetPosition(channel.buffer, 0);
  channel.single = 0;
  channel.tailRefills = 0;
  if (pool == SoundPoolMusic) {
    SourceSeek(channel, channel.start);
    FillHalf(channel, pool, 0, true);
    channel.totalpos = channel.start;
    channel.prevCursor = 0;
  } else if (pool == SoundPoolStream) {
    SourceSeek(channel, channel.sendpos);
    FillHalf(channel, pool, 0, true);
  }
  channel.effectiveVolume = SoundEffectiveVolume(mixer, channel);
  if (channel.fadetype == SoundFadeNone) SoundApplyVolume(mixer, channel, channel.effectiveVolume);
  sys::audioBufferPlay(channel.buffer, channel.loop || SoundPoolStreamed(pool));
  channel.mode = SoundCmdIdle;
  channel.play = 1;
  mixer.status = SoundCmdPlay;
}

void ClearChannel(SoundChannel& channel) {
  channel.source.reset();
  channel = SoundChannel{};
}

void CarryOutRelease(SoundMixer& mixer, SoundChannel& channel, int pool) {
  SilenceAndClose(channel, pool);
  if (SoundPoolStreamed(pool)) {
    channel.play = 0;
    channel.mode = SoundCmdNone;
    channel.init = 0;
    channel.reserved = 0;
  } else {
    sys::audioBufferRelease(channel.buffer);
    ClearChannel(channel);
  }
  mixer.status = SoundCmdRelease;
}

void CarryOutStop(SoundMixer& mixer, SoundChannel& channel, int pool) {
  sys::audioBufferStop(channel.buffer);
  if (pool == SoundPoolMusic) {
    // A stopped music channel is unloaded.
    sys::audioBufferSetPosition(channel.buffer, 0);
    SilenceAndClose(channel, pool);
    channel.init = 0;
    channel.reserved = 0;
  } else if (pool == SoundPoolStream) {
    channel.sendpos = channel.loopPos;
  }
  channel.play = 0;
  channel.mode = SoundCmdIdle;
  if (mixer.status == 0) mixer.status = SoundCmdStop;
}

void ChannelStep(SoundMixer& mixer, SoundChannel& channel, int pool) {
  if (!channel.init) return;
  const uint32_t now = SoundFrameClock();
  if (pool == SoundPoolMusic && channel.play) {
    const uint32_t cursor = sys::audioBufferPosition(channel.buffer);
    const uint32_t moved = cursor >= channel.prevCursor ? cursor - channel.prevCursor
                                                        : cursor + channel.length - channel.prevCursor;
    channel.totalpos += moved;
    if (channel.totalpos >= channel.end && channel.loop) channel.totalpos -= channel.end - channel.loopPos;
    channel.prevCursor = cursor;
  }
  // A release does not wait for a fade: the caller waits until the channel is
  // unloaded (a load releases every channel), so the fade ends here at once.
  if (channel.mode == SoundCmdRelease) channel.fadetype = SoundFadeNone;
  if (channel.fadetype == SoundFadeIn) {
    const uint32_t elapsed = now - channel.fadeStart;
    if (elapsed >= channel.fadetime) {
      SoundApplyVolume(mixer, channel, channel.effectiveVolume);
      channel.fadetype = SoundFadeNone;
    } else {
      SetFadeVolume(mixer, channel, double(elapsed) / channel.fadetime);
    }
  } else if (channel.fadetype == SoundFadeOut) {
    const uint32_t elapsed = now - channel.fadeStart;
    if (elapsed >= channel.fadetime) {
      channel.fadetype = SoundFadeNone;
    } else {
      SetFadeVolume(mixer, channel, 1.0 - double(elapsed) / channel.fadetime);
    }
  }
  if (channel.fadetype != SoundFadeNone) return;

  switch (channel.mode) {
    case SoundCmdPlay: CarryOutPlay(mixer, channel, pool); break;
    case SoundCmdStop: CarryOutStop(mixer, channel, pool); break;
    case SoundCmdRelease: CarryOutRelease(mixer, channel, pool); break;
    case SoundCmdPlayFadeIn:
      if (mixer.status == SoundCmdPlay) break;
      channel.fadetype = SoundFadeIn;
      channel.fadeStart = now;
      if (channel.buffer) sys::audioBufferSetVolume(channel.buffer, sys::AudioVolumeMin);
      CarryOutPlay(mixer, channel, pool);
      channel.fadeStart = SoundFrameClock();
      break;
    case SoundCmdStopFadeOut:
      if (mixer.status == SoundCmdStopFadeOut) break;
      channel.fadetype = SoundFadeOut;
      channel.mode = SoundCmdStop;
      channel.fadeStart = now;
      mixer.status = SoundCmdStopFadeOut;
      if (channel.fadetime == 0) {
        channel.fadetype = SoundFadeNone;
        CarryOutStop(mixer, channel, pool);
      }
      break;
    case SoundCmdPause:
      sys::audioBufferStop(channel.buffer);
      channel.mode = SoundCmdIdle;
      mixer.status = SoundCmdPause;
      break;
    case SoundCmdResume:
      sys::audioBufferPlay(channel.buffer, channel.loop || SoundPoolStreamed(pool));
      channel.mode = SoundCmdIdle;
      mixer.status = SoundCmdResume;
      break;
    default: break;
  }
}

// The ring buffer of event group g: music channel 0, 1, stream channel 0, 1.
SoundChannel& RingChannel(SoundMixer& mixer, int group, int* pool) {
  *pool = group < 2 ? SoundPoolMusic : SoundPoolStream;
  return mixer.pools[*pool][group % 2];
}

// One pass of the sound thread. Under the sound lock.
void ThreadPass(SoundMixer& mixer) {
  for (int group = 0; group < 4; ++group) {
    int pool = 0;
    SoundChannel& channel = RingChannel(mixer, group, &pool);
    const bool atStart = mixer.events[group * 3]->wait(0);
    const bool atHalf = mixer.events[group * 3 + 1]->wait(0);
    const bool atStop = mixer.events[group * 3 + 2]->wait(0);
    const bool live = channel.init && channel.source;
    if (atStart && live) FillHalf(channel, pool, SoundRingHalf, false);
    if (atHalf && live) FillHalf(channel, pool, 0, false);
    // (A request waiting for the thread keeps its command.)
    if (atStop && pool == SoundPoolMusic && !channel.pause &&
        (channel.mode == SoundCmdNone || channel.mode == SoundCmdIdle))
      channel.mode = SoundCmdIdle;
  }
  for (int pool : PassOrder)
    for (SoundChannel& channel : mixer.pools[pool]) ChannelStep(mixer, channel, pool);
}

void SoundThread(SoundMixer* mixer) {
  sys::threadQueueCreate();
  const uint32_t caps = mixer->globalFocus ? sys::AudioBufferGlobalFocus : 0;
  for (int group = 0; group < 4; ++group) {
    int pool = 0;
    SoundChannel& channel = RingChannel(*mixer, group, &pool);
    channel.buffer = sys::audioBufferCreate({sys::AudioDeviceRate, 2, 16}, SoundRingBytes, caps);
    for (int k = 0; k < 3; ++k) mixer->events[group * 3 + k] = std::make_unique<sys::Event>(false);
    if (!channel.buffer ||
        !sys::audioBufferSetNotifications(channel.buffer, {{0, mixer->events[group * 3].get()},
                                                           {SoundRingHalf, mixer->events[group * 3 + 1].get()},
                                                           {sys::AudioNotifyStop, mixer->events[group * 3 + 2].get()}}))
      return;
  }
  {
    sys::LockGuard guard(mixer->lock);
    for (int type = 0; type <= SoundPoolMusic; ++type) mixer->typeVolume[type] = SoundVolumeFull;
    for (int group = 0; group < 4; ++group) {
      int pool = 0;
      SoundChannel& channel = RingChannel(*mixer, group, &pool);
      channel.length = SoundRingBytes;
      channel.type = pool;
      channel.vol = mixer->typeVolume[pool];
      channel.mode = SoundCmdIdle;
      sys::audioBufferStop(channel.buffer);
    }
  }
  mixer->ready.store(1);
  mixer->startEvent.set();
  // The lowest priority from here on: the start-up above, which the UI thread
  // waits for, is not left behind every other thread of a busy machine.
  sys::setThreadPriority(sys::ThreadPriority::Lowest);

  bool quit = false;
  while (!quit) {
    sys::waitMessage(ThreadWaitMs);
    {
      sys::LockGuard guard(mixer->lock);
      ThreadPass(*mixer);
    }
    mixer->passes.fetch_add(1);
    sys::Message message;
    while (sys::peekMessage(&message))
      if (message.message == SoundMsgQuit) quit = true;
  }

  sys::LockGuard guard(mixer->lock);
  for (int pool = 0; pool < SoundTypeCount; ++pool) {
    for (SoundChannel& channel : mixer->pools[pool]) {
      SilenceAndClose(channel, pool);
      if (channel.buffer) {
        sys::audioBufferSetNotifications(channel.buffer, {});
        sys::audioBufferRelease(channel.buffer);
      }
      ClearChannel(channel);
    }
  }
}

}  // namespace

SoundSource::~SoundSource() {
  if (file != -1) sys::fileClose(file);
}

float SoundLog10(float value) { return std::log10(value); }

int32_t SoundVolumeToAttenuation(int32_t master, int32_t effective) {
  const int64_t v = int64_t{master} * effective / SoundVolumeFull;
  if (v <= 0) return sys::AudioVolumeMin;
  if (v >= SoundVolumeFull) return sys::AudioVolumeMax;
  const auto attenuation = static_cast<int32_t>(2000.0f * SoundLog10(static_cast<float>(v) / 10000.0f));
  return std::clamp(attenuation, sys::AudioVolumeMin, sys::AudioVolumeMax);
}

SoundMixer* SoundMixerGet() { return Mixer(); }

bool SoundWaitPasses(uint32_t count, uint32_t limitMs) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return false;
  // The pass under way when this is called may have begun before: it does not count.
  const uint64_t target = mixer->passes.load() + count + 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  sys::Event never(false);
  while (mixer->passes.load() < target) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    never.wait(1);
  }
  return true;
}

bool SoundInit() {
  if (!g_system) return false;
  auto mixer = std::make_unique<SoundMixer>();
  for (int type = 0; type < SoundTypeCount; ++type) mixer->pools[type].resize(PoolSize[type]);
  mixer->master = SoundVolumeFull;
  mixer->globalFocus = (g_system->params.engineFlags & 1) != 0;
  if (!sys::audioDeviceOpen()) return false;
  mixer->deviceOpen = true;
  SoundMixer* raw = mixer.get();
  g_system->sound.mixer = std::move(mixer);
  if (!raw->thread.start([raw] { SoundThread(raw); })) {
    SoundRelease();
    return false;
  }
  // Ready, or the thread ended without getting ready.
  while (!raw->startEvent.wait(10) && !raw->thread.hasEnded()) {
  }
  if (!raw->ready.load()) {
    sys::messageBox(nullptr, sys::cp932("サウンドの初期化に失敗。"), "Sound Initialize Error",
                    sys::MbTopmost | sys::MbIconWarning);
    SoundRelease();
    return false;
  }
  sys::AudioBuffer* test = sys::audioBufferCreate({44100, 2, 16}, 176400, SoundBufferCaps(*raw));
  if (!test) sys::debugOutput("Sound Test Error\n");
  sys::audioBufferRelease(test);
  return true;
}

void SoundRelease() {
  SoundMixer* mixer = Mixer();
  if (!mixer) return;
  if (mixer->thread.started()) {
    while (!mixer->thread.hasEnded()) {
      sys::postThreadMessage(mixer->thread.id(), SoundMsgQuit, 0, 0);
      mixer->thread.wait(100);
    }
  }
  if (mixer->deviceOpen) sys::audioDeviceClose();
  g_system->sound.mixer.reset();
}

}  // namespace tev
