// The image-kind test by magic bytes. Pure function of the bytes; any thread.
#include "media/image/image_kind.h"

#include <cstring>

namespace tev {
namespace {

bool StartsWith(std::span<const uint8_t> file, const void* magic, size_t length) {
  return file.size() >= length && std::memcmp(file.data(), magic, length) == 0;
}

}  // namespace

ImageKind DetectImageKind(std::span<const uint8_t> file) {
  static constexpr uint8_t Ge[] = {0x47, 0x45};
  static constexpr uint8_t Png[] = {0x89, 0x50, 0x4E, 0x47};
  // A JPEG whose first segment is not the JFIF APP0 segment is not taken as
  // JPEG; it falls through to the TGA reader, which refuses it.
  static constexpr uint8_t Jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
  static constexpr uint8_t Bmp[] = {0x42, 0x4D};
  if (StartsWith(file, Ge, sizeof(Ge))) return ImageKind::Ge;
  if (StartsWith(file, "PGD2", 4) || StartsWith(file, "PGD3", 4)) return ImageKind::Delta;
  if (StartsWith(file, Png, sizeof(Png))) return ImageKind::Png;
  if (StartsWith(file, Jpeg, sizeof(Jpeg))) return ImageKind::Jpeg;
  if (StartsWith(file, Bmp, sizeof(Bmp))) return ImageKind::Bmp;
  return ImageKind::Tga;
}

}  // namespace tev
