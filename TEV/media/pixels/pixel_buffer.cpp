// Pixel blocks of decoded images: size limits, allocation and release. Any thread.
#include "media/pixels/pixel_buffer.h"

#include "TEV.h"
#include "core/error_report.h"
#include "core/memory.h"

namespace tev {

bool ImageSizeAcceptable(int64_t width, int64_t height, const char* format) {
  if (width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels)
    return true;
  LogError("%s: image size %lldx%lld refused (each side 1 to %lld, at most %lld pixels)", format,
           static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(MaxImageSide),
           static_cast<long long>(MaxImagePixels));
  return false;
}

bool PixelBufferCreate(PixelBuffer* buffer, int32_t width, int32_t height) {
  *buffer = {};
  // An image with a side of 0 is a valid, empty image: it gets a block of no
  // pixels (still a block, so that it counts as an image with pixels) and
  // draws nothing.
  const bool empty =
      (width == 0 || height == 0) && width >= 0 && height >= 0 && width <= MaxImageSide && height <= MaxImageSide;
  if (!empty && !ImageSizeAcceptable(width, height, "image")) return false;
  const int64_t bytes = int64_t{width} * height * 4;
  auto* pixels = static_cast<uint32_t*>(MemoryAllocDense(static_cast<int32_t>(bytes)));
  if (!pixels) return false;
  *buffer = {width, height, pixels, static_cast<int32_t>(bytes)};
  return true;
}

void PixelBufferRelease(PixelBuffer* buffer) {
  if (buffer->pixels) TevMemoryFree(buffer->pixels);
  *buffer = {};
}

}  // namespace tev
