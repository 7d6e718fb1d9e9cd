// Sprite pixel operations: the sprite options (colour effects and blurs with
// a restore of the first pixels), alpha masks, copies and blends between
// sprites and from image files, single pixels, scaling one sprite into
// another, saving and loading sprite images as files, and the copy of the
// back buffer into a sprite.
//
// Every operation locks the sprite's pixels (the draw waits meanwhile) and
// steps rows by the lock's width; it reads and writes only inside the image
// (the lock's width can be a texture's, wider than the picture). Rectangles
// are clipped on all four sides against every image they touch before a
// pixel is read.
//
// Game thread inside RenderLock, or the work thread during asynchronous image
// work; the long operations leave RenderLock on the work thread while they
// compute (sprite_filters.cpp, and the option blur and colour work here).
#include <algorithm>
#include <cstring>
#include <vector>

#include "TEV.h"
#include "core/error_report.h"
#include "core/memory.h"
#include "media/image/bmp_tga.h"
#include "media/image/ge_image.h"
#include "media/image/image_kind.h"
#include "media/image/lz_decoder.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"
#include "media/sprite/sprite_pixels.h"
#include "sys/error.h"
#include "sys/file.h"

namespace tev {

// Fills out with the locked image; the width is clamped to the pitch so that no row reaches past
// the lock. Negative sizes become 0, so every row and column loop over the result then runs zero
// times. Each true return holds a lock that the caller must release with SpriteUnlockPixels.
bool LockSpritePixels(SpriteRecord* sprite, LockedPixels* out) {
  int32_t pitch = 0;
  int32_t rows = 0;
  uint32_t* pixels = SpriteLockPixels(sprite, &pitch, &rows);
  if (!pixels) return false;
  out->pixels = pixels;
  out->pitch = pitch;
  // Example: a pitch of 256 with an image 200 wide gives width 200. An image wider than the pitch
  // is cut to the pitch.
  out->width = std::max(0, std::min(pitch, sprite->image->width));
  out->height = std::max(0, rows);
  return true;
}

bool ClipCopyRect(CopyRect* r, int32_t destinationWidth, int32_t destinationHeight, int32_t sourceWidth,
                  int32_t sourceHeight, bool copyRule) {
  if (!copyRule) {
    // Both origins move together past a negative one.
    const int64_t shiftX = std::max<int64_t>(0, -int64_t{std::min(r->x, r->sourceX)});
    const int64_t shiftY = std::max<int64_t>(0, -int64_t{std::min(r->y, r->sourceY)});
    const int64_t w = int64_t{r->width} - shiftX;
    const int64_t h = int64_t{r->height} - shiftY;
    // The shifts are 64-bit, and the shifted origins must still fit in int32. For example, x =
    // INT32_MAX with sourceX = -1 shifts by 1 and is rejected instead of wrapping.
    if (w <= 0 || h <= 0 || int64_t{std::max(r->x, r->sourceX)} + shiftX > INT32_MAX ||
        int64_t{std::max(r->y, r->sourceY)} + shiftY > INT32_MAX)
      return false;
    *r = {int32_t(r->x + shiftX), int32_t(r->y + shiftY), int32_t(r->sourceX + shiftX), int32_t(r->sourceY + shiftY),
          int32_t(w), int32_t(h)};
  }
  // A negative source origin moves the destination to its magnitude.
  if (r->sourceX < 0) {
    // The destination origin is replaced, not shifted. Example: x = 10 and sourceX = -4 give x = 4
    // and sourceX = 0, with the width unchanged. INT32_MIN has no positive int32 negation, so it
    // maps to INT32_MAX, which the later clip then rejects for any real image.
    r->x = r->sourceX == INT32_MIN ? INT32_MAX : -r->sourceX;
    r->sourceX = 0;
  }
  if (r->sourceY < 0) {
    r->y = r->sourceY == INT32_MIN ? INT32_MAX : -r->sourceY;
    r->sourceY = 0;
  }
  // The remaining steps work in 64 bits, so a width plus an origin cannot overflow while clipping.
  int64_t x = r->x, y = r->y, sx = r->sourceX, sy = r->sourceY, w = r->width, h = r->height;
  // A negative destination origin moves the source along by the same amount. Example: x = -2,
  // sourceX = 0 and width 10 give x = 0, sourceX = 2 and width 8.
  if (x < 0) {
    sx -= x;
    w += x;
    x = 0;
  }
  if (y < 0) {
    sy -= y;
    h += y;
    y = 0;
  }
  // The copy is trimmed to what is left of both images past the origins. Example: a source 5 wide
  // with sourceX = 2 and width 8 gives width 3. A negative or zero width or height given by the
  // caller ends here as false.
  w = std::min({w, int64_t{sourceWidth} - sx, int64_t{destinationWidth} - x});
  h = std::min({h, int64_t{sourceHeight} - sy, int64_t{destinationHeight} - y});
  if (w <= 0 || h <= 0) return false;
  *r = {int32_t(x), int32_t(y), int32_t(sx), int32_t(sy), int32_t(w), int32_t(h)};
  return true;
}

// The division by 255 is replaced by a shift of 8, so partial alpha darkens slightly. Example: a =
// 254 with a white source channel over black gives (254 x 255) >> 8 = 253. The two ends (a = 0 and
// a = 255) return before the loop and stay exact.
uint32_t MixPixel(uint32_t destination, uint32_t source) {
  const uint32_t a = source >> 24;
  if (a == 0) return destination;
  if (a == 255) return (destination & 0xFF000000u) | (source & 0x00FFFFFFu);
  uint32_t result = destination & 0xFF000000u;
  // The loop runs over the three low bytes only; the destination's top byte was already copied
  // into result.
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (source >> shift) & 0xFF;
    const uint32_t d = (destination >> shift) & 0xFF;
    result |= ((a * s + (255 - a) * d) >> 8) << shift;
  }
  return result;
}

WorkThreadRenderRelease::WorkThreadRenderRelease() {
  // A zero id means the current thread is not the work thread, so render_ stays null and the
  // destructor does nothing.
  if (TevIsWorkThreadId() == 0) return;
  render_ = ActiveRender();
  // When leaving fails, render_ is cleared so that the destructor does not enter a lock this scope
  // never left.
  if (render_ && !RenderLockLeaveObject(render_)) render_ = nullptr;
}

WorkThreadRenderRelease::~WorkThreadRenderRelease() {
  if (render_) RenderLockEnterObject(render_);
}

}  // namespace tev

using namespace tev;

namespace {

// Copies the locked image (width x height, rows pitch apart) into a packed block.
std::vector<uint32_t> PackedCopy(const LockedPixels& image) {
  // The sizes are multiplied as size_t, so a large image does not overflow int32. A zero width or
  // height gives an empty block and no copies.
  std::vector<uint32_t> block(size_t(image.width) * size_t(image.height));
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(block.data() + size_t(y) * image.width, image.pixels + size_t(y) * image.pitch,
                size_t(image.width) * 4);
  return block;
}

// Writes a packed block of the image's size back into the locked image.
void WriteBack(const LockedPixels& image, const uint32_t* block) {
  // The block must hold image.width x image.height pixels. The padding between width and pitch is
  // never written.
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(image.pixels + size_t(y) * image.pitch, block + size_t(y) * image.width, size_t(image.width) * 4);
}

// The software option blur: half size, blurred, scaled back up.
void HalfSizeBlur(const LockedPixels& image, int32_t level) {
  // The halves truncate: a width of 201 gives 100, and a width of 1 gives 0, which leaves the
  // picture unchanged.
  const int32_t halfWidth = int32_t(float(image.width) * 0.5f);
  const int32_t halfHeight = int32_t(float(image.height) * 0.5f);
  if (halfWidth <= 0 || halfHeight <= 0) return;
  const size_t half = size_t(halfWidth) * size_t(halfHeight);
  std::vector<uint32_t> work;
  std::vector<uint32_t> scratch;
  try {
    // work is two half-size blocks. The scaled-down picture goes into the second one; the first
    // one is where the scale back up reads the blur's result. When allocation fails, the picture
    // is left as it was.
    work.assign(half * 2, 0u);
    scratch.assign(half, 0u);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::vector<uint32_t> packed = PackedCopy(image);
  // The blur works on a packed copy, not on the locked rows, because the kernels step rows by
  // their own width and not by the pitch.
  ScaleNearest(work.data() + half, halfWidth, halfHeight, packed.data(), image.width, image.height, 0.5f, 0.5f);
  SeparableBlur16(work.data(), work.data() + half, halfWidth, halfHeight, halfWidth, level, scratch);
  ScaleBilinear(packed.data(), image.width, image.height, work.data(), halfWidth, halfHeight, 2.0f, 2.0f);
  WriteBack(image, packed.data());
}

bool IsBlurOption(int32_t option, int32_t* level) {
  // Blur options are 256 k + 5 for k from 1 to 8, and give level k - 1. Examples: 261 gives level
  // 0, 2053 gives level 7, and 2309 (k = 9) is not a blur.
  if (option < 261 || (option - 5) % 256 != 0) return false;
  const int32_t k = (option - 5) / 256;
  if (k < 1 || k > 8) return false;
  *level = k - 1;
  return true;
}

void ApplyOption(SpriteRecord* sprite, int32_t option) {
  // Options 1 to 4 and the blur options change pixels; any other non-zero value only stays in
  // sprite->option.
  RenderDevice* renderer = ActiveRenderer();
  int32_t level = 0;
  const bool blur = IsBlurOption(option, &level);
  if (option < 1 || (option > 4 && !blur)) return;  // recorded only
  // On a GPU renderer, softening and blurs run in the renderer on the image and do not lock pixels
  // here. Options 1, 2 and 4 always take the software path below.
  if (renderer && renderer->IsGpu() && (option == 3 || blur)) {
    WorkThreadRenderRelease released;
    if (option == 3)
      renderer->Soften(sprite->image);
    else
      renderer->Blur(sprite->image, level);
    return;
  }
  LockedPixels image;
  // The pixels are locked before RenderLock is released, and the inner scope ends the release
  // before the unlock. Because of this order, the lock is taken and returned while RenderLock is
  // held, and only the computation runs outside it.
  if (!LockSpritePixels(sprite, &image)) return;
  {
    WorkThreadRenderRelease released;
    switch (option) {
      case 1:
        // The colour map passes step over pitch x height, while the other cases use the picture's
        // width.
        ColorMapLookup(image.pixels, image.pitch, image.height, SepiaColorMap());
        break;
      case 2:
        ColorMapLookup(image.pixels, image.pitch, image.height, nullptr);
        break;
      case 3:
        // Source and destination are the same buffer, so the softening works in place.
        SoftenFivePoint(image.pixels, image.pixels, image.width, image.height, image.pitch);
        break;
      case 4:
        NegativePixels(image.pixels, image.width, image.height, image.pitch);
        break;
      default:
        HalfSizeBlur(image, level);
        break;
    }
  }
  SpriteUnlockPixels(sprite);
}

// Clearing every field lets the next non-zero option take a fresh copy of the pixels.
void FreeSaved(SpriteRecord* sprite) {
  TevMemoryFree(sprite->savedPixels);
  sprite->savedPixels = nullptr;
  sprite->savedSize = 0;
  sprite->savedWidth = 0;
  sprite->savedHeight = 0;
}

// Reads a file through the file layer whole; empty when it cannot be opened or read.
std::vector<uint8_t> ReadFileThroughLayer(const char* name) {
  // The file is opened through TevFileCreateEx, which also reports the size in info.
  TevFileInfo info{};
  const sys::File file(TevFileCreateEx(name, sys::GenericRead, sys::FileShareRead, sys::OpenExisting,
                                       sys::FileFlagSequentialScan, &info));
  // An empty file, or one too large for the load buffer, gives an empty vector, which the caller
  // treats as a failure.
  if (!file || info.size == 0 || !LoadBufferFits(info.size, name)) return {};
  std::vector<uint8_t> bytes(info.size);
  if (!sys::fileReadExact(file.handle(), bytes.data(), bytes.size())) {
    LogError("TevCopyFileToSpriteRGB: %s could not be read whole (%u bytes)", name, info.size);
    return {};
  }
  return bytes;
}

// A GE image read as four planes (A, R, G, B) of the unpacked stream,
// whatever its method says; the stream must unpack to w x h x 4 bytes
// within the load buffer.
bool ReadGePlanar(std::span<const uint8_t> file, PixelBuffer* out) {
  GeHeader header;
  if (!GeReadHeader(file, &header)) return false;
  // The product is taken in 64 bits so that it cannot wrap. Example: 100 x 50 needs 20000 unpacked
  // bytes.
  const uint64_t needed = uint64_t{header.width} * header.height * 4;
  // A stored stream (method 0) is refused, and so is a stream that unpacks to fewer bytes than
  // four planes or to more than the load buffer holds.
  if (header.method == 0 || header.unpackedSize < needed || header.unpackedSize > LoadBufferSize) {
    LogError("TevCopyFileToSpriteRGB: GE stream of %u bytes does not hold %ux%u planar pixels", header.unpackedSize,
             header.width, header.height);
    return false;
  }
  // The guard holds the shared load buffer for this scope, while the unpacked bytes are in use.
  LoadBufferGuard guard;
  uint8_t* buffer = LoadBufferData();
  if (!buffer) return false;
  const std::span<uint8_t> unpacked(buffer, header.unpackedSize);
  if (!GeLzDecompress(unpacked, file.subspan(header.headerSize + GeDataHeadSize))) return false;
  if (!PixelBufferCreate(out, int32_t(header.width), int32_t(header.height))) return false;
  // Each plane is a quarter of the unpacked bytes. Example: 20000 bytes give planes of 5000 = 100
  // x 50 pixels, read A, R, G, B in that order.
  GePlanarToArgb(unpacked.data(), header.unpackedSize / 4, out->width, out->height, out->pixels, out->width);
  return true;
}

}  // namespace

extern "C" {

// The option is stored first, whatever its value, before any pixel work.
TEVAPI int32_t TevSpriteSetOption(SpriteRecord* sprite, int32_t option) {
  if (!sprite || !sprite->image) return SpriteInvalidHandle();
  sprite->option = option;
  // Option 0 writes back the copy saved at the first non-zero option, clipped to the image's
  // current size, and then frees it. With no copy saved, it sets an error but still returns 1.
  if (option == 0) {
    if (!sprite->savedPixels) {
      sys::setLastError(sys::ErrorInvalidHandle);
    } else {
      LockedPixels image;
      if (LockSpritePixels(sprite, &image)) {
        CopyRect32(image.pixels, image.width, image.height, image.pitch, sprite->savedPixels, 0, 0,
                   sprite->savedWidth, sprite->savedHeight, sprite->savedWidth);
        SpriteUnlockPixels(sprite);
      }
    }
    FreeSaved(sprite);
    return 1;
  }
  // The copy is taken only when none exists. A second non-zero option is therefore applied on top
  // of the first one's result, while option 0 still returns to the pixels before the first one.
  if (!sprite->savedPixels) {
    LockedPixels image;
    if (LockSpritePixels(sprite, &image)) {
      // Example: a 1024 x 1024 image needs 4194304 bytes. Sizes of zero or above INT32_MAX
      // allocate nothing and take the error branch.
      const int64_t bytes = int64_t{image.width} * image.height * 4;
      auto* saved = bytes > 0 && bytes <= INT32_MAX ? static_cast<uint32_t*>(TevMemoryAlloc(int32_t(bytes), 1))
                                                    : nullptr;
      if (saved) {
        CopyRect32(saved, image.width, image.height, image.width, image.pixels, 0, 0, image.width, image.height,
                   image.pitch);
        sprite->savedPixels = saved;
        sprite->savedSize = int32_t(bytes);
        sprite->savedWidth = image.width;
        sprite->savedHeight = image.height;
      } else {
        // When no copy can be made, the option is still applied, and a later option 0 then finds
        // nothing to restore.
        sys::setLastError(sys::ErrorAccessDenied);
      }
      SpriteUnlockPixels(sprite);
    }
  }
  ApplyOption(sprite, option);
  return 1;
}

TEVAPI int32_t TevSpriteMaskAlpha(SpriteRecord* sprite, int32_t x, int32_t y, int32_t width, int32_t height,
                                  const TevPixelBuffer* mask, int32_t maskX, int32_t maskY) {
  if (!sprite) return SpriteInvalidHandle();
  if (!mask || !mask->pixels || width == 0 || height == 0) return 0;
  LockedPixels image;
  if (!LockSpritePixels(sprite, &image)) return SpriteInvalidHandle();
  CopyRect r{x, y, maskX, maskY, width, height};
  // The mask rectangle uses the mode in which both origins move together, and the mask's rows are
  // packed (mask->width apart), not pitch apart.
  if (ClipCopyRect(&r, image.width, image.height, mask->width, mask->height, false)) {
    for (int32_t j = 0; j < r.height; ++j) {
      uint32_t* row = image.pixels + size_t(r.y + j) * image.pitch + r.x;
      const uint32_t* maskRow = mask->pixels + size_t(r.sourceY + j) * mask->width + r.sourceX;
      for (int32_t i = 0; i < r.width; ++i) {
        // Only the mask pixel's low byte counts, and the result uses a shift of 8. Example: alpha
        // 200 with mask byte 128 gives 100; 255 with 255 gives 254.
        const uint32_t alpha = ((row[i] >> 24) * (maskRow[i] & 0xFF)) >> 8;
        row[i] = (row[i] & 0x00FFFFFFu) | alpha << 24;
      }
    }
  }
  SpriteUnlockPixels(sprite);
  return 1;
}

TEVAPI int32_t TevSpriteSetBuffer(SpriteRecord* sprite, const uint32_t* pixels, int32_t width, int32_t rows) {
  if (!sprite) return SpriteInvalidHandle();
  // A null block or a size that is not positive changes nothing and returns 0, while a null sprite
  // is reported as an invalid handle.
  if (!pixels || width <= 0 || rows <= 0) return 0;
  LockedPixels image;
  if (!LockSpritePixels(sprite, &image)) return SpriteInvalidHandle();
  // Row by row, inside the image whatever the block's width.
  CopyRect32(image.pixels, image.width, image.height, image.pitch, pixels, 0, 0, width, rows, width);
  SpriteUnlockPixels(sprite);
  return 1;
}

TEVAPI int32_t TevSpriteBackBafferCopy(SpriteRecord* sprite) {
  if (!sprite) return SpriteInvalidHandle();
  RenderDevice* renderer = ActiveRenderer();
  LockedPixels image;
  // Both a missing renderer and a failed lock are reported as an invalid handle.
  if (!renderer || !LockSpritePixels(sprite, &image)) return SpriteInvalidHandle();
  int32_t result = 1;
  if (renderer->IsGpu()) {
    // The capture goes straight into the texture, rows its pitch apart; an
    // image smaller than the virtual screen takes nothing and gives 0.
    result = renderer->CaptureBackBuffer(image.pixels, image.pitch, image.height) ? 1 : 0;
  } else {
    // The software renderer captures the virtual screen into a packed block first. That block is
    // then copied into the image clipped to both sizes, and the result stays 1 even when the
    // capture fails.
    const int32_t w = renderer->geometry.virtualWidth;
    const int32_t h = renderer->geometry.virtualHeight;
    if (w > 0 && h > 0) {
      std::vector<uint32_t> back(size_t(w) * size_t(h));
      if (renderer->CaptureBackBuffer(back.data(), w, h))
        CopyRect32(image.pixels, image.width, image.height, image.pitch, back.data(), 0, 0, w, h, w);
    }
  }
  SpriteUnlockPixels(sprite);
  return result;
}

TEVAPI int32_t TevSpriteSaveTextureToFile(SpriteRecord* sprite, const char* fileName) {
  if (!sprite) return SpriteInvalidHandle();
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || !sprite->image || !fileName) return 0;
  // JPEG saving has no GPU check, unlike the PNG saves below. Any renderer result other than 1
  // becomes 0.
  return renderer->SaveJpeg(sprite->image, fileName) == 1 ? 1 : 0;
}

TEVAPI int32_t TevSpriteSaveTextureToPngFile(SpriteRecord* sprite, const char* fileName) {
  if (!sprite) return SpriteInvalidHandle();
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || !renderer->IsGpu() || !sprite->image || !fileName) return 0;
  return renderer->SavePng(sprite->image, fileName) == 1 ? 1 : 0;
}

TEVAPI int32_t TevSpriteSaveTextureToPng24File(SpriteRecord* sprite, const char* fileName) {
  if (!sprite) return SpriteInvalidHandle();
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || !renderer->IsGpu() || !sprite->image || !fileName) return 0;
  return renderer->SavePng24(sprite->image, fileName) == 1 ? 1 : 0;
}

TEVAPI int32_t TevSpriteLoadTextureToFile(SpriteRecord* sprite, const char* fileName) {
  if (!sprite) return SpriteInvalidHandle();
  RenderDevice* renderer = ActiveRenderer();
  if (!renderer || !renderer->IsGpu() || !sprite->image || !fileName) return 0;
  // The path as it stands, not through the search folders.
  const sys::File file(fileName, sys::GenericRead, sys::FileShareRead, sys::OpenExisting,
                       sys::FileFlagSequentialScan);
  if (!file) return 0;
  // The size is taken from the open file, and a size of 0, a negative size or one larger than the
  // load buffer returns 0.
  const int64_t size = sys::fileSize(file.handle());
  if (size <= 0 || !LoadBufferFits(uint64_t(size), fileName)) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!sys::fileReadExact(file.handle(), bytes.data(), bytes.size())) return 0;
  // The renderer's own result is returned unchanged.
  return renderer->LoadPicture(sprite->image, bytes.data(), uint32_t(bytes.size()));
}

TEVAPI int32_t TevMixSpriteToSprite(SpriteRecord* destination, int32_t x, int32_t y, int32_t width, int32_t height,
                                    SpriteRecord* source, int32_t sourceX, int32_t sourceY) {
  if (!destination || !source) return SpriteInvalidHandle();
  if (width == 0 || height == 0) return 0;
  LockedPixels to;
  LockedPixels from;
  // The destination is locked first and released last. When the source lock fails, the
  // destination's lock is released before returning.
  if (!LockSpritePixels(destination, &to)) return SpriteInvalidHandle();
  if (!LockSpritePixels(source, &from)) {
    SpriteUnlockPixels(destination);
    return SpriteInvalidHandle();
  }
  CopyRect r{x, y, sourceX, sourceY, width, height};
  // Here the default rule applies: a negative source origin moves the destination to its
  // magnitude, and the source rows step by its pitch.
  if (ClipCopyRect(&r, to.width, to.height, from.width, from.height)) {
    for (int32_t j = 0; j < r.height; ++j) {
      uint32_t* row = to.pixels + size_t(r.y + j) * to.pitch + r.x;
      const uint32_t* sourceRow = from.pixels + size_t(r.sourceY + j) * from.pitch + r.sourceX;
      for (int32_t i = 0; i < r.width; ++i) row[i] = MixPixel(row[i], sourceRow[i]);
    }
  }
  SpriteUnlockPixels(source);
  SpriteUnlockPixels(destination);
  return 1;
}

}  // extern "C"

namespace {

template <typename Change>
int32_t ChangeRect(SpriteRecord* sprite, int32_t x, int32_t y, int32_t width, int32_t height, Change change) {
  if (!sprite) return SpriteInvalidHandle();
  if (width == 0 || height == 0) return 0;
  LockedPixels image;
  if (!LockSpritePixels(sprite, &image)) return SpriteInvalidHandle();
  CopyRect r{x, y, x, y, width, height};
  if (ClipCopyRect(&r, image.width, image.height, image.width, image.height, false))
    for (int32_t j = 0; j < r.height; ++j) {
      uint32_t* row = image.pixels + size_t(r.y + j) * image.pitch + r.x;
      for (int32_t i = 0; i < r.width; ++i) row[i] = change(row[i]);
    }
  SpriteUnlockPixels(sprite);
  return 1;
}

// Locks both sprites, clips the copy and runs copy (destination row, source
// row, width) for each row; the unlocks follow.
template <typename Copy>
int32_t CopyBetween(SpriteRecord* destination, int32_t x, int32_t y, SpriteRecord* source, int32_t sourceX,
                    int32_t sourceY, int32_t width, int32_t height, Copy copy) {
  if (!destination || !source) return SpriteInvalidHandle();
  if (width == 0 || height == 0) return 0;
  LockedPixels to;
  if (!LockSpritePixels(destination, &to)) return SpriteInvalidHandle();
  LockedPixels from;
  // When both are the same sprite, it is locked once and both views share that lock. The source is
  // unlocked only when it was locked separately.
  const bool same = source == destination;
  if (same) {
    from = to;
  } else if (!LockSpritePixels(source, &from)) {
    SpriteUnlockPixels(destination);
    return SpriteInvalidHandle();
  }
  CopyRect r{x, y, sourceX, sourceY, width, height};
  if (ClipCopyRect(&r, to.width, to.height, from.width, from.height)) {
    // A block of the source first, so that a copy within one image reads
    // what was there before.
    std::vector<uint32_t> rows(size_t(r.width) * size_t(r.height));
    // Example: copying one image row from (0, 0) to (1, 0) within the same sprite. Without the
    // block, each written pixel would be read again as the next source pixel, and the first pixel
    // would repeat along the row.
    for (int32_t j = 0; j < r.height; ++j)
      std::memcpy(rows.data() + size_t(j) * r.width, from.pixels + size_t(r.sourceY + j) * from.pitch + r.sourceX,
                  size_t(r.width) * 4);
    for (int32_t j = 0; j < r.height; ++j)
      copy(to.pixels + size_t(r.y + j) * to.pitch + r.x, rows.data() + size_t(j) * r.width, r.width);
  }
  if (!same) SpriteUnlockPixels(source);
  SpriteUnlockPixels(destination);
  return 1;
}

}  // namespace

extern "C" {

TEVAPI int32_t TevSpriteDeleteNoAlpha(SpriteRecord* sprite, int32_t x, int32_t y, int32_t width, int32_t height) {
  // A pixel with alpha 0 becomes 0 in all four bytes; any other pixel is kept.
  return ChangeRect(sprite, x, y, width, height, [](uint32_t p) { return (p >> 24) == 0 ? 0u : p; });
}

TEVAPI int32_t TevSpriteDeleteNoAlpha255(SpriteRecord* sprite, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Example: 0x80112233 becomes 0xFF112233, while 0x00112233 becomes 0.
  return ChangeRect(sprite, x, y, width, height, [](uint32_t p) { return (p >> 24) == 0 ? 0u : p | 0xFF000000u; });
}

TEVAPI int32_t TevCopySpriteToSpriteChannel(SpriteRecord* destination, int32_t x, int32_t y,
                                            int32_t destinationChannel, SpriteRecord* source, int32_t sourceX,
                                            int32_t sourceY, int32_t width, int32_t height, int32_t sourceChannel) {
  // A channel outside 0 to 3 returns 0 without locking, after the handle check.
  if (destinationChannel < 0 || destinationChannel > 3 || sourceChannel < 0 || sourceChannel > 3) {
    if (!destination || !source) return SpriteInvalidHandle();
    return 0;
  }
  // Channel n is the byte at bits 8n to 8n + 7, so channel 3 is the top (alpha) byte.
  const int toShift = destinationChannel * 8;
  const int fromShift = sourceChannel * 8;
  return CopyBetween(destination, x, y, source, sourceX, sourceY, width, height,
                     [&](uint32_t* to, const uint32_t* from, int32_t count) {
                       for (int32_t i = 0; i < count; ++i) {
                         const uint32_t value = (from[i] >> fromShift) & 0xFF;
                         // Only the chosen destination byte changes. Example: source channel 3 of
                         // 0x80AABBCC into destination channel 0 of 0x11223344 gives 0x11223380.
                         to[i] = (to[i] & ~(0xFFu << toShift)) | value << toShift;
                       }
                     });
}

TEVAPI int32_t TevCopySpriteToSpriteRGB(SpriteRecord* destination, int32_t x, int32_t y, SpriteRecord* source,
                                        int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) {
  return CopyBetween(destination, x, y, source, sourceX, sourceY, width, height,
                     [](uint32_t* to, const uint32_t* from, int32_t count) {
                       // All four bytes of each pixel are copied, the alpha byte included.
                       std::memcpy(to, from, size_t(count) * 4);
                     });
}

TEVAPI int32_t TevCopySpriteToSpriteRGBStr(SpriteRecord* destination, int32_t x, int32_t y, int32_t, int32_t,
                                           SpriteRecord* source, int32_t sourceX, int32_t sourceY, int32_t width,
                                           int32_t height) {
  // The two unnamed arguments are ignored.
  return TevCopySpriteToSpriteRGB(destination, x, y, source, sourceX, sourceY, width, height);
}

TEVAPI int32_t TevCopySpriteToSpriteRectRGB(SpriteRecord* destination, SpriteRecord* source) {
  if (!destination || !source) return SpriteInvalidHandle();
  // The source's own position, truncated to int32, is the destination origin, and its srcRect
  // origin and size select the pixels copied.
  return TevCopySpriteToSpriteRGB(destination, TruncToInt32(source->x), TruncToInt32(source->y), source,
                                  source->srcRect.left, source->srcRect.top, source->width, source->height);
}

TEVAPI int32_t TevCopyFileToSpriteRGB(SpriteRecord* sprite, int32_t x, int32_t y, const char* fileName,
                                      int32_t sourceX, int32_t sourceY, int32_t width, int32_t height) {
  if (!sprite) return SpriteInvalidHandle();
  if (!fileName) return 0;
  const std::vector<uint8_t> bytes = ReadFileThroughLayer(fileName);
  if (bytes.empty()) return 0;
  ScopedPixelBuffer picture;
  const std::span<const uint8_t> file(bytes);
  bool read = false;
  // A GE image is read as planes; anything else goes to the BMP/TGA reader, which can also fail
  // and return 0.
  if (DetectImageKind(file) == ImageKind::Ge) {
    read = ReadGePlanar(file, picture.get());
  } else {
    read = ReadBmpTga(picture.get(), file);
  }
  if (!read) return 0;
  LockedPixels image;
  if (!LockSpritePixels(sprite, &image)) return SpriteInvalidHandle();
  const int32_t w = picture->width;
  const int32_t h = picture->height;
  int32_t result = 0;
  // The source origin may equal the picture's size. Then nothing is copied, but the result is
  // still 1; an origin outside 0 to the size returns 0.
  if (sourceX >= 0 && sourceX <= w && sourceY >= 0 && sourceY <= h) {
    // A negative or too-large width or height means the whole picture. Example: w = 100, sourceX =
    // 30 and width -1 give 100, which the next step cuts to 70.
    int32_t copyWidth = width >= 0 && width <= w ? width : w;
    int32_t copyHeight = height >= 0 && height <= h ? height : h;
    // Only what lies right of and below the source origin.
    copyWidth = std::min(copyWidth, w - sourceX);
    copyHeight = std::min(copyHeight, h - sourceY);
    CopyRect r{x, y, sourceX, sourceY, copyWidth, copyHeight};
    if (copyWidth > 0 && copyHeight > 0 && ClipCopyRect(&r, image.width, image.height, w, h))
      for (int32_t j = 0; j < r.height; ++j) {
        uint32_t* row = image.pixels + size_t(r.y + j) * image.pitch + r.x;
        const uint32_t* fileRow = picture->pixels + size_t(r.sourceY + j) * w + r.sourceX;
        // Picture pixels are blended over the sprite by their alpha, not copied, and the picture's
        // rows are w apart.
        for (int32_t i = 0; i < r.width; ++i) row[i] = MixPixel(row[i], fileRow[i]);
      }
    result = 1;
  }
  SpriteUnlockPixels(sprite);
  return result;
}

TEVAPI int32_t StretchImage(SpriteRecord* destination, SpriteRecord* source, int32_t method) {
  if (!destination || !source) return SpriteInvalidHandle();
  LockedPixels to;
  if (!LockSpritePixels(destination, &to)) return SpriteInvalidHandle();
  LockedPixels from;
  if (!LockSpritePixels(source, &from)) {
    SpriteUnlockPixels(destination);
    return SpriteInvalidHandle();
  }
  if (from.width > 0 && from.height > 0 && to.width > 0 && to.height > 0) {
    // Example: a source 100 wide scaled into a destination 250 wide gives scaleX = 2.5.
    const float scaleX = float(to.width) / float(from.width);
    const float scaleY = float(to.height) / float(from.height);
    // Packed copies of both images, so that every kernel reads and writes
    // exactly the pictures.
    std::vector<uint32_t> packed = PackedCopy(from);
    // The destination's own pixels start the result, so a method other than 0, 1 or 2 writes the
    // image back unchanged.
    std::vector<uint32_t> result = PackedCopy(to);
    if (scaleX == 1.0f && scaleY == 1.0f) {
      // When the sizes are equal, the pixels are copied directly and method is ignored.
      CopyPixels32(result.data(), packed.data(), to.width, to.height);
    } else if (method == 0) {
      ScaleNearest(result.data(), to.width, to.height, packed.data(), from.width, from.height, scaleX, scaleY);
    } else if (method == 1) {
      // One byte a pixel: the first width x height bytes of each block.
      ScaleBilinear8(reinterpret_cast<uint8_t*>(result.data()), to.width, to.height,
                     reinterpret_cast<const uint8_t*>(packed.data()), from.width, from.height, scaleX, scaleY);
    } else if (method == 2) {
      ScaleBilinear(result.data(), to.width, to.height, packed.data(), from.width, from.height, scaleX, scaleY);
    }
    WriteBack(to, result.data());
  }
  SpriteUnlockPixels(source);
  SpriteUnlockPixels(destination);
  return 1;
}

TEVAPI uint32_t TevGetPixel(SpriteRecord* sprite, int32_t x, int32_t y) {
  if (!sprite) return uint32_t(SpriteInvalidHandle());
  // The sprite's size is checked before locking, and the locked size is checked again afterwards.
  // A point outside either gives 0, which is the same as a transparent black pixel.
  if (x < 0 || y < 0 || x >= sprite->width || y >= sprite->height) return 0;
  LockedPixels image;
  if (!LockSpritePixels(sprite, &image)) return uint32_t(SpriteInvalidHandle());
  const uint32_t pixel = x < image.width && y < image.height ? image.pixels[size_t(y) * image.pitch + x] : 0;
  SpriteUnlockPixels(sprite);
  return pixel;
}

TEVAPI void TevSetPixel(SpriteRecord* sprite, int32_t x, int32_t y, uint32_t colour) {
  if (!sprite) {
    SpriteInvalidHandle();
    return;
  }
  // A point outside the sprite, or a failed lock, changes nothing and sets no error.
  if (x < 0 || y < 0 || x >= sprite->width || y >= sprite->height) return;
  LockedPixels image;
  if (!LockSpritePixels(sprite, &image)) return;
  if (x < image.width && y < image.height) image.pixels[size_t(y) * image.pitch + x] = colour;
  SpriteUnlockPixels(sprite);
}

}  // extern "C"
