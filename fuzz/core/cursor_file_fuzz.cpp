// Arbitrary bytes as a cursor file: the parser accepts only a size whose
// pixels lie inside the bytes, and turning an accepted image into top-down
// pixels reads nothing outside it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tev::CursorImage image{};
  if (!tev::ParseCursorFile(data, size, &image)) return 0;
  const size_t pixels = size_t(image.width) * size_t(image.height);
  if (image.width <= 0 || image.height <= 0 || tev::CursorFileHeaderSize + pixels * 4 > size) __builtin_trap();
  std::vector<uint32_t> out(pixels);
  tev::CursorImageToArgb(image, out.data());
  return 0;
}
