// The engine's BMP and TGA reading source compiled into the game program
// inside a namespace of its own. What that source takes from the engine (its
// log line, the image size limits, the pixel block) is given here by the
// program, so that the reader needs nothing of the engine library.
#include "presentation/mask_decode.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// The reader's headers first, in the global namespace; the reader's own
// includes are then skipped.
#include "core/error_report.h"
#include "media/image/bmp_tga.h"
#include "media/pixels/pixel_buffer.h"
#include "sys/byte_stream.h"
#include "sys/debug_output.h"

namespace adv::mask_reader {

using ::tev::MaxImagePixels;
using ::tev::MaxImageSide;
// The reader's pixel record, of the engine's layout but a type of the
// program's, so that only the functions below are found for it.
struct PixelBuffer {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* pixels = nullptr;
  int32_t byteSize = 0;
};

void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) {
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  sys::debugOutput(std::string(line) + "\n");
}

bool ImageSizeAcceptable(int64_t width, int64_t height, const char* format) {
  if (width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide && width * height <= MaxImagePixels)
    return true;
  LogError("%s: image size %lldx%lld refused", format, static_cast<long long>(width), static_cast<long long>(height));
  return false;
}

// The pixel block from the program's heap.
bool PixelBufferCreate(PixelBuffer* buffer, int32_t width, int32_t height) {
  *buffer = {};
  if (!ImageSizeAcceptable(width, height, "image")) return false;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  auto* pixels = static_cast<uint32_t*>(std::calloc(bytes, 1));
  if (!pixels) return false;
  *buffer = {width, height, pixels, static_cast<int32_t>(bytes)};
  return true;
}

#include "media/image/bmp_tga.cpp"

}  // namespace adv::mask_reader

namespace adv {

int32_t AdvBmpDecode(TevPixelBuffer* record, std::span<const uint8_t> file) {
  if (!record) return 0;
  *record = {};
  mask_reader::PixelBuffer pixels;
  if (!mask_reader::tev::ReadBmpTga(&pixels, file)) return 0;
  *record = {pixels.width, pixels.height, pixels.pixels, pixels.byteSize};
  return 1;
}

void AdvBmpRelease(TevPixelBuffer* record) {
  if (!record) return;
  std::free(record->pixels);
  *record = {};
}

}  // namespace adv
