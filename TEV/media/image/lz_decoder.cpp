// The LZ stream of GE and delta images: flag bytes whose bits, least
// significant first, announce eight items each; 0 a literal run (count byte,
// then that many bytes), 1 a back reference (a 16-bit word: distance in its
// upper 12 bits; bit 3 set: length (v & 7) + 4; clear: a third byte b follows
// and the length is (((v & 7) << 8) | b) + 4).
//
// Back references copy as if byte by byte, so a distance smaller than the
// length repeats the last bytes. (The 4-byte unit copy of the long form gives
// the same bytes for every distance of 4 or more; for shorter distances it
// would read bytes not yet written, so those are copied byte by byte too.)
// Pure function of its buffers; any thread.
#include "media/image/lz_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/error_report.h"

namespace tev {

bool GeLzDecompress(std::span<uint8_t> destination, std::span<const uint8_t> source) {
  uint8_t* out = destination.data();
  const size_t outSize = destination.size();
  const uint8_t* in = source.data();
  const size_t inSize = source.size();
  size_t written = 0;
  size_t read = 0;
  unsigned flags = 0;
  int itemsLeft = 0;

  // The test for the end is made before each item, so flag bits left over
  // when the unpacked size is reached are ignored.
  while (written < outSize) {
    if (itemsLeft == 0) {
      if (read >= inSize) break;
      flags = in[read++];
      itemsLeft = 8;
    }
    const bool reference = flags & 1;
    flags >>= 1;
    --itemsLeft;

    if (!reference) {
      if (read >= inSize) break;
      size_t count = in[read++];
      if (inSize - read < count) break;
      size_t kept = std::min(count, outSize - written);
      std::memcpy(out + written, in + read, kept);
      written += kept;
      read += count;
      continue;
    }

    if (inSize - read < 2) break;
    unsigned word = in[read] | (in[read + 1] << 8);
    read += 2;
    size_t distance = word >> 4;
    size_t length;
    if (word & 8) {
      length = (word & 7) + 4;
    } else {
      if (read >= inSize) break;
      length = ((static_cast<size_t>(word & 7) << 8) | in[read++]) + 4;
    }
    if (distance == 0 || distance > written) {
      LogError("packed image data refused: back reference %zu bytes before output position %zu", distance, written);
      return false;
    }
    length = std::min(length, outSize - written);
    uint8_t* target = out + written;
    const uint8_t* from = target - distance;
    if (distance == 1) {
      std::memset(target, *from, length);
    } else {
      // Chunks no longer than the distance never overlap their own source,
      // and each reads only bytes already written: the byte-by-byte result.
      size_t done = 0;
      while (done < length) {
        size_t chunk = std::min(distance, length - done);
        std::memcpy(target + done, from + done, chunk);
        done += chunk;
      }
    }
    written += length;
  }

  if (written < outSize) {
    LogError("packed image data refused: the stream ends after %zu of %zu bytes", written, outSize);
    return false;
  }
  return true;
}

}  // namespace tev
