// BMP and TGA reading. Pure function of the file image apart from the pixel
// block it allocates; any thread.
#include "media/image/bmp_tga.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/error_report.h"
#include "sys/byte_stream.h"
#include "sys/debug_output.h"

namespace tev {
namespace {

constexpr const char* IndexColorText = "err : match / tga index color";
constexpr const char* BrokenText = "err : load memory / bloken?";

// Writes the reader's own refusal text, then a line saying why.
bool Refuse(const char* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Refuse(const char* text, const char* format, ...) {
  sys::debugOutput(std::string(text) + "\n");
  char reason[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof(reason), format, arguments);
  va_end(arguments);
  LogError("%s", reason);
  return false;
}

// The refusal text alone, where the reason has been logged already.
bool Refuse(const char* text) {
  sys::debugOutput(std::string(text) + "\n");
  return false;
}

uint32_t Pixel24(const uint8_t* p) { return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint32_t Pixel32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Converts one stored row into 32-bit pixels.
void ConvertRow(const uint8_t* in, uint32_t* out, int32_t width, int bitsPerPixel, const uint32_t* palette,
                uint32_t paletteEntries) {
  switch (bitsPerPixel) {
    case 8:
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = in[x];
        if (palette)
          out[x] = v < paletteEntries ? palette[v] : 0xFF000000u;
        else
          out[x] = 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | v;  // TGA grey
      }
      break;
    case 24:
      for (int32_t x = 0; x < width; ++x) out[x] = Pixel24(in + 3 * size_t(x));
      break;
    default:
      for (int32_t x = 0; x < width; ++x) out[x] = Pixel32(in + 4 * size_t(x));
      break;
  }
}

struct Layout {
  int32_t width = 0;
  int32_t height = 0;
  int bitsPerPixel = 0;
  uint64_t dataOffset = 0;
  uint64_t stride = 0;    // bytes between stored rows
  bool topDown = false;   // first stored row is the top row
  uint32_t palette[256];  // BMP 8-bit colour table as pixels
  uint32_t paletteEntries = 0;
  bool hasPalette = false;
};

bool DepthSupported(int bitsPerPixel) { return bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32; }

bool ReadBmpLayout(const sys::ByteReader& file, Layout* layout) {
  if (file.size() < 54)
    return Refuse(BrokenText, "BMP image refused: %zu bytes is too short for its headers", file.size());
  const uint32_t infoSize = file.u32(14);
  const int32_t width = file.i32(18);
  const int32_t storedHeight = file.i32(22);
  const int bitsPerPixel = file.u8(28);
  const uint32_t compression = file.u32(30);
  if (infoSize < 40) return Refuse(BrokenText, "BMP image refused: information header of %u bytes", infoSize);
  if (!DepthSupported(bitsPerPixel))
    return Refuse(BrokenText, "BMP image refused: %d bits per pixel not supported", bitsPerPixel);
  // Method 3 (bit-field masks) is accepted at 32 bits, where the pixels are
  // read as stored; every other method is compressed.
  if (compression != 0 && !(compression == 3 && bitsPerPixel == 32))
    return Refuse(BrokenText, "BMP image refused: compression method %u not supported", compression);
  const int64_t height = storedHeight < 0 ? -int64_t{storedHeight} : storedHeight;
  if (!ImageSizeAcceptable(width, height, "BMP image")) return Refuse(BrokenText);

  layout->width = width;
  layout->height = int32_t(height);
  layout->bitsPerPixel = bitsPerPixel;
  layout->topDown = storedHeight < 0;
  layout->dataOffset = file.u32(10);
  const uint64_t rowBytes = uint64_t(width) * bitsPerPixel / 8;
  layout->stride = (rowBytes + 3) & ~uint64_t{3};

  if (bitsPerPixel == 8) {
    // The colour table follows the information header; entries that the
    // header does not count, or that lie past the end of the file, are
    // missing and their indices give black.
    const uint64_t tableStart = 14 + uint64_t{infoSize};
    const uint32_t used = file.u32(46);
    uint64_t entries = used == 0 || used > 256 ? 256 : used;
    const uint64_t available = tableStart <= file.size() ? (file.size() - tableStart) / 4 : 0;
    if (entries > available) entries = available;
    layout->hasPalette = true;
    layout->paletteEntries = uint32_t(entries);
    for (uint32_t i = 0; i < entries; ++i) {
      const uint64_t at = tableStart + 4 * uint64_t{i};
      layout->palette[i] = 0xFF000000u | uint32_t(file.u8(at + 2)) << 16 | uint32_t(file.u8(at + 1)) << 8 | file.u8(at);
    }
  }
  return true;
}

bool ReadTgaLayout(const sys::ByteReader& file, Layout* layout) {
  if (file.size() < 18)
    return Refuse(BrokenText, "TGA image refused: %zu bytes is too short for its header", file.size());
  const int idLength = file.u8(0);
  const int mapType = file.u8(1);
  const int imageType = file.u8(2);
  const int32_t width = file.u16(12);
  const int32_t height = file.u16(14);
  const int bitsPerPixel = file.u8(16);
  const int descriptor = file.u8(17);
  if (mapType == 1) return Refuse(IndexColorText, "TGA image refused: colour-mapped images are not supported");
  // Colour-mapped (1, 9), run-length (9, 10, 11) and Huffman-coded (32, 33)
  // pixels cannot be read as rows; every other type is read by its depth.
  if (imageType == 1 || (imageType >= 9 && imageType <= 11) || imageType == 32 || imageType == 33)
    return Refuse(BrokenText, "TGA image refused: image type %d (colour-mapped or compressed)", imageType);
  if (!DepthSupported(bitsPerPixel))
    return Refuse(BrokenText, "TGA image refused: %d bits per pixel not supported", bitsPerPixel);
  if (!ImageSizeAcceptable(width, height, "TGA image")) return Refuse(BrokenText);
  layout->width = width;
  layout->height = height;
  layout->bitsPerPixel = bitsPerPixel;
  // The pixels follow the image ID field; the descriptor's bit 5 puts the
  // first stored row at the top.
  layout->dataOffset = 18 + uint64_t(idLength);
  layout->stride = uint64_t(width) * bitsPerPixel / 8;
  layout->topDown = (descriptor & 0x20) != 0;
  return true;
}

}  // namespace

bool ReadBmpTga(PixelBuffer* out, std::span<const uint8_t> file) {
  *out = {};
  const sys::ByteReader bytes(file);
  const bool bmp = file.size() >= 2 && file[0] == 0x42 && file[1] == 0x4D;
  Layout layout;
  if (!(bmp ? ReadBmpLayout(bytes, &layout) : ReadTgaLayout(bytes, &layout))) return false;

  const uint64_t rowBytes = uint64_t(layout.width) * layout.bitsPerPixel / 8;
  if (!bytes.fits(layout.dataOffset, layout.stride * (layout.height - 1) + rowBytes))
    return Refuse(BrokenText, "%s image refused: %dx%d pixels of %d bits run past the end of the file (%zu bytes)",
                  bmp ? "BMP" : "TGA", layout.width, layout.height, layout.bitsPerPixel, file.size());

  if (!PixelBufferCreate(out, layout.width, layout.height)) return false;
  const uint8_t* data = file.data() + layout.dataOffset;
  for (int32_t row = 0; row < layout.height; ++row) {
    // Rows are stored bottom-up unless the file says otherwise.
    const int32_t target = layout.topDown ? row : layout.height - 1 - row;
    ConvertRow(data + layout.stride * row, out->pixels + size_t(target) * layout.width, layout.width,
               layout.bitsPerPixel, layout.hasPalette ? layout.palette : nullptr, layout.paletteEntries);
  }
  return true;
}

}  // namespace tev
