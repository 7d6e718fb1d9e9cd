// Sprites from image files and from other sprites: loading a file through the
// file layer and the shared load buffer, header-only records measured from a
// file's header, and scaled copies of a sprite's rectangle.
//
// Limits: a file larger than the shared load buffer is refused, as is a file
// that cannot be read whole (it is never decoded from what an earlier load
// left in the buffer). A header is read only within the file (an archive
// entry's neighbours are never read); a header too short for its kind is
// refused. A copy's source rectangle must be non-empty and lie inside the
// source image, and its pixels must fit the load buffer.
//
// Runs on the game thread inside RenderLock or on the work thread (which has
// left it); the load buffer's lock is held while its contents are in use.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "core/engine_state.h"
#include "core/error_report.h"
#include "core/memory.h"
#include "media/image/image_codec.h"
#include "media/image/image_kind.h"
#include "media/image/pgd_delta.h"
#include "media/pixels/pixel_kernels.h"
#include "media/render/render_device.h"
#include "media/sprite/sprite.h"
#include "sys/byte_stream.h"
#include "sys/file.h"

namespace tev {
namespace {

// Bytes of a file's start that hold every header measured here (a BMP's
// information header ends at byte 54).
constexpr size_t MeasureHeadBytes = 54;

// Opens an image file through the file layer as every sprite load does.
TevFileHandle OpenImageFile(const char* name, TevFileInfo* info) {
  return TevFileCreateEx(name, sys::GenericRead, sys::FileShareRead, sys::OpenExisting, sys::FileFlagSequentialScan,
                         info);
}

// What a header-only record takes from a file.
struct ImageMeasure {
  float x = 0;
  float y = 0;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
};

bool MeasureImageFile(TevFileHandle handle, const TevFileInfo& info, const char* name, bool deltaAllowed,
                      ImageMeasure* out);

// A delta image's size is its base image's: the base named in its head.
bool MeasureDeltaBase(std::span<const uint8_t> head, const char* name, ImageMeasure* out) {
  char baseName[34];
  if (!sys::ByteReader(head).copy(14, baseName, sizeof(baseName)) || !std::memchr(baseName, 0, sizeof(baseName))) {
    LogError("TevSpriteInfoCreate: %s refused: the base image name has no terminator", name);
    return false;
  }
  TevFileInfo info{};
  const sys::File base(TevFileCreate(baseName, &info));
  if (!base) return false;
  return MeasureImageFile(base.handle(), info, baseName, false, out);
}

// A JPEG is measured from the whole file.
bool MeasureJpeg(TevFileHandle handle, const TevFileInfo& info, size_t alreadyRead, const char* name,
                 ImageMeasure* out) {
  if (!LoadBufferFits(info.size, name)) return false;
  std::vector<uint8_t> file(info.size);
  if (sys::fileSeek(handle, -static_cast<int64_t>(alreadyRead), sys::FileCurrent) < 0 ||
      !sys::fileReadExact(handle, file.data(), file.size())) {
    LogError("TevSpriteInfoCreate: %s could not be read whole (%u bytes)", name, info.size);
    return false;
  }
  if (!JpegImageSize(file, &out->imageWidth, &out->imageHeight)) return false;
  out->displayWidth = out->imageWidth;
  out->displayHeight = out->imageHeight;
  return true;
}

// Measures the image file open at handle (info.size bytes from where it
// stands) by its kind: a GE header gives position, image and display size;
// the other kinds their picture size, shown whole at 0, 0. A delta image is
// measured by its base. False (logged, except for a base that cannot be
// opened) when refused.
bool MeasureImageFile(TevFileHandle handle, const TevFileInfo& info, const char* name, bool deltaAllowed,
                      ImageMeasure* out) {
  uint8_t head[MeasureHeadBytes] = {};
  const size_t available = std::min<size_t>(info.size, sizeof(head));
  if (!sys::fileReadExact(handle, head, available)) {
    LogError("TevSpriteInfoCreate: %s could not be read", name);
    return false;
  }
  const std::span<const uint8_t> bytes(head, available);
  const sys::ByteReader fields(bytes);
  const auto tooShort = [&](size_t needed) {
    if (available >= needed) return false;
    LogError("TevSpriteInfoCreate: %s refused: %zu bytes are too short for its header", name, available);
    return true;
  };
  switch (DetectImageKind(bytes)) {
    case ImageKind::Ge:
      if (tooShort(28)) return false;
      out->x = static_cast<float>(fields.i32(4));
      out->y = static_cast<float>(fields.i32(8));
      out->imageWidth = fields.i32(12);
      out->imageHeight = fields.i32(16);
      out->displayWidth = fields.i32(20);
      out->displayHeight = fields.i32(24);
      return true;
    case ImageKind::Delta:
      // Both delta forms are read alike, so both are measured by their base.
      if (!deltaAllowed) {
        LogError("TevSpriteInfoCreate: base image %s refused: it is a delta image itself", name);
        return false;
      }
      if (tooShort(48)) return false;
      return MeasureDeltaBase(bytes, name, out);
    case ImageKind::Png:
      if (tooShort(24)) return false;
      out->imageWidth = static_cast<int32_t>(fields.u32BigEndian(16));
      out->imageHeight = static_cast<int32_t>(fields.u32BigEndian(20));
      break;
    case ImageKind::Jpeg: return MeasureJpeg(handle, info, available, name, out);
    case ImageKind::Bmp:
      if (tooShort(26)) return false;
      out->imageWidth = fields.i32(18);
      out->imageHeight = fields.i32(22);
      break;
    case ImageKind::Tga:
      if (tooShort(16)) return false;
      out->imageWidth = fields.u16(12);
      out->imageHeight = fields.u16(14);
      break;
  }
  out->displayWidth = out->imageWidth;
  out->displayHeight = out->imageHeight;
  return true;
}

int32_t RectWidth(const TevRect& rect) { return static_cast<int32_t>(int64_t{rect.right} - rect.left); }
int32_t RectHeight(const TevRect& rect) { return static_cast<int32_t>(int64_t{rect.bottom} - rect.top); }

}  // namespace

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI SpriteRecord* TevSpriteLoad(TevRender* renderList, const char* fileName, int32_t priority) {
  if (!renderList || !ActiveRenderer()) return NoSprite();
  if (!fileName) return nullptr;
  TevFileInfo info{};
  sys::File file(OpenImageFile(fileName, &info));
  if (!file) return nullptr;

  LoadBufferGuard guard;
  uint8_t* buffer = LoadBufferData();
  if (!buffer) {
    LogError("TevSpriteLoad: %s not loaded: there is no load buffer", fileName);
    return nullptr;
  }
  if (!LoadBufferFits(info.size, fileName)) return nullptr;
  std::memset(buffer, 0, 4);
  if (!sys::fileReadExact(file.handle(), buffer, info.size)) {
    LogError("TevSpriteLoad: %s could not be read whole (%u bytes)", fileName, info.size);
    return nullptr;
  }
  file.close();
  if (DetectImageKind({buffer, info.size}) == ImageKind::Delta) return SpriteLoadDelta(renderList, priority, info.size);
  return TevSpriteLoadMemory(renderList, fileName, buffer, info.size, priority);
}

TEVAPI SpriteRecord* TevSpriteInfoCreate(const char* fileName, int32_t width, int32_t height, int32_t priority) {
  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return nullptr;
  ImageMeasure measure;
  if (!fileName) {
    measure.imageWidth = measure.displayWidth = width;
    measure.imageHeight = measure.displayHeight = height;
  } else {
    SpriteSetName(sprite, fileName);
    TevFileInfo info{};
    const sys::File file(OpenImageFile(fileName, &info));
    if (!file || !MeasureImageFile(file.handle(), info, fileName, true, &measure)) {
      SpriteRecordFree(sprite);
      return nullptr;
    }
  }
  sprite->x = measure.x;
  sprite->y = measure.y;
  sprite->imageWidth = measure.imageWidth;
  sprite->imageHeight = measure.imageHeight;
  sprite->width = measure.displayWidth;
  sprite->height = measure.displayHeight;
  sprite->srcRect = {0, 0, measure.displayWidth, measure.displayHeight};
  return sprite;
}

TEVAPI SpriteRecord* TevSpriteCopy(TevRender* renderList, SpriteRecord* source, const TevRect* sourceRect,
                                   const TevRect* destinationRect, int32_t priority) {
  RenderDevice* renderer = ActiveRenderer();
  if (!renderList || !source || !renderer) return NoSprite();
  if (!sourceRect || !destinationRect) {
    LogError("TevSpriteCopy: no source or destination rectangle");
    return nullptr;
  }
  const TevRect from = *sourceRect;
  const int32_t sourceWidth = RectWidth(from);
  const int32_t sourceHeight = RectHeight(from);
  const int32_t destinationWidth = RectWidth(*destinationRect);
  const int32_t destinationHeight = RectHeight(*destinationRect);
  // The scale divides by the source size; an empty rectangle has no scale.
  if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0) {
    LogError("TevSpriteCopy: empty rectangle refused (source %dx%d, destination %dx%d)", sourceWidth, sourceHeight,
             destinationWidth, destinationHeight);
    return nullptr;
  }
  SpriteImage* sourceImage = source->image;
  int32_t pitch = 0;
  const uint32_t* pixels = sourceImage ? renderer->LockPixels(sourceImage, &pitch) : nullptr;
  if (!pixels) {
    LogError("TevSpriteCopy: the source sprite has no pixels");
    return nullptr;
  }
  const bool inside = from.left >= 0 && from.top >= 0 && from.right <= sourceImage->width &&
                      from.bottom <= sourceImage->height && from.right <= pitch;
  const bool fits = int64_t{sourceWidth} * sourceHeight * 4 <= int64_t{LoadBufferSize};
  if (!inside || !fits) {
    renderer->UnlockPixels(sourceImage);
    LogError("TevSpriteCopy: source rectangle (%d, %d, %d, %d) refused: it must lie inside the %dx%d image", from.left,
             from.top, from.right, from.bottom, sourceImage->width, sourceImage->height);
    return nullptr;
  }

  LoadBufferGuard guard;
  auto* staged = reinterpret_cast<uint32_t*>(LoadBufferData());
  if (!staged) {
    renderer->UnlockPixels(sourceImage);
    LogError("TevSpriteCopy: there is no load buffer");
    return nullptr;
  }
  CopyRect32(staged, sourceWidth, sourceHeight, sourceWidth, pixels, from.left, from.top, sourceImage->width,
             sourceImage->height, pitch);
  renderer->UnlockPixels(sourceImage);

  SpriteRecord* sprite = SpriteRecordNew(priority);
  if (!sprite) return nullptr;
  sprite->image = renderer->ImageCreate(destinationWidth, destinationHeight);
  if (!sprite->image) {
    SpriteRecordFree(sprite);
    return nullptr;
  }
  const float scaleX = static_cast<float>(destinationWidth) / static_cast<float>(sourceWidth);
  const float scaleY = static_cast<float>(destinationHeight) / static_cast<float>(sourceHeight);
  int32_t destinationPitch = 0;
  uint32_t* destination = renderer->LockPixels(sprite->image, &destinationPitch);
  if (destination) {
    if (scaleX != 1.0f || scaleY != 1.0f) {
      ScaleBilinear(destination, destinationPitch, destinationHeight, staged, sourceWidth, sourceHeight, scaleX,
                    scaleY);
    } else {
      CopyRect32(destination, destinationWidth, destinationHeight, destinationPitch, staged, 0, 0, sourceWidth,
                 sourceHeight, sourceWidth);
    }
    renderer->UnlockPixels(sprite->image);
  }
  sprite->x = source->x;
  sprite->y = source->y;
  sprite->z = source->z;
  sprite->imageWidth = sprite->image->width;
  sprite->imageHeight = sprite->image->height;
  sprite->width = TruncToInt32(scaleX * static_cast<float>(source->width));
  sprite->height = TruncToInt32(scaleY * static_cast<float>(source->height));
  sprite->srcRect = {0, 0, sprite->width, sprite->height};
  if (SpriteInsertNode(renderList, sprite)) return sprite;
  renderer->ImageRelease(sprite->image->slot);
  TevMemoryFree(sprite->image);
  SpriteRecordFree(sprite);
  return nullptr;
}

}  // extern "C"
