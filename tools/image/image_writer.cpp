// The GE and delta image writers, and PNG in and out (see image_writer.h).
//
// GE file: a 32-byte header (magic "GE", header size, x, y, width, height,
// cell width, cell height, method), then the data block: the unpacked size,
// a word not read, and the raw pixels (method 0) or the LZ stream of the
// row-predicted block (method 3: a head {0, bits per pixel, width, height},
// a filter byte per row, the rows as B, G, R, A bytes). A delta file has a
// 56-byte head (magic "PGD3", the rectangle, bits per pixel, the base name,
// the unpacked size) and the LZ stream of its filter bytes and rows.
#include "image_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lz_pack.h"

namespace geimage {
namespace {

constexpr uint32_t GeMagic = 0x4547;  // the bytes "GE"
constexpr uint32_t GeHeaderSize = 32;
constexpr uint16_t MethodRaw = 0;
constexpr uint16_t MethodRowPredicted = 3;
constexpr uint16_t BitsPerPixel = 32;
constexpr size_t DeltaHeadSize = 56;
constexpr size_t DeltaBaseNameOffset = 14;
constexpr size_t DeltaBaseNameBytes = 34;  // with its terminator
constexpr int32_t SideLimit = 65535;
constexpr uint64_t UnpackedLimit = 64ull << 20;

// Filter bytes: what the decoder reconstructs each row from.
constexpr uint8_t FilterNone = 0;
constexpr uint8_t FilterLeft = 1;  // pixel = the pixel to its left - stored
constexpr uint8_t FilterUp = 2;    // pixel = the pixel above - stored

void Put(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Append(Bytes& out, const Bytes& more) {
  const size_t at = out.size();
  out.resize(at + more.size());
  if (!more.empty()) std::memcpy(out.data() + at, more.data(), more.size());
}

// One row's pixels as stored bytes: B, G, R, A each.
void RowBytes(const uint32_t* pixels, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x)
    for (int channel = 0; channel < 4; ++channel) out[4 * x + channel] = static_cast<uint8_t>(pixels[x] >> (8 * channel));
}

// The filter bytes and then the rows of a row-predicted block. Each row takes
// the filter (none, left or up) whose stored bytes lie nearest to zero, which
// is what packs best. The decoder rebuilds each row from the rows it has
// already rebuilt, which equal the source rows here: the filters are exact.
Bytes PredictRows(const uint32_t* pixels, int32_t width, int32_t height, size_t pitch) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  Bytes filters(static_cast<size_t>(height));
  Bytes rows(rowBytes * static_cast<size_t>(height));
  std::vector<uint8_t> above(rowBytes), current(rowBytes), trial(rowBytes), best(rowBytes);
  auto cost = [](const std::vector<uint8_t>& bytes) {
    uint64_t sum = 0;
    for (uint8_t byte : bytes) sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(byte)));
    return sum;
  };
  for (int32_t y = 0; y < height; ++y) {
    RowBytes(pixels + static_cast<size_t>(y) * pitch, width, current.data());
    best = current;
    uint64_t bestCost = cost(best);
    uint8_t bestFilter = FilterNone;
    for (size_t i = 0; i < rowBytes; ++i) trial[i] = i < 4 ? current[i] : static_cast<uint8_t>(current[i - 4] - current[i]);
    if (uint64_t c = cost(trial); c < bestCost) bestCost = c, bestFilter = FilterLeft, best = trial;
    if (y > 0) {
      for (size_t i = 0; i < rowBytes; ++i) trial[i] = static_cast<uint8_t>(above[i] - current[i]);
      if (uint64_t c = cost(trial); c < bestCost) bestCost = c, bestFilter = FilterUp, best = trial;
    }
    filters[static_cast<size_t>(y)] = bestFilter;
    std::memcpy(rows.data() + rowBytes * static_cast<size_t>(y), best.data(), rowBytes);
    above.swap(current);
  }
  Append(filters, rows);
  return filters;
}

bool WithinPackLimits(int32_t width, int32_t height, const char* what, std::string* error) {
  const uint64_t unpacked = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 + height + 8;
  if (width <= SideLimit && height <= SideLimit && unpacked <= UnpackedLimit) return true;
  *error = std::string(what) + " of " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels is beyond what the game unpacks (65535 pixels a side, 64 MiB)";
  return false;
}

}  // namespace

bool EncodeGe(const Picture& picture, const GeOptions& options, std::vector<uint8_t>* file, std::string* error) {
  if (picture.width <= 0 || picture.height <= 0) {
    *error = "the picture is empty";
    return false;
  }
  const int32_t cellWidth = options.cellWidth ? options.cellWidth : picture.width;
  const int32_t cellHeight = options.cellHeight ? options.cellHeight : picture.height;
  if (cellWidth <= 0 || cellHeight <= 0 || cellWidth > picture.width || cellHeight > picture.height) {
    *error = "a cell of " + std::to_string(cellWidth) + "x" + std::to_string(cellHeight) + " does not fit the " +
             std::to_string(picture.width) + "x" + std::to_string(picture.height) + " picture";
    return false;
  }
  if (options.packed && !WithinPackLimits(picture.width, picture.height, "a packed picture", error)) return false;
  file->clear();
  Put(*file, GeMagic, 2);
  Put(*file, GeHeaderSize, 2);
  Put(*file, static_cast<uint32_t>(options.x), 4);
  Put(*file, static_cast<uint32_t>(options.y), 4);
  Put(*file, static_cast<uint32_t>(picture.width), 4);
  Put(*file, static_cast<uint32_t>(picture.height), 4);
  Put(*file, static_cast<uint32_t>(cellWidth), 4);
  Put(*file, static_cast<uint32_t>(cellHeight), 4);
  Put(*file, options.packed ? MethodRowPredicted : MethodRaw, 2);
  Put(*file, 0, 2);
  if (!options.packed) {
    Put(*file, 0, 4);
    Put(*file, 0, 4);
    for (uint32_t pixel : picture.pixels) Put(*file, pixel, 4);
    return true;
  }
  Bytes block;
  Put(block, 0, 2);
  Put(block, BitsPerPixel, 2);
  Put(block, static_cast<uint32_t>(picture.width), 2);
  Put(block, static_cast<uint32_t>(picture.height), 2);
  Append(block, PredictRows(picture.pixels.data(), picture.width, picture.height, static_cast<size_t>(picture.width)));
  Put(*file, static_cast<uint32_t>(block.size()), 4);
  Put(*file, 0, 4);
  Append(*file, LzPack(block));
  return true;
}

bool EncodeDelta(const Picture& base, const Picture& picture, const std::string& baseName,
                 std::vector<uint8_t>* file, std::string* error) {
  if (base.width != picture.width || base.height != picture.height) {
    *error = "the base is " + std::to_string(base.width) + "x" + std::to_string(base.height) + ", the picture " +
             std::to_string(picture.width) + "x" + std::to_string(picture.height) + ": a delta needs the same size";
    return false;
  }
  if (baseName.empty() || baseName.size() >= DeltaBaseNameBytes) {
    *error = "the base name \"" + baseName + "\" must have 1 to 33 bytes";
    return false;
  }
  int32_t left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x)
      if (base.At(x, y) != picture.At(x, y)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) {
    *error = "no pixel differs from the base";
    return false;
  }
  const int32_t width = right - left + 1;
  const int32_t height = bottom - top + 1;
  if (!WithinPackLimits(width, height, "a changed rectangle", error)) return false;
  // The game XORs the rectangle into the base's pixels.
  std::vector<uint32_t> masks(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      masks[static_cast<size_t>(y) * width + x] = base.At(left + x, top + y) ^ picture.At(left + x, top + y);
  const Bytes unpacked = PredictRows(masks.data(), width, height, static_cast<size_t>(width));
  file->assign({'P', 'G', 'D', '3'});
  Put(*file, static_cast<uint32_t>(left), 2);
  Put(*file, static_cast<uint32_t>(top), 2);
  Put(*file, static_cast<uint32_t>(width), 2);
  Put(*file, static_cast<uint32_t>(height), 2);
  Put(*file, BitsPerPixel, 2);
  file->resize(DeltaBaseNameOffset + DeltaBaseNameBytes, 0);
  std::memcpy(file->data() + DeltaBaseNameOffset, baseName.data(), baseName.size());
  Put(*file, static_cast<uint32_t>(unpacked.size()), 4);
  Put(*file, 0, 4);
  static_assert(DeltaBaseNameOffset + DeltaBaseNameBytes + 8 == DeltaHeadSize);
  Append(*file, LzPack(unpacked));
  return true;
}

bool ReadPng(const std::string& path, Picture* picture, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = "cannot read it as a PNG: " + std::string(image.message);
    return false;
  }
  // B, G, R, A bytes: little-endian 0xAARRGGBB words.
  image.format = PNG_FORMAT_BGRA;
  picture->width = static_cast<int32_t>(image.width);
  picture->height = static_cast<int32_t>(image.height);
  picture->pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) {
    *error = "cannot read it as a PNG: " + std::string(image.message);
    png_image_free(&image);
    return false;
  }
  for (uint32_t& pixel : picture->pixels) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&pixel);
    pixel = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }
  return true;
}

bool WritePng(const std::string& path, const Picture& picture, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 4);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        const uint32_t p = picture.At(x, y);
        row[4 * x] = static_cast<uint8_t>(p >> 16);
        row[4 * x + 1] = static_cast<uint8_t>(p >> 8);
        row[4 * x + 2] = static_cast<uint8_t>(p);
        row[4 * x + 3] = static_cast<uint8_t>(p >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  ok = std::fclose(file) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file) ok = std::fclose(file) == 0 && ok;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

}  // namespace geimage
