// The sound file formats (see sound_file.h).
#include "media/sound/sound_file.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sys/byte_stream.h"

namespace tev {
namespace {

// Chunks walked before a WAVE file is given up: far more than any real file
// holds, and a bound on the reads a hostile one can cause.
constexpr int WaveChunksMax = 4096;

// Compares the four-character id byte by byte; neither side needs a terminator.
bool IdIs(const uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

}  // namespace

// Walks the RIFF chunks after the 12-byte header and needs a fmt chunk before the data chunk. The
// layout is reset first, but a format found before a later failure stays in out.
WaveError ParseWave(const SoundFileReader& read, uint64_t fileSize, WaveLayout* out) {
  *out = WaveLayout{};
  uint8_t head[12];
  if (fileSize < sizeof(head) || !read(0, head, sizeof(head))) return WaveError::NotWave;
  if (!IdIs(head, "RIFF") || !IdIs(head + 8, "WAVE")) return WaveError::NotWave;
  // Positions are 32-bit further on: a larger file is read as its first 4 GiB.
  fileSize = std::min<uint64_t>(fileSize, 0xFFFFFFFFu);

  bool haveFormat = false;
  uint64_t position = sizeof(head);
  // Stops after WaveChunksMax chunks, when fewer than 8 bytes remain for a header, or when a read
  // fails. The result then depends on whether a format was seen.
  for (int chunk = 0; chunk < WaveChunksMax && position + 8 <= fileSize; ++chunk) {
    uint8_t header[8];
    if (!read(position, header, sizeof(header))) break;
    const uint32_t size = sys::ByteReader(header, sizeof(header)).u32(4);
    const uint64_t body = position + 8;
    if (IdIs(header, "fmt ")) {
      uint8_t format[16];
      // The fmt body must hold the 16 bytes of PCM fields. A longer fmt chunk is accepted, and the
      // chunk walk skips its extra bytes.
      if (size < sizeof(format) || body + sizeof(format) > fileSize || !read(body, format, sizeof(format)))
        return WaveError::NoFormat;
      const sys::ByteReader fields(format, sizeof(format));
      const uint16_t tag = fields.u16(0);
      const uint16_t channels = fields.u16(2);
      const uint32_t rate = fields.u32(4);
      const uint16_t blockAlign = fields.u16(12);
      const uint16_t bits = fields.u16(14);
      // Accepts only uncompressed PCM (tag 1): mono or stereo, 8 or 16 bits, at a device rate,
      // with blockAlign equal to one frame. Stereo 16-bit, for example, needs 4.
      if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
          rate < uint32_t(sys::AudioRateMin) || rate > uint32_t(sys::AudioRateMax) ||
          blockAlign != channels * (bits / 8))
        return WaveError::NotPcm;
      out->format = {int32_t(rate), int32_t(channels), int32_t(bits)};
      haveFormat = true;
    } else if (IdIs(header, "data")) {
      if (!haveFormat) return WaveError::NoFormat;
      uint64_t dataSize = size;
      // A data chunk that claims more than the file holds is cut to what remains and flagged: with
      // the body at 44, a size of 1000 and a file of 500, 456 bytes are kept.
      if (body + dataSize > fileSize) {
        dataSize = fileSize - body;
        out->cut = true;
      }
      const uint32_t frameBytes = uint32_t(out->format.channels * (out->format.bitsPerSample / 8));
      out->dataOffset = static_cast<uint32_t>(body);
      // Trimmed to whole frames: 455 bytes at 4-byte frames become 452.
      out->dataSize = static_cast<uint32_t>(dataSize - dataSize % frameBytes);
      return WaveError::None;
    }
    // Chunks are padded to an even size.
    position = body + uint64_t{size} + (size & 1u);
  }
  return haveFormat ? WaveError::NoData : WaveError::NoFormat;
}

// The 36-byte header holds a count at 4 and loop and end positions, in units, at 24 and 28. After
// it come count 8-byte entries and 18 bytes, then a 32-bit total. That total divided by count is
// the unit, and the data begins right after that word.
bool ParseStreamFile(const SoundFileReader& read, uint64_t fileSize, StreamLayout* out) {
  *out = StreamLayout{};
  fileSize = std::min<uint64_t>(fileSize, 0xFFFFFFFFu);
  uint8_t header[36];
  if (fileSize < sizeof(header) || !read(0, header, sizeof(header))) return false;
  const sys::ByteReader fields(header, sizeof(header));
  const uint32_t count = fields.u32(4);
  const uint32_t loopUnits = fields.u32(24);
  const uint32_t endUnits = fields.u32(28);
  if (count == 0) return false;
  // With count 2, the word is at 36+16+18 = 70 and the data at 74. A total of 8000 gives a unit of
  // 4000, so a loop of 1 unit lies at 4074.
  const uint64_t sizeField = sizeof(header) + uint64_t{count} * 8 + 18;
  uint8_t word[4];
  if (sizeField + 4 > fileSize || !read(sizeField, word, sizeof(word))) return false;
  const uint32_t unit = sys::ByteReader(word, sizeof(word)).u32(0) / count;
  const uint32_t dataOffset = static_cast<uint32_t>(sizeField + 4);
  uint64_t loopPos = dataOffset + uint64_t{loopUnits} * unit;
  uint64_t end = dataOffset + uint64_t{endUnits} * unit;
  uint32_t start = dataOffset;
  uint32_t loop32 = static_cast<uint32_t>(std::min<uint64_t>(loopPos, 0xFFFFFFFFu));
  uint32_t end32 = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu));
  // Clamped to 74..fileSize at 4-byte steps. An end of 0 units equals dataOffset, which is not
  // past the data's beginning, so it becomes the whole data.
  ClampLoopPoints(dataOffset, static_cast<uint32_t>(fileSize), 4, &start, &loop32, &end32);
  out->dataOffset = dataOffset;
  out->loopPos = loop32;
  out->end = end32;
  return true;
}

// Clamps end first, then start, then loopPos, so that the last two are checked against the end
// already clamped. An end past the data, or not past its beginning, becomes the last whole frame.
// A start or loop point outside dataBegin..end-1 moves to dataBegin, and each value is aligned
// down to a frame counted from dataBegin.
void ClampLoopPoints(uint32_t dataBegin, uint32_t dataEnd, uint32_t frameBytes, uint32_t* start, uint32_t* loopPos,
                     uint32_t* end) {
  if (frameBytes == 0) frameBytes = 1;
  // A frame size of 0 acts as 1. An inverted range collapses to an empty one, in which every point
  // becomes dataBegin.
  if (dataEnd < dataBegin) dataEnd = dataBegin;
  const uint32_t whole = dataBegin + (dataEnd - dataBegin) / frameBytes * frameBytes;
  auto align = [&](uint32_t at) { return dataBegin + (at - dataBegin) / frameBytes * frameBytes; };
  if (*end > whole || *end <= dataBegin) *end = whole;
  *end = align(*end);
  if (*start < dataBegin || *start >= *end) *start = dataBegin;
  *start = align(*start);
  if (*loopPos < dataBegin || *loopPos >= *end) *loopPos = dataBegin;
  *loopPos = align(*loopPos);
}

namespace {

// The counted copy of the file that the decoder's callbacks read.
struct OggMemory {
  // The decoder's own copy of the file; position is the read cursor, which OggRead and OggSeek
  // keep within 0..size.
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

// Works like fread and copies whole items only. A size of 4 and a count of 10 with 6 bytes left
// copy 1 item and leave 2 bytes. A return of 0 tells the decoder the data has ended.
size_t OggRead(void* out, size_t size, size_t count, void* source) {
  auto* memory = static_cast<OggMemory*>(source);
  if (size == 0 || count == 0) return 0;
  const size_t left = memory->bytes.size() - memory->position;
  const size_t items = std::min(count, left / size);
  if (items == 0) return 0;  // also an empty file, whose copy has no bytes at all
  std::memcpy(out, memory->bytes.data() + memory->position, items * size);
  memory->position += items * size;
  return items;
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
  auto* memory = static_cast<OggMemory*>(source);
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(memory->position); break;
    case SEEK_END: base = static_cast<int64_t>(memory->bytes.size()); break;
    default: return -1;
  }
  const int64_t size = static_cast<int64_t>(memory->bytes.size());
  // Checked without overflow: the target must lie inside 0..size.
  if (offset < -base || offset > size - base) return -1;
  memory->position = static_cast<size_t>(base + offset);
  return 0;
}

long OggTell(void* source) { return static_cast<long>(static_cast<OggMemory*>(source)->position); }

// ov_clear calls this through the callbacks; it frees the copy.
int OggClose(void* source) {
  auto* memory = static_cast<OggMemory*>(source);
  memory->bytes.clear();
  memory->bytes.shrink_to_fit();
  memory->position = 0;
  return 0;
}

}  // namespace

struct OggDecoder::State {
  OggMemory memory;
  OggVorbis_File file{};
  // Set only once ov_open_callbacks succeeds, so that the destructor calls ov_clear only on an
  // opened file.
  bool open = false;
};

OggDecoder::OggDecoder() : state_(std::make_unique<State>()) {}

OggDecoder::~OggDecoder() {
  if (state_->open) ov_clear(&state_->file);
}

// Takes the whole file copy and reads it through the four memory callbacks. Returns null when
// libvorbisfile cannot open the data, or reports no channels or no known length. In the later
// cases open is already set, so dropping the decoder still clears the file.
std::unique_ptr<OggDecoder> OggDecoder::Open(std::vector<uint8_t> bytes) {
  std::unique_ptr<OggDecoder> decoder(new OggDecoder());
  State& state = *decoder->state_;
  state.memory.bytes = std::move(bytes);
  const ov_callbacks callbacks{OggRead, OggSeek, OggClose, OggTell};
  // The address of state.memory stays valid for the decoder's life, because State lives on the
  // heap and never moves.
  if (ov_open_callbacks(&state.memory, &state.file, nullptr, 0, callbacks) != 0) return nullptr;
  state.open = true;
  const vorbis_info* info = ov_info(&state.file, -1);
  const ogg_int64_t samples = ov_pcm_total(&state.file, -1);
  if (!info || info->channels <= 0 || samples < 0) return nullptr;
  decoder->channels_ = info->channels;
  decoder->rate_ = static_cast<int32_t>(info->rate);
  // Bytes once decoded to 16-bit samples across all channels: 44100 samples in stereo give 176400.
  decoder->decodedBytes_ = static_cast<uint64_t>(samples) * static_cast<uint64_t>(info->channels) * 2;
  return decoder;
}

uint32_t OggDecoder::Read(void* out, uint32_t bytes) {
  uint32_t done = 0;
  auto* target = static_cast<char*>(out);
  while (done < bytes) {
    int section = 0;
    // Asks for little-endian signed 16-bit output, at most 1 MiB per call. It loops because one
    // ov_read may return less than asked. Zero (end of stream) or a negative value (error) ends
    // the loop, so a short total means the end or a failure.
    const long got = ov_read(&state_->file, target + done, static_cast<int>(std::min<uint32_t>(bytes - done, 1u << 20)),
                             0, 2, 1, &section);
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

bool OggDecoder::SeekSample(uint64_t sample) {
  // Sample is a PCM frame index across all channels; ov_pcm_seek returns 0 on success.
  return ov_pcm_seek(&state_->file, static_cast<ogg_int64_t>(sample)) == 0;
}

}  // namespace tev
