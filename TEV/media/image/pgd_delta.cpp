// Delta images: head checks, unpacking, and the XOR of the reconstructed
// rows into the base image. Runs on the loading thread; SpriteLoadDelta holds
// the load buffer's lock for as long as it uses the buffer.
#include "media/image/pgd_delta.h"

#include <cstring>

#include "core/error_report.h"
#include "core/memory.h"
#include "media/image/ge_image.h"
#include "media/image/image_kind.h"
#include "media/image/lz_decoder.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"
#include "sys/file.h"

namespace tev {
namespace {

// Each row has one filter byte plus its pixels, and the sum is made in 64 bits so that no u16 size
// overflows it. For example, 100x10 at 24 bits needs 10 + 3000 = 3010 bytes.
uint64_t DeltaBytes(const PgdDeltaHead& head) {
  return uint64_t(head.height) + uint64_t(head.width) * uint64_t(head.height) * (head.bitsPerPixel == 24 ? 3 : 4);
}

// The halves of the shared load buffer: the file being read in the first,
// the unpacked delta from 64 MiB on.
constexpr uint32_t LoadBufferHalf = 64u << 20;

}  // namespace

bool PgdReadHead(std::span<const uint8_t> file, PgdDeltaHead* head) {
  *head = {};
  // PgdStreamOffset equals the stored head's size, so the memcpy below stays inside the file.
  if (file.size() < PgdStreamOffset) {
    LogError("delta image refused: %zu bytes is too short for its head", file.size());
    return false;
  }
  PgdDeltaFileHead stored;
  std::memcpy(&stored, file.data(), sizeof(stored));
  if (std::memcmp(stored.magic, "PGD2", 4) != 0 && std::memcmp(stored.magic, "PGD3", 4) != 0) {
    LogError("delta image refused: not a PGD2 or PGD3 file");
    return false;
  }
  // The name must end inside its 34 bytes, because it is later opened as a C string.
  if (!std::memchr(stored.baseName, 0, sizeof(stored.baseName))) {
    LogError("delta image refused: the base image name has no terminator");
    return false;
  }
  PgdDeltaHead h;
  h.x = stored.x;
  h.y = stored.y;
  h.width = stored.width;
  h.height = stored.height;
  // Any value but 24 is read as 32.
  h.bitsPerPixel = stored.bitsPerPixel == 24 ? 24 : 32;
  std::memcpy(h.baseName, stored.baseName, sizeof(h.baseName));
  h.unpackedSize = stored.unpackedSize;
  // The 64 MiB limit comes first: it keeps the unpacked delta within the load buffer's second
  // half. The second test makes sure the rows fit. For example, 4000x4000 at 32 bits needs
  // 64,004,000 bytes, so a stored size below that is refused.
  if (h.unpackedSize > MaxUnpackedSize) {
    LogError("delta image refused: unpacked size %u above %u bytes", h.unpackedSize, MaxUnpackedSize);
    return false;
  }
  if (h.unpackedSize < DeltaBytes(h)) {
    LogError("delta image refused: unpacked size %u too small for %dx%d rows of %d bits", h.unpackedSize, h.width,
             h.height, h.bitsPerPixel);
    return false;
  }
  *head = h;
  return true;
}

bool PgdUnpackDelta(std::span<const uint8_t> file, const PgdDeltaHead& head, std::span<uint8_t> out) {
  // The size test on the file also keeps subspan(PgdStreamOffset) within the file.
  if (out.size() < head.unpackedSize || file.size() < PgdStreamOffset) {
    LogError("delta image refused: unpacked size %u larger than its buffer (%zu bytes)", head.unpackedSize, out.size());
    return false;
  }
  // Exactly unpackedSize bytes are produced; stream bytes left over after that are not read.
  return GeLzDecompress(out.first(head.unpackedSize), file.subspan(PgdStreamOffset));
}

bool PgdApplyDelta(const PgdDeltaHead& head, std::span<const uint8_t> unpacked, PixelTarget base,
                   std::span<uint8_t> work) {
  const int bytesPerPixel = head.bitsPerPixel == 24 ? 3 : 4;
  if (unpacked.size() < DeltaBytes(head)) {
    LogError("delta image refused: %zu unpacked bytes too few for its rows", unpacked.size());
    return false;
  }
  // The sums are made in 64 bits. For example, with a base 640 wide, x 600 and width 50 give 650
  // and are refused.
  if (!base.pixels || int64_t(head.x) + head.width > base.width || int64_t(head.y) + head.height > base.height) {
    LogError("delta image refused: rectangle (%d, %d) %dx%d outside the base image %dx%d", head.x, head.y, head.width,
             head.height, base.width, base.height);
    return false;
  }
  const uint64_t rowsBytes = uint64_t(head.width) * head.height * bytesPerPixel;
  // The 32-bit path reads work as uint32_t rows, hence the 4-byte alignment test.
  if (work.size() < rowsBytes || reinterpret_cast<uintptr_t>(work.data()) % 4 != 0) {
    LogError("delta image refused: work area of %zu bytes for %llu bytes of rows", work.size(),
             static_cast<unsigned long long>(rowsBytes));
    return false;
  }
  // An empty rectangle passes, but only after every check above.
  if (head.width == 0 || head.height == 0) return true;

  if (bytesPerPixel == 3) {
    PgdDeltaPredict24(unpacked.data(), head.width, head.height, work.data());
    for (int32_t row = 0; row < head.height; ++row) {
      // Base rows lie pitch pixels apart, while work rows are packed at width x 3 bytes.
      uint32_t* out = base.pixels + size_t(head.y + row) * base.pitch + head.x;
      const uint8_t* in = work.data() + size_t(row) * head.width * 3;
      for (int32_t x = 0; x < head.width; ++x, in += 3)
        out[x] ^= uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
    }
  } else {
    auto* rows = reinterpret_cast<uint32_t*>(work.data());
    // The rows are rebuilt at 32 bits with a stride of width pixels, so they are packed like the
    // work area tested above.
    GeRowPredict(unpacked.data(), head.width, head.height, 32, rows, head.width);
    for (int32_t row = 0; row < head.height; ++row) {
      uint32_t* out = base.pixels + size_t(head.y + row) * base.pitch + head.x;
      const uint32_t* in = rows + size_t(row) * head.width;
      for (int32_t x = 0; x < head.width; ++x) out[x] ^= in[x];
    }
  }
  return true;
}

bool PgdDecodeOntoBase(std::span<const uint8_t> file, PixelTarget base, std::span<uint8_t> unpackBuffer,
                       std::span<uint8_t> work) {
  PgdDeltaHead head;
  if (!PgdReadHead(file, &head) || !PgdUnpackDelta(file, head, unpackBuffer)) return false;
  // The first unpackedSize bytes exist, because PgdUnpackDelta has already checked the buffer's
  // size.
  return PgdApplyDelta(head, unpackBuffer.first(head.unpackedSize), base, work);
}

SpriteRecord* SpriteLoadDelta(TevRender* renderList, int32_t priority, uint32_t fileSize) {
  // The guard holds the load buffer's lock until the function returns on any path.
  LoadBufferGuard guard;
  uint8_t* buffer = LoadBufferData();
  if (!buffer) return nullptr;
  // The file sits in the first half; the delta is unpacked into the second.
  if (fileSize > LoadBufferHalf) {
    LogError("delta image refused: %u bytes do not fit the first half of the load buffer", fileSize);
    return nullptr;
  }
  const std::span<const uint8_t> file(buffer, fileSize);
  PgdDeltaHead head;  // kept aside: reading the base overwrites the file
  if (!PgdReadHead(file, &head)) return nullptr;
  const std::span<uint8_t> unpacked(buffer + LoadBufferHalf, LoadBufferSize - LoadBufferHalf);
  // The delta must be unpacked before the base is read, because reading the base overwrites the
  // file.
  if (!PgdUnpackDelta(file, head, unpacked)) return nullptr;

  // The base image, read whole into the first half (never over the delta).
  TevFileInfo info{};
  // sys::File closes the handle on every early return below.
  sys::File baseFile(TevFileCreateEx(head.baseName, sys::GenericRead, sys::FileShareRead, sys::OpenExisting,
                                     sys::FileFlagSequentialScan, &info));
  if (!baseFile) return nullptr;
  // The size is tested before reading, so the read stays within the first half.
  if (info.size > LoadBufferHalf) {
    LogError("delta image refused: base image %s is larger than %u bytes", head.baseName, LoadBufferHalf);
    return nullptr;
  }
  if (!sys::fileReadExact(baseFile.handle(), buffer, info.size)) return nullptr;
  baseFile.close();
  // A base that is itself a delta is refused before it is made into a sprite.
  if (DetectImageKind({buffer, info.size}) == ImageKind::Delta) {
    LogError("delta image refused: its base %s is a delta image itself", head.baseName);
    return nullptr;
  }

  // The sprite of the base (its name stays empty), patched in place while
  // its pixels are locked; the work area is the first half, whose base file
  // is no longer needed once decoded.
  SpriteRecord* sprite = TevSpriteLoadMemory(renderList, "", buffer, info.size, priority);
  if (!sprite) return nullptr;
  int32_t pitch = 0;
  // Pitch comes back in pixels. A null pixels pointer is refused by PgdApplyDelta.
  uint32_t* pixels = SpriteLockPixels(sprite, &pitch, nullptr);
  const PixelTarget base{pixels, sprite->image->width, sprite->image->height, pitch};
  const bool applied = PgdApplyDelta(head, unpacked.first(head.unpackedSize), base, {buffer, LoadBufferHalf});
  // The pixels are unlocked on both paths, before any release.
  SpriteUnlockPixels(sprite);
  if (!applied) {
    // On failure, the sprite is released so that it is not left on the render list.
    TevSpriteRelease(renderList, sprite);
    return nullptr;
  }
  return sprite;
}

}  // namespace tev
