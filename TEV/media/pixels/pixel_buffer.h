// 32-bit pixel blocks shared by the image decoders, the pixel kernels and the
// renderers. A pixel is the word 0xAARRGGBB (bytes B, G, R, A in memory);
// rows run top-down. A pitch is the distance between two row starts, in pixels.
//
// Limits every decoder applies before it allocates: each side at most
// MaxImageSide pixels and at most MaxImagePixels pixels in all (256 MiB of
// pixels), sizes computed in 64 bits.
#pragma once

#include <cstdint>

namespace tev {

inline constexpr int64_t MaxImageSide = 32768;
inline constexpr int64_t MaxImagePixels = int64_t{1} << 26;

// An image in memory: width x height pixels, rows width pixels apart. The
// pixel block comes from TevMemoryAlloc; its owner frees it with
// PixelBufferRelease. byteSize = width x height x 4.
struct PixelBuffer {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* pixels = nullptr;
  int32_t byteSize = 0;
};

// A writable block of someone else's pixels: width x height pixels, rows
// pitch pixels apart (pitch >= width). Decoders write only inside it.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
};

// True when a width x height image is within the limits above; otherwise logs
// "<format>: image size WxH refused ..." and returns false.
bool ImageSizeAcceptable(int64_t width, int64_t height, const char* format);

// Gives buffer a zero-filled pixel block of width x height (within the
// limits); false, with the buffer left empty, when that fails. A side of 0
// (the other from 0 to MaxImageSide) gives an empty image: a block of no
// pixels, byteSize 0. Decoders refuse such sizes first (ImageSizeAcceptable).
bool PixelBufferCreate(PixelBuffer* buffer, int32_t width, int32_t height);
// Frees the pixel block and empties the record.
void PixelBufferRelease(PixelBuffer* buffer);

inline PixelTarget TargetOf(const PixelBuffer& buffer) {
  return {buffer.pixels, buffer.width, buffer.height, buffer.width};
}

// Owns a PixelBuffer for the length of a scope (tests, tools, temporary images).
class ScopedPixelBuffer {
 public:
  ScopedPixelBuffer() = default;
  ~ScopedPixelBuffer() { PixelBufferRelease(&buffer_); }
  ScopedPixelBuffer(const ScopedPixelBuffer&) = delete;
  ScopedPixelBuffer& operator=(const ScopedPixelBuffer&) = delete;
  PixelBuffer* get() { return &buffer_; }
  const PixelBuffer& operator*() const { return buffer_; }
  const PixelBuffer* operator->() const { return &buffer_; }

 private:
  PixelBuffer buffer_;
};

}  // namespace tev
