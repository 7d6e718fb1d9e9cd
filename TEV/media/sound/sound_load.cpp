// Loading sounds into the mixer's channels (see sound.h): Ogg Vorbis decoded
// whole into a buffer or, for music and stream channels, decoded as the ring
// buffers need it; WAVE files read whole or streamed from the file; stream
// files. A load decodes on the calling thread (game or work) outside the
// sound lock into a channel it has claimed under the lock, and hands it over
// under the lock. Copying a loaded channel and releasing channels are here
// too.
#include "media/sound/sound_channels.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/engine_state.h"
#include "media/sound/sound_file.h"
#include "sys/clock.h"
#include "sys/debug_output.h"
#include "sys/file.h"

namespace tev {
namespace {

// Compares the last four characters with ".ogg", ignoring case: "BGM.OGG" matches, while "a.ogg "
// and names shorter than four characters do not.
bool EndsWithOgg(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != ".ogg"[i]) return false;
  return true;
}

// Opens name through the file layer; the source with its handle, or null.
std::unique_ptr<SoundSource> OpenFile(const char* name, uint64_t* size) {
  // TevFileCreate fills info; its offset becomes fileBase, which ReaderOf adds to every read, so
  // parsers see offsets counted from info.offset.
  TevFileInfo info{};
  const TevFileHandle handle = TevFileCreate(name, &info);
  if (handle == TEV_INVALID_FILE_HANDLE) return nullptr;
  auto source = std::make_unique<SoundSource>();
  source->file = handle;
  source->fileBase = info.offset;
  *size = info.size;
  return source;
}

// The reader holds source by reference, so it must not be used after that source is destroyed. A
// read succeeds only when exactly the requested count comes back.
SoundFileReader ReaderOf(SoundSource& source) {
  return [&source](uint64_t offset, void* out, uint32_t bytes) {
    return sys::fileReadAt(source.file, source.fileBase + offset, out, bytes) == int64_t{bytes};
  };
}

uint32_t NewSourceId(SoundMixer& mixer) {
  sys::LockGuard guard(mixer.lock);
  // Skips 0 on wraparound, so a source id is never 0. From UINT32_MAX the first increment gives 0
  // and the second gives 1.
  if (++mixer.nextSourceId == 0) ++mixer.nextSourceId;
  return mixer.nextSourceId;
}

// What a load fills into its channel; handed over under the lock.
struct LoadedSound {
  // Filled outside the lock by a loader and copied field by field into the claimed channel by
  // FillChannel. The source moves into the channel, and the buffer is kept only for non-streamed
  // pools.
  std::unique_ptr<SoundSource> source;
  sys::AudioBuffer* buffer = nullptr;
  int32_t ogg = 0;
  uint32_t start = 0, loopPos = 0, end = 0, sendpos = 0, length = 0;
  uint32_t dataBegin = 0, dataEnd = 0;
};

bool IsRingFormat(const sys::AudioFormat& format) {
  // Streamed pools accept only the device rate, two channels and 16 bits, which is 4 bytes per
  // frame.
  return format.rate == sys::AudioDeviceRate && format.channels == 2 && format.bitsPerSample == 16;
}

void TakeLoopParams(const SoundLoopParams* params, uint32_t base, uint32_t dataBegin, uint32_t dataEnd,
                    LoadedSound* sound) {
  // With enabled params, each position is an offset from base. Otherwise the sound plays and loops
  // over the whole data.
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
  // Frames here are 4 bytes, so the clamped positions fall on stereo 16-bit frame boundaries.
  // sendpos begins at the clamped start.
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
    // The whole file is copied into memory for the decoder. A failed allocation is logged and the
    // load fails.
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
  // Closes the file once its bytes are copied; from here the decoder owns the only copy.
  file.reset();
  auto source = std::make_unique<SoundSource>();
  source->ogg = OggDecoder::Open(std::move(bytes));
  if (!source->ogg) {
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  OggDecoder& decoder = *source->ogg;
  // Channel positions are 32-bit, so a decoded size above 0xFFFFFFFF is refused. More than two
  // channels is refused as well.
  if (decoder.decodedBytes() > 0xFFFFFFFFull || decoder.channels() > 2) {
    TevErrorLogPrintfBasic("TevSoundOggCreate Fail");
    return false;
  }
  const uint32_t decoded = static_cast<uint32_t>(decoder.decodedBytes());
  sound->ogg = 1;
  sound->dataBegin = 0;
  sound->dataEnd = decoded;
  if (SoundPoolStreamed(pool)) {
    if (!IsRingFormat({decoder.rate(), decoder.channels(), 16})) {
      TevErrorLogPrintfBasic("%s : music must be 44100 Hz stereo", name);
      return false;
    }
    // Only the music pool honours loop params. Other streamed pools play the whole decoded stream.
    TakeLoopParams(pool == SoundPoolMusic ? params : nullptr, 0, 0, decoded, sound);
    // Positions are in bytes of 4-byte frames, so the seek target is a sample index: start 4000
    // gives sample 1000.
    if (sound->start) decoder.SeekSample(sound->start / 4);
    sound->length = SoundRingBytes;
  } else {
    sys::AudioBuffer* buffer =
        sys::audioBufferCreate({decoder.rate(), decoder.channels(), 16}, decoded, SoundBufferCaps(mixer));
    if (!buffer) {
      TevErrorLogPrintfBasic("Create 2nd buffer Fail");
      return false;
    }
    std::vector<uint8_t> pcm(decoded);
    const uint32_t got = decoder.Read(pcm.data(), decoded);
    // Read can stop short at the stream's end or on a decoding error. The rest is zeroed so the
    // buffer holds silence: decoded 1000 and got 900 leaves 100 zero bytes.
    std::memset(pcm.data() + got, 0, decoded - got);
    sys::audioBufferWrite(buffer, 0, pcm.data(), decoded);
    sound->buffer = buffer;
    sound->length = decoded;
    // start and loopPos keep their zero defaults, and end spans the whole buffer.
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
    // Indexed by the WaveError value, so this order must match the enum: None, NotWave, NoFormat,
    // NotPcm, NoData.
    static const char* const Reasons[] = {"", "not a RIFF WAVE file", "no format chunk", "not 8- or 16-bit PCM",
                                          "no data chunk"};
    TevErrorLogPrintfBasic("%s : %s", name, Reasons[static_cast<int>(error)]);
    return false;
  }
  if (layout.cut) TevErrorLogPrintfBasic("%s : data cut to the file's end (%u bytes)", name, layout.dataSize);
  // Positions for WAVE sounds are file positions, so the data spans dataOffset up to dataOffset +
  // dataSize.
  const uint32_t dataEnd = layout.dataOffset + layout.dataSize;
  sound->dataBegin = layout.dataOffset;
  sound->dataEnd = dataEnd;
  if (SoundPoolStreamed(pool)) {
    if (!IsRingFormat(layout.format)) {
      TevErrorLogPrintfBasic("%s : music must be 44100 Hz 16-bit stereo", name);
      return false;
    }
    // base is the data's offset, so music loop params count bytes from the start of the sample
    // data.
    TakeLoopParams(pool == SoundPoolMusic ? params : nullptr, layout.dataOffset, layout.dataOffset, dataEnd, sound);
    sound->length = SoundRingBytes;
  } else {
    sys::AudioBuffer* buffer = sys::audioBufferCreate(layout.format, layout.dataSize, SoundBufferCaps(mixer));
    if (!buffer) {
      TevErrorLogPrintfBasic("%s : no buffer of %u bytes", name, layout.dataSize);
      return false;
    }
    std::vector<uint8_t> pcm(layout.dataSize);
    if (!ReaderOf(*source)(layout.dataOffset, pcm.data(), layout.dataSize)) {
      // Releases the buffer on a failed read so that a failed load leaves nothing allocated.
      sys::audioBufferRelease(buffer);
      TevErrorLogPrintfBasic("%s : read error", name);
      return false;
    }
    sys::audioBufferWrite(buffer, 0, pcm.data(), layout.dataSize);
    sound->buffer = buffer;
    sound->length = layout.dataSize;
    // Buffered WAVE sounds ignore loop params and cover the whole data range.
    sound->start = sound->loopPos = layout.dataOffset;
    sound->end = dataEnd;
    sound->sendpos = sound->start;
  }
  // The open file stays with the channel for streamed and buffered WAVE sounds alike.
  sound->source = std::move(source);
  return true;
}

void CopyName(SoundChannel& channel, const char* name) {
  std::memset(channel.filename, 0, sizeof(channel.filename));
  // Zeroing first and copying at most size - 1 characters always leaves a terminator. Longer names
  // are cut, and a null name leaves the field all zeros.
  std::strncpy(channel.filename, name ? name : "", sizeof(channel.filename) - 1);
}

// Hands a loaded sound to its claimed channel; the handle.
SoundChannelHandle FillChannel(SoundMixer& mixer, int pool, int index, int32_t type, const char* name,
                               LoadedSound& sound) {
  sys::LockGuard guard(mixer.lock);
  SoundChannel& channel = mixer.pools[pool][index];
  // Each handover gets a fresh nonzero id, so two loads into the same channel carry different ids.
  if (sound.source) sound.source->id = NewSourceId(mixer);
  channel.source = std::move(sound.source);
  // Streamed channels keep the ring buffer they already have, since loaders for streamed pools
  // create none.
  if (!SoundPoolStreamed(pool)) channel.buffer = sound.buffer;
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
  channel.effectiveVolume = SoundEffectiveVolume(mixer, channel);
  // Only buffered channels take the volume here.
  if (!SoundPoolStreamed(pool)) SoundApplyVolume(mixer, channel, channel.effectiveVolume);
  // init is set and the claim dropped in the same locked section, so other threads never see a
  // half-filled channel.
  channel.init = 1;
  channel.claimed = false;
  return SoundHandleOf(pool, index);
}

// Claims a free channel of the pool; -1 (logged) when none is free.
int Claim(SoundMixer& mixer, int pool) {
  sys::LockGuard guard(mixer.lock);
  const int index = SoundFindFreeChannel(mixer, pool);
  if (index < 0) {
    SoundLogNoChannel(pool);
    return -1;
  }
  // The claim is set under the lock so the decoding can run outside it. Unclaim on failure or
  // FillChannel on success clears it.
  mixer.pools[pool][index].claimed = true;
  return index;
}

void Unclaim(SoundMixer& mixer, int pool, int index) {
  sys::LockGuard guard(mixer.lock);
  mixer.pools[pool][index].claimed = false;
}

}  // namespace
}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI SoundChannelHandle TevSoundLoad(const char* name, int32_t type, const SoundLoopParams* loop) {
  SoundMixer* mixer = SoundMixerGet();
  // Returns handle 0 for every failure: no mixer, no name, a mixer not ready, no free channel, or
  // a failed load.
  if (!mixer || !name || !mixer->ready.load()) return 0;
  const int pool = SoundLoadPool(type);
  // The channel is claimed before the slow decoding, so a full pool fails without touching the
  // file.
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
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer || !name || !mixer->ready.load()) return 0;
  const int index = Claim(*mixer, SoundPoolStream);
  if (index < 0) return 0;
  uint64_t size = 0;
  LoadedSound sound;
  sound.source = OpenFile(name, &size);
  StreamLayout layout;
  if (!sound.source || !ParseStreamFile(ReaderOf(*sound.source), size, &layout)) {
    TevErrorLogPrintfBasic("%s : stream file open error", name);
    Unclaim(*mixer, SoundPoolStream, index);
    return 0;
  }
  sound.start = sound.sendpos = sound.dataBegin = layout.dataOffset;
  sound.loopPos = layout.loopPos;
  sound.end = layout.end;
  // Stream-file positions are 32-bit, so the data's end is the file size capped there:
  // 5,000,000,000 bytes gives 0xFFFFFFFF.
  sound.dataEnd = static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
  sound.length = SoundRingBytes;
  // The channel's type is the stream pool itself rather than a caller's type.
  return FillChannel(*mixer, SoundPoolStream, index, SoundPoolStream, name, sound);
}

// The name is not used. The channel is only marked reserved, not claimed or loaded.
TEVAPI SoundChannelHandle TevSoundLoadSetReserved(const char*, int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer || type != SoundPoolMusic) return 0;
  sys::LockGuard guard(mixer->lock);
  const int index = SoundFindFreeChannel(*mixer, SoundPoolMusic);
  if (index < 0) {
    SoundLogNoChannel(SoundPoolMusic);
    return 0;
  }
  mixer->pools[SoundPoolMusic][index].reserved = 1;
  return SoundHandleOf(SoundPoolMusic, index);
}

TEVAPI int32_t TevSoundSetReserved(int32_t type, SoundChannelHandle handle, int32_t flag) {
  SoundMixer* mixer = SoundMixerGet();
  // Accepts only these two handle values and takes the channel index from the low bit: 0x20000001
  // selects music channel 1.
  if (!mixer || type != SoundPoolMusic || (handle != 0x20000000u && handle != 0x20000001u)) return 0;
  sys::LockGuard guard(mixer->lock);
  mixer->pools[SoundPoolMusic][handle & 1].reserved = flag;
  return 1;
}

TEVAPI int32_t TevSoundRelease(SoundChannelHandle handle) {
  auto [mixer, channel, pool] = SoundResolveChannel(handle);
  if (!channel) return 0;
  {
    sys::LockGuard guard(mixer->lock);
    // A music channel loses its reservation even when nothing is loaded in it.
    if (pool == SoundPoolMusic) channel->reserved = 0;
    if (!channel->init) return 1;
    mixer->status = 0;
    channel->mode = SoundCmdRelease;
  }
  // Re-posted every 1 ms until the channel is unloaded.
  for (int wait = 0; wait < SoundRequestWaitsMax; ++wait) {
    {
      sys::LockGuard guard(mixer->lock);
      if (!channel->init) return 1;
      channel->mode = SoundCmdRelease;
    }
    TevUpdateTime();
    sys::sleepMs(1);
  }
  // Returns 1 even when the waits run out and the channel is still loaded.
  return 1;
}

TEVAPI int32_t TevSoundReleaseEx(int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return 0;
  // A type outside 0..SoundTypeCount-1 falls back to the voice pool.
  const int pool = type >= 0 && type < SoundTypeCount ? type : SoundPoolVoice;
  for (size_t index = 0; index < mixer->pools[pool].size(); ++index) {
    bool loaded = false;
    {
      sys::LockGuard guard(mixer->lock);
      SoundChannel& channel = mixer->pools[pool][index];
      if (pool == SoundPoolMusic) channel.reserved = 0;
      loaded = channel.init != 0;
    }
    // The lock is dropped first, because TevSoundRelease takes it itself and sleeps while it
    // waits.
    if (loaded) TevSoundRelease(SoundHandleOf(pool, index));
  }
  return 1;
}

TEVAPI SoundChannelHandle TevSoundCopy(SoundChannelHandle handle, int32_t type) {
  SoundMixer* mixer = SoundMixerGet();
  if (!mixer) return 0;
  const int pool = SoundLoadPool(type);
  sys::LockGuard guard(mixer->lock);
  int sourcePool = 0;
  SoundChannel* source = SoundChannelFromHandle(*mixer, handle, &sourcePool);
  // Only a loaded channel with its own buffer can be copied. The whole copy runs under the lock,
  // so the source cannot be released midway.
  if (!source || !source->init || !source->buffer) return 0;
  // Ring buffers belong to their channels for the whole run: no copy from or into one.
  if (SoundPoolStreamed(sourcePool) || SoundPoolStreamed(pool)) return 0;
  const int index = SoundFindFreeChannel(*mixer, pool);
  if (index < 0) {
    SoundLogNoChannel(pool);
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
  // The copy lands in the pool chosen by type but keeps the source's type field, positions, loop
  // setting and volume. Only the buffer is duplicated.
  copy.type = source->type;
  copy.fadetype = SoundFadeNone;
  copy.vol = source->vol;
  copy.effectiveVolume = source->effectiveVolume;
  std::memcpy(copy.filename, source->filename, sizeof(copy.filename));
  copy.dataBegin = source->dataBegin;
  copy.dataEnd = source->dataEnd;
  return SoundHandleOf(pool, index);
}

}  // extern "C"
