// The sound mixer (see sound.h): start-up and the sound thread, the channel
// step, reading and filling, loading, and the exports.
#include "media/sound/sound.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/engine_messages.h"
#include "core/engine_state.h"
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
constexpr int TypeStream = 0;
constexpr int TypeVoice = 1;
constexpr int TypeMusic = 3;
// The sound thread's pass over the pools.
constexpr int PassOrder[SoundTypeCount] = {0, 3, 2, 1, 4, 5, 6};

// A waiting request sleeps 1 ms at a time, at most this often.
constexpr int RequestWaitsMax = 100000;
// The sound thread wakes at least this often for fades and commands.
constexpr uint32_t ThreadWaitMs = 10;

std::atomic<float> g_voiceSpeed{0.0f};

SoundMixer* Mixer() { return g_system ? g_system->sound.mixer.get() : nullptr; }

bool IsStreamed(int pool) { return pool == TypeStream || pool == TypeMusic; }

// The pool a load of the type uses.
int LoadPool(int32_t type) { return type >= 2 && type <= 6 ? type : TypeVoice; }

// The volume of a channel's type; a type outside 0..6 has the voice volume.
int32_t TypeVolumeOf(const SoundMixer& mixer, int32_t type) {
  return type >= 0 && type < SoundTypeCount ? mixer.typeVolume[type] : mixer.typeVolume[TypeVoice];
}

int32_t EffectiveVolume(const SoundMixer& mixer, const SoundChannel& channel) {
  return static_cast<int32_t>(int64_t{TypeVolumeOf(mixer, channel.type)} * channel.vol / SoundVolumeFull);
}

void ApplyVolume(const SoundMixer& mixer, SoundChannel& channel, int32_t effective) {
  if (channel.buffer) sys::audioBufferSetVolume(channel.buffer, SoundVolumeToAttenuation(mixer.master, effective));
}

uint32_t FrameClock() { return g_system ? g_system->frameClock.load(std::memory_order_relaxed) : 0; }

// The pool and index of a handle; an unknown nibble is pool 0. Null for an
// index outside the pool.
SoundChannel* ChannelFromHandle(SoundMixer& mixer, SoundChannelHandle handle, int* poolOut = nullptr) {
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

// The mixer and the channel a handle names, for the exports that act on one
// channel: channel null when the mixer is down or the handle names none.
struct ChannelRef {
  SoundMixer* mixer = nullptr;
  SoundChannel* channel = nullptr;
  int pool = 0;
};
ChannelRef ResolveChannel(SoundChannelHandle handle) {
  ChannelRef ref;
  ref.mixer = Mixer();
  if (ref.mixer) ref.channel = ChannelFromHandle(*ref.mixer, handle, &ref.pool);
  return ref;
}

SoundChannelHandle HandleOf(int pool, size_t index) {
  return (PoolNibble[pool] << 28) | static_cast<uint32_t>(index);
}

bool IsFree(const SoundChannel& channel) { return !channel.init && !channel.reserved && !channel.claimed; }

// The first free channel of a pool, claimed for a load. Under the sound lock.
int FindFreeChannel(SoundMixer& mixer, int pool) {
  for (size_t index = 0; index < mixer.pools[pool].size(); ++index) {
    if (IsFree(mixer.pools[pool][index])) return static_cast<int>(index);
  }
  return -1;
}

void LogNoChannel(int pool) { TevErrorLogPrintfBasic("[%d] channel all use", static_cast<int>(PoolSize[pool])); }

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
    if (pool == TypeMusic && channel.loop) {
      // Nothing read since the last loop: the source gives nothing, stop here.
      if (!readSinceLoop) break;
      readSinceLoop = false;
      SourceSeek(channel, channel.loopPos);
      continue;
    }
    if (pool == TypeMusic) {
      channel.single = 1;
    } else if (pool == TypeStream) {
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
    if (IsStreamed(pool)) sys::audioBufferSilence(channel.buffer, 0, sys::audioBufferSize(channel.buffer));
  }
  channel.source.reset();
}

// --- The channel step -------------------------------------------------------

void SetFadeVolume(SoundMixer& mixer, SoundChannel& channel, double share) {
  ApplyVolume(mixer, channel, static_cast<int32_t>(channel.effectiveVolume * share));
}

// The notification events of a ring channel, cleared before it plays so that
// none left from before refills a half.
void ResetRingEvents(SoundMixer& mixer, const SoundChannel& channel, int pool) {
  const int group = (pool == TypeMusic ? 0 : 2) + static_cast<int>(&channel - mixer.pools[pool].data());
  for (int k = 0; k < 3; ++k) mixer.events[group * 3 + k]->reset();
}

void CarryOutPlay(SoundMixer& mixer, SoundChannel& channel, int pool) {
  sys::audioBufferStop(channel.buffer);
  if (IsStreamed(pool)) ResetRingEvents(mixer, channel, pool);
  sys::audioBufferSetPosition(channel.buffer, 0);
  channel.single = 0;
  channel.tailRefills = 0;
  if (pool == TypeMusic) {
    SourceSeek(channel, channel.start);
    FillHalf(channel, pool, 0, true);
    channel.totalpos = channel.start;
    channel.prevCursor = 0;
  } else if (pool == TypeStream) {
    SourceSeek(channel, channel.sendpos);
    FillHalf(channel, pool, 0, true);
  }
  channel.effectiveVolume = EffectiveVolume(mixer, channel);
  if (channel.fadetype == SoundFadeNone) ApplyVolume(mixer, channel, channel.effectiveVolume);
  sys::audioBufferPlay(channel.buffer, channel.loop || IsStreamed(pool));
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
  if (IsStreamed(pool)) {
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
  if (pool == TypeMusic) {
    // A stopped music channel is unloaded.
    sys::audioBufferSetPosition(channel.buffer, 0);
    SilenceAndClose(channel, pool);
    channel.init = 0;
    channel.reserved = 0;
  } else if (pool == TypeStream) {
    channel.sendpos = channel.loopPos;
  }
  channel.play = 0;
  channel.mode = SoundCmdIdle;
  if (mixer.status == 0) mixer.status = SoundCmdStop;
}

void ChannelStep(SoundMixer& mixer, SoundChannel& channel, int pool) {
  if (!channel.init) return;
  const uint32_t now = FrameClock();
  if (pool == TypeMusic && channel.play) {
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
      ApplyVolume(mixer, channel, channel.effectiveVolume);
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
      channel.fadeStart = FrameClock();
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
      sys::audioBufferPlay(channel.buffer, channel.loop || IsStreamed(pool));
      channel.mode = SoundCmdIdle;
      mixer.status = SoundCmdResume;
      break;
    default: break;
  }
}

// The ring buffer of event group g: music channel 0, 1, stream channel 0, 1.
SoundChannel& RingChannel(SoundMixer& mixer, int group, int* pool) {
  *pool = group < 2 ? TypeMusic : TypeStream;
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
    if (atStop && pool == TypeMusic && !channel.pause &&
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
    for (int type = 0; type <= TypeMusic; ++type) mixer->typeVolume[type] = SoundVolumeFull;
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

// --- Requests ---------------------------------------------------------------

// Sets the command under the lock, then waits outside it until the sound
// thread has taken it. The frame clock moves on meanwhile, so that a fade the
// command waits for ends in time.
void WaitingRequest(SoundMixer& mixer, SoundChannel& channel, int32_t command) {
  {
    sys::LockGuard guard(mixer.lock);
    mixer.status = 0;
    channel.mode = command;
  }
  for (int wait = 0; wait < RequestWaitsMax; ++wait) {
    {
      sys::LockGuard guard(mixer.lock);
      if (channel.mode != command) return;
    }
    TevUpdateTime();
    sys::sleepMs(1);
  }
}

// --- Loading ----------------------------------------------------------------

bool EndsWithOgg(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ".ogg"[i]) return false;
  return true;
}

// Opens name through the file layer; the source with its handle, or null.
std::unique_ptr<SoundSource> OpenFile(const char* name, uint64_t* size) {
  TevFileInfo info{};
  const TevFileHandle handle = TevFileCreate(name, &info);
  if (handle == TEV_INVALID_FILE_HANDLE) return nullptr;
  auto source = std::make_unique<SoundSource>();
  source->file = handle;
  source->fileBase = info.offset;
  *size = info.size;
  return source;
}

SoundFileReader ReaderOf(SoundSource& source) {
  return [&source](uint64_t offset, void* out, uint32_t bytes) {
    return sys::fileReadAt(source.file, source.fileBase + offset, out, bytes) == int64_t{bytes};
  };
}

uint32_t NewSourceId(SoundMixer& mixer) {
  sys::LockGuard guard(mixer.lock);
  if (++mixer.nextSourceId == 0) ++mixer.nextSourceId;
  return mixer.nextSourceId;
}

uint32_t BufferCaps(const SoundMixer& mixer) {
  return sys::AudioBufferFrequencyControl | (mixer.globalFocus ? sys::AudioBufferGlobalFocus : 0);
}

// What a load fills into its channel; handed over under the lock.
struct LoadedSound {
  std::unique_ptr<SoundSource> source;
  sys::AudioBuffer* buffer = nullptr;
  int32_t ogg = 0;
  uint32_t start = 0, loopPos = 0, end = 0, sendpos = 0, length = 0;
  uint32_t dataBegin = 0, dataEnd = 0;
};

bool IsRingFormat(const sys::AudioFormat& format) {
  return format.rate == sys::AudioDeviceRate && format.channels == 2 && format.bitsPerSample == 16;
}

void TakeLoopParams(const SoundLoopParams* params, uint32_t base, uint32_t dataBegin, uint32_t dataEnd,
                    LoadedSound* sound) {
  if (params && params->enabled) {
    sound->start = base + params->start;
    sound->loopPos = base + params->loopPos;
    sound->end = base + params->end;
    // Positions beyond what 32 bits hold are beyond the sound too.
    if (params->start > UINT32_MAX - base) sound->start = dataEnd;
    if (params->loopPos > UINT32_MAX - base) sound->loopPos = dataEnd;
    if (params->end > UINT32_MAX - base) sound->end = dataEnd;
  } else {
    sound->start = sound->loopPos = dataBegin;
    sound->end = dataEnd;
  }
  ClampLoopPoints(dataBegin, dataEnd, 4, &sound->start, &sound->loopPos, &sound->end);
  sound->sendpos = sound->start;
}

bool LoadOgg(SoundMixer& mixer, const char* name, int pool, const SoundLoopParams* params, LoadedSound* sound) {
  uint64_t size = 0;
  std::unique_ptr<SoundSource> file = OpenFile(name, &size);
  if (!file) {
    TevErrorLogPrintfBasic("Ogg File Open Error %s", name);
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    TevErrorLogPrintfBasic("Ogg Callback Memory Aloacte Error");
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  if (size && !ReaderOf(*file)(0, bytes.data(), static_cast<uint32_t>(size))) {
    TevErrorLogPrintfBasic("Ogg File Open Error %s", name);
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  file.reset();
  auto source = std::make_unique<SoundSource>();
  source->ogg = OggDecoder::Open(std::move(bytes));
  if (!source->ogg) {
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  OggDecoder& decoder = *source->ogg;
  if (decoder.decodedBytes() > 0xFFFFFFFFull || decoder.channels() > 2) {
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  const uint32_t decoded = static_cast<uint32_t>(decoder.decodedBytes());
  sound->ogg = 1;
  sound->dataBegin = 0;
  sound->dataEnd = decoded;
  if (IsStreamed(pool)) {
    if (!IsRingFormat({decoder.rate(), decoder.channels(), 16})) {
      TevErrorLogPrintfBasic("%s : music must be 44100 Hz stereo", name);
      return false;
    }
    TakeLoopParams(pool == TypeMusic ? params : nullptr, 0, 0, decoded, sound);
    if (sound->start) decoder.SeekSample(sound->start / 4);
    sound->length = SoundRingBytes;
  } else {
    sys::AudioBuffer* buffer =
        sys::audioBufferCreate({decoder.rate(), decoder.channels(), 16}, decoded, BufferCaps(mixer));
    if (!buffer) {
      TevErrorLogPrintfBasic("Create 2nd buffer Fail");
      return false;
    }
    std::vector<uint8_t> pcm(decoded);
    const uint32_t got = decoder.Read(pcm.data(), decoded);
    std::memset(pcm.data() + got, 0, decoded - got);
    sys::audioBufferWrite(buffer, 0, pcm.data(), decoded);
    sound->buffer = buffer;
    sound->length = decoded;
    sound->end = decoded;
  }
  sound->source = std::move(source);
  return true;
}

bool LoadWave(SoundMixer& mixer, const char* name, int pool, const SoundLoopParams* params, LoadedSound* sound) {
  uint64_t size = 0;
  std::unique_ptr<SoundSource> source = OpenFile(name, &size);
  if (!source) {
    TevErrorLogPrintfBasic("Wave File Open Error %s", name);
    return false;
  }
  WaveLayout layout;
  const WaveError error = ParseWave(ReaderOf(*source), size, &layout);
  if (error != WaveError::None) {
    static const char* const Reasons[] = {"", "not a RIFF WAVE file", "no format chunk", "not 8- or 16-bit PCM",
                                          "no data chunk"};
    TevErrorLogPrintfBasic("%s : %s", name, Reasons[static_cast<int>(error)]);
    return false;
  }
  if (layout.cut) TevErrorLogPrintfBasic("%s : data cut to the file's end (%u bytes)", name, layout.dataSize);
  const uint32_t dataEnd = layout.dataOffset + layout.dataSize;
  sound->dataBegin = layout.dataOffset;
  sound->dataEnd = dataEnd;
  if (IsStreamed(pool)) {
    if (!IsRingFormat(layout.format)) {
      TevErrorLogPrintfBasic("%s : music must be 44100 Hz 16-bit stereo", name);
      return false;
    }
    TakeLoopParams(pool == TypeMusic ? params : nullptr, layout.dataOffset, layout.dataOffset, dataEnd, sound);
    sound->length = SoundRingBytes;
  } else {
    sys::AudioBuffer* buffer = sys::audioBufferCreate(layout.format, layout.dataSize, BufferCaps(mixer));
    if (!buffer) {
      TevErrorLogPrintfBasic("%s : no buffer of %u bytes", name, layout.dataSize);
      return false;
    }
    std::vector<uint8_t> pcm(layout.dataSize);
    if (!ReaderOf(*source)(layout.dataOffset, pcm.data(), layout.dataSize)) {
      sys::audioBufferRelease(buffer);
      TevErrorLogPrintfBasic("%s : read error", name);
      return false;
    }
    sys::audioBufferWrite(buffer, 0, pcm.data(), layout.dataSize);
    sound->buffer = buffer;
    sound->length = layout.dataSize;
    sound->start = sound->loopPos = layout.dataOffset;
    sound->end = dataEnd;
    sound->sendpos = sound->start;
  }
  sound->source = std::move(source);
  return true;
}

void CopyName(SoundChannel& channel, const char* name) {
  std::memset(channel.filename, 0, sizeof(channel.filename));
  std::strncpy(channel.filename, name ? name : "", sizeof(channel.filename) - 1);
}

// Hands a loaded sound to its claimed channel; the handle.
SoundChannelHandle FillChannel(SoundMixer& mixer, int pool, int index, int32_t type, const char* name,
                               LoadedSound& sound) {
  sys::LockGuard guard(mixer.lock);
  SoundChannel& channel = mixer.pools[pool][index];
  if (sound.source) sound.source->id = NewSourceId(mixer);
  channel.source = std::move(sound.source);
  if (!IsStreamed(pool)) channel.buffer = sound.buffer;
  channel.ogg = sound.ogg;
  channel.start = sound.start;
  channel.loopPos = sound.loopPos;
  channel.end = sound.end;
  channel.sendpos = sound.sendpos;
  channel.length = sound.length;
  channel.dataBegin = sound.dataBegin;
  channel.dataEnd = sound.dataEnd;
  channel.type = type;
  channel.vol = SoundVolumeFull;
  channel.mode = SoundCmdIdle;
  channel.play = 0;
  channel.loop = 0;
  channel.single = 0;
  channel.pause = 0;
  channel.fadetype = SoundFadeNone;
  channel.tailRefills = 0;
  CopyName(channel, name);
  channel.effectiveVolume = EffectiveVolume(mixer, channel);
  if (!IsStreamed(pool)) ApplyVolume(mixer, channel, channel.effectiveVolume);
  channel.init = 1;
  channel.claimed = false;
  return HandleOf(pool, index);
}

// Claims a free channel of the pool; -1 (logged) when none is free.
int Claim(SoundMixer& mixer, int pool) {
  sys::LockGuard guard(mixer.lock);
  const int index = FindFreeChannel(mixer, pool);
  if (index < 0) {
    LogNoChannel(pool);
    return -1;
  }
  mixer.pools[pool][index].claimed = true;
  return index;
}

void Unclaim(SoundMixer& mixer, int pool, int index) {
  sys::LockGuard guard(mixer.lock);
  mixer.pools[pool][index].claimed = false;
}

int32_t GetParam(const SoundMixer& mixer, const SoundChannel& channel, int32_t parameter) {
  const bool loadedAndPlaying = channel.init && channel.play;
  switch (parameter) {
    case 0: return static_cast<int32_t>(channel.start);
    case 1: return static_cast<int32_t>(channel.loopPos);
    case 2: return static_cast<int32_t>(channel.end);
    case 3: return static_cast<int32_t>(channel.sendpos);
    case 4: return static_cast<int32_t>(channel.length);
    case 5: return loadedAndPlaying ? static_cast<int32_t>(FrameClock() - channel.fadeStart) : -1;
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
    case 18: return channel.reserved || channel.init || channel.play ? 1 : 0;
    case 19: return channel.source ? static_cast<int32_t>(channel.source->id) : 0;
    case 20: return static_cast<int32_t>(channel.fadeStart);
    case 21: return channel.vol;
    case 22: return static_cast<int32_t>(channel.prevCursor);
    case 23: return static_cast<int32_t>(channel.totalpos);
    default: (void)mixer; return 0;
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
  sys::AudioBuffer* test = sys::audioBufferCreate({44100, 2, 16}, 176400, BufferCaps(*raw));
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

using namespace tev;

extern "C" {

TEVAPI SoundChannelHandle TevSoundLoad(const char* name, int32_t type, const SoundLoopParams* loop) {
  SoundMixer* mixer = Mixer();
  if (!mixer || !name || !mixer->ready.load()) return 0;
  const int pool = LoadPool(type);
  const int index = Claim(*mixer, pool);
  if (index < 0) return 0;
  LoadedSound sound;
  const bool loaded = EndsWithOgg(name) ? LoadOgg(*mixer, name, pool, loop, &sound)
                                        : LoadWave(*mixer, name, pool, loop, &sound);
  if (!loaded) {
    Unclaim(*mixer, pool, index);
    return 0;
  }
  return FillChannel(*mixer, pool, index, type, name, sound);
}

TEVAPI SoundChannelHandle TevSoundLoadVerEpeg(const char* name) {
  SoundMixer* mixer = Mixer();
  if (!mixer || !name || !mixer->ready.load()) return 0;
  const int index = Claim(*mixer, TypeStream);
  if (index < 0) return 0;
  uint64_t size = 0;
  LoadedSound sound;
  sound.source = OpenFile(name, &size);
  StreamLayout layout;
  if (!sound.source || !ParseStreamFile(ReaderOf(*sound.source), size, &layout)) {
    TevErrorLogPrintfBasic("%s : stream file open error", name);
    Unclaim(*mixer, TypeStream, index);
    return 0;
  }
  sound.start = sound.sendpos = sound.dataBegin = layout.dataOffset;
  sound.loopPos = layout.loopPos;
  sound.end = layout.end;
  sound.dataEnd = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
  sound.length = SoundRingBytes;
  return FillChannel(*mixer, TypeStream, index, TypeStream, name, sound);
}

TEVAPI SoundChannelHandle TevSoundLoadSetReserved(const char*, int32_t type) {
  SoundMixer* mixer = Mixer();
  if (!mixer || type != TypeMusic) return 0;
  sys::LockGuard guard(mixer->lock);
  const int index = FindFreeChannel(*mixer, TypeMusic);
  if (index < 0) {
    LogNoChannel(TypeMusic);
    return 0;
  }
  mixer->pools[TypeMusic][index].reserved = 1;
  return HandleOf(TypeMusic, index);
}

TEVAPI int32_t TevSoundSetReserved(int32_t type, SoundChannelHandle handle, int32_t flag) {
  SoundMixer* mixer = Mixer();
  if (!mixer || type != TypeMusic || (handle != 0x20000000u && handle != 0x20000001u)) return 0;
  sys::LockGuard guard(mixer->lock);
  mixer->pools[TypeMusic][handle & 1].reserved = flag;
  return 1;
}

TEVAPI int32_t TevSoundRelease(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (pool == TypeMusic) channel->reserved = 0;
    if (!channel->init) return 1;
    mixer->status = 0;
    channel->mode = SoundCmdRelease;
  }
  // Re-posted every 1 ms until the channel is unloaded.
  for (int wait = 0; wait < RequestWaitsMax; ++wait) {
    {
      sys::LockGuard guard(mixer->lock);
      if (!channel->init) return 1;
      channel->mode = SoundCmdRelease;
    }
    TevUpdateTime();
    sys::sleepMs(1);
  }
  return 1;
}

TEVAPI int32_t TevSoundReleaseEx(int32_t type) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return 0;
  const int pool = type >= 0 && type < SoundTypeCount ? type : TypeVoice;
  for (size_t index = 0; index < mixer->pools[pool].size(); ++index) {
    bool loaded = false;
    {
      sys::LockGuard guard(mixer->lock);
      SoundChannel& channel = mixer->pools[pool][index];
      if (pool == TypeMusic) channel.reserved = 0;
      loaded = channel.init != 0;
    }
    if (loaded) TevSoundRelease(HandleOf(pool, index));
  }
  return 1;
}

TEVAPI SoundChannelHandle TevSoundCopy(SoundChannelHandle handle, int32_t type) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return 0;
  const int pool = LoadPool(type);
  sys::LockGuard guard(mixer->lock);
  int sourcePool = 0;
  SoundChannel* source = ChannelFromHandle(*mixer, handle, &sourcePool);
  if (!source || !source->init || !source->buffer) return 0;
  // Ring buffers belong to their channels for the whole run: no copy from or into one.
  if (IsStreamed(sourcePool) || IsStreamed(pool)) return 0;
  const int index = FindFreeChannel(*mixer, pool);
  if (index < 0) {
    LogNoChannel(pool);
    return 0;
  }
  sys::AudioBuffer* duplicate = sys::audioBufferDuplicate(source->buffer);
  if (!duplicate) {
    sys::debugOutput("error : SoundCopy\n");
    return 0;
  }
  SoundChannel& copy = mixer->pools[pool][index];
  copy.buffer = duplicate;
  copy.play = 0;
  copy.reserved = 0;
  copy.loop = source->loop;
  copy.init = 1;
  copy.ogg = source->ogg;
  copy.single = 0;
  copy.pause = 0;
  copy.start = source->start;
  copy.loopPos = source->loopPos;
  copy.end = source->end;
  copy.sendpos = source->sendpos;
  copy.length = source->length;
  copy.mode = SoundCmdIdle;
  copy.type = source->type;
  copy.fadetype = SoundFadeNone;
  copy.vol = source->vol;
  copy.effectiveVolume = source->effectiveVolume;
  std::memcpy(copy.filename, source->filename, sizeof(copy.filename));
  copy.dataBegin = source->dataBegin;
  copy.dataEnd = source->dataEnd;
  return HandleOf(pool, index);
}

TEVAPI int32_t TevSoundPlay(SoundChannelHandle handle, int32_t loop) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init) return 0;
    if (!IsStreamed(pool)) {
      channel->effectiveVolume = EffectiveVolume(*mixer, *channel);
      sys::audioBufferSetVolume(channel->buffer, sys::AudioVolumeMin);
      sys::audioBufferStop(channel->buffer);
      sys::audioBufferSetPosition(channel->buffer, 0);
      sys::audioBufferPlay(channel->buffer, loop != 0);
      ApplyVolume(*mixer, *channel, channel->effectiveVolume);
      channel->loop = loop;
      channel->play = 1;
      mixer->status = 0;
      return 1;
    }
    channel->loop = loop;
    channel->fadetime = 10;
  }
  WaitingRequest(*mixer, *channel, SoundCmdPlayFadeIn);
  return 1;
}

TEVAPI int32_t TevSoundPlayFade(SoundChannelHandle handle, int32_t loop, uint32_t fade) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init) return 0;
    channel->loop = loop;
    channel->fadetime = fade;
  }
  WaitingRequest(*mixer, *channel, SoundCmdPlayFadeIn);
  return 1;
}

TEVAPI int32_t TevSoundStop(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init || !channel->play) return 0;
    channel->effectiveVolume = EffectiveVolume(*mixer, *channel);
  }
  WaitingRequest(*mixer, *channel, SoundCmdStop);
  return 1;
}

TEVAPI int32_t TevSoundStopFade(SoundChannelHandle handle, uint32_t fade) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    if (!channel->init || !channel->play) return 0;
    if (channel->fadetype == SoundFadeOut && channel->fadetime != 0) return 1;
    channel->fadetime = fade;
  }
  WaitingRequest(*mixer, *channel, SoundCmdStopFadeOut);
  return 1;
}

TEVAPI int32_t TevSoundPause(SoundChannelHandle handle, int32_t flag, uint32_t fade) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  if (!channel->play || flag == channel->pause) return 1;
  channel->pause = flag;
  if (fade) {
    channel->fadetype = flag ? SoundFadeOut : SoundFadeIn;
    channel->fadeStart = FrameClock();
    channel->fadetime = fade;
  }
  mixer->status = 0;
  channel->mode = flag ? SoundCmdPause : SoundCmdResume;
  return 1;
}

TEVAPI int32_t TevSoundPlayIs(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  if (pool == TypeMusic) return channel->play;
  return sys::audioBufferIsPlaying(channel->buffer) ? 1 : 0;
}

TEVAPI int32_t TevSoundGetState(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return -1;
  sys::LockGuard guard(mixer->lock);
  return channel->init ? channel->fadetype : -1;
}

TEVAPI int32_t TevSoundGetStatus(int32_t channel) {
  SoundMixer* mixer = Mixer();
  if (!mixer || channel < 0 || channel > 1) return 0;
  sys::LockGuard guard(mixer->lock);
  return mixer->pools[TypeMusic][channel].mode;
}

TEVAPI int32_t TevSoundGetNowChannel(void) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return -1;
  sys::LockGuard guard(mixer->lock);
  if (mixer->pools[TypeMusic][0].source) return 0;
  if (mixer->pools[TypeMusic][1].source) return 1;
  return -1;
}

TEVAPI int32_t TevSoundGetParam(int32_t channel, int32_t parameter) {
  SoundMixer* mixer = Mixer();
  if (!mixer || channel < 0 || channel > 1) return 0;
  sys::LockGuard guard(mixer->lock);
  return GetParam(*mixer, mixer->pools[TypeMusic][channel], parameter);
}

TEVAPI int32_t TevSoundGetParamByType(int32_t type, int32_t index, int32_t parameter) {
  SoundMixer* mixer = Mixer();
  if (!mixer || type < 0 || type >= SoundTypeCount) return 0;
  if (index < 0 || static_cast<size_t>(index) >= mixer->pools[type].size()) return 0;
  sys::LockGuard guard(mixer->lock);
  return GetParam(*mixer, mixer->pools[type][index], parameter);
}

TEVAPI int32_t TevSoundGetChannelCount(int32_t type) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return 0;
  const int pool = type >= 0 && type < SoundTypeCount ? type : TypeVoice;
  sys::LockGuard guard(mixer->lock);
  return static_cast<int32_t>(std::count_if(mixer->pools[pool].begin(), mixer->pools[pool].end(), IsFree));
}

TEVAPI int32_t TevSoundSetVolumeChannel(SoundChannelHandle handle, int32_t volume) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  channel->vol = volume;
  if (channel->fadetype == SoundFadeNone) ApplyVolume(*mixer, *channel, EffectiveVolume(*mixer, *channel));
  return 1;
}

TEVAPI int32_t TevSoundGetVolumeChannel(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return -1;
  sys::LockGuard guard(mixer->lock);
  return channel->init ? channel->vol : -1;
}

TEVAPI int32_t TevSoundSetVolume(int32_t volume, int32_t type) {
  SoundMixer* mixer = Mixer();
  if (!mixer || type < 0 || type >= SoundTypeCount) return 0;
  sys::LockGuard guard(mixer->lock);
  mixer->typeVolume[type] = std::clamp(volume, 0, SoundVolumeFull);
  for (SoundChannel& channel : mixer->pools[type]) {
    if (!channel.init || channel.fadetype != SoundFadeNone) continue;
    const bool idle = channel.mode < 2 || channel.mode > 7 || channel.mode == SoundCmdIdle;
    if (type == TypeMusic && !idle) continue;
    ApplyVolume(*mixer, channel, EffectiveVolume(*mixer, channel));
  }
  return 1;
}

TEVAPI int32_t TevSoundGetVolume(int32_t* volume, int32_t type) {
  SoundMixer* mixer = Mixer();
  if (!mixer || !volume || type < 0 || type >= SoundTypeCount) return -1;
  sys::LockGuard guard(mixer->lock);
  *volume = mixer->typeVolume[type];
  return *volume;
}

TEVAPI int32_t TevSoundSetPrimaryVolume(int32_t volume) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return 0;
  int32_t volumes[SoundTypeCount];
  {
    sys::LockGuard guard(mixer->lock);
    mixer->master = volume;
    std::copy(std::begin(mixer->typeVolume), std::end(mixer->typeVolume), volumes);
  }
  for (int type = 0; type < SoundTypeCount; ++type) TevSoundSetVolume(volumes[type], type);
  return 1;
}

TEVAPI int32_t TevSoundGetPrimaryVolume(void) {
  SoundMixer* mixer = Mixer();
  if (!mixer) return 0;
  sys::LockGuard guard(mixer->lock);
  return mixer->master;
}

TEVAPI int32_t TevSoundSetPanChannel(SoundChannelHandle handle, int32_t pan) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  sys::audioBufferSetPan(channel->buffer, pan);
  return 1;
}

TEVAPI int32_t TevSoundSetFraquencyChannel(SoundChannelHandle handle, int32_t frequency) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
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
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return -1;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init || !channel->buffer) return -1;
  return sys::audioBufferFrequency(channel->buffer);
}

TEVAPI int32_t TevSoundSetStartEnd(SoundChannelHandle handle, uint32_t loopPos, uint32_t end) {
  auto [mixer, channel, pool] = ResolveChannel(handle);
  if (!channel) return 0;
  sys::LockGuard guard(mixer->lock);
  if (!channel->init) return 0;
  uint32_t start = channel->start;
  ClampLoopPoints(channel->dataBegin, channel->dataEnd, 4, &start, &loopPos, &end);
  channel->loopPos = loopPos;
  channel->end = end;
  return 1;
}

TEVAPI float TevSetVoiceSpeed(float speed) {
  const float clamped = std::isnan(speed) ? 0.0f : std::clamp(speed, 0.0f, 200.0f);
  return g_voiceSpeed.exchange(clamped);
}

TEVAPI float TevGetVoiceSpeed(void) { return g_voiceSpeed.load(); }

}  // extern "C"
