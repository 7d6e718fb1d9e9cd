// JPEG encoding through libjpeg-turbo's memory destination.
#include "media/image/image_encode.h"
#include "media/image/jpeg_error.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "core/error_report.h"

namespace tev {
namespace {

// Compresses into a block that libjpeg allocates; false on an encoder error.
bool CompressInto(jpeg_compress_struct* info, const PixelBuffer& picture, int quality, unsigned char** block,
                  unsigned long* size) {
  // The error manager must outlive every libjpeg call below, since info->err points into it; any
  // fatal encoder error from here on jumps back to the setjmp that follows.
  JpegErrorManager errors;
  JpegInstallErrors(reinterpret_cast<j_common_ptr>(info), &errors);
  // setjmp returns 0 on the first pass; when error_exit jumps back it returns 1, and this branch
  // logs libjpeg's last message and frees the compressor. Whatever block holds is freed by
  // EncodeJpeg either way.
  if (setjmp(errors.jump)) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(reinterpret_cast<j_common_ptr>(info), message);
    LogError("JPEG encoding failed: %s", message);
    jpeg_destroy_compress(info);
    return false;
  }
  // Creation must come after the error manager is installed, because a failure while creating also
  // goes through info->err. With block null, the memory destination allocates and grows the output
  // itself, then sets block and size.
  jpeg_create_compress(info);
  jpeg_mem_dest(info, block, size);
  info->image_width = static_cast<JDIMENSION>(picture.width);
  info->image_height = static_cast<JDIMENSION>(picture.height);
  // The pixels are bytes B, G, R, A in memory; the alpha byte is skipped.
  info->input_components = 4;
  info->in_color_space = JCS_EXT_BGRX;
  // The defaults are chosen from in_color_space, so they must be set after it. Quality must be set
  // after the defaults, or the defaults would reset the tables.
  jpeg_set_defaults(info);
  // TRUE forces baseline-compatible quantisation tables (entries limited to 255), which matters
  // only at low qualities.
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    // Rows are taken as packed, width pixels apart. For example, at width 640, scanline 2 starts
    // at pixel 1280.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(picture.pixels + size_t(info->next_scanline) * size_t(picture.width));
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return true;
}

}  // namespace

bool EncodeJpeg(const PixelBuffer& picture, int quality, std::vector<uint8_t>* out) {
  out->clear();
  if (!picture.pixels || picture.width <= 0 || picture.height <= 0) {
    LogError("JPEG encoding refused: the picture has no pixels");
    return false;
  }
  jpeg_compress_struct info{};
  unsigned char* block = nullptr;
  unsigned long size = 0;
  const bool encoded = CompressInto(&info, picture, quality, &block, &size);
  // The bytes are copied out only on success. The block came from libjpeg's memory destination,
  // which allocates with malloc, hence std::free.
  if (encoded) out->assign(block, block + size);
  std::free(block);
  return encoded;
}

}  // namespace tev

// PNG encoding through libpng, writing into a growing byte vector.
#include <png.h>

namespace tev {
namespace {

// Appends each piece libpng produces to the vector given as the I/O pointer in png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void PngFlush(png_structp) {}

// libpng requires that an error handler not return; png_longjmp goes back to the setjmp in
// EncodePng.
void PngError(png_structp png, png_const_charp message) {
  LogError("PNG encoding failed: %s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped without a log line.
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const PixelBuffer& picture, bool alpha, std::vector<uint8_t>* out) {
  out->clear();
  if (!picture.pixels || picture.width <= 0 || picture.height <= 0) {
    LogError("PNG encoding refused: the picture has no pixels");
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  // A null info is caught by the test below before setjmp is armed.
  png_infop info = png_create_info_struct(png);
  // One row of the output format, converted from the pixels as it is written.
  std::vector<uint8_t> row(size_t(picture.width) * (alpha ? 4 : 3));
  // After a libpng error, PngError jumps back here with a nonzero value. The structs are destroyed
  // and out is emptied, so a partly written file is never returned.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    out->clear();
    return false;
  }
  png_set_write_fn(png, out, PngWrite, PngFlush);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint32_t* source = picture.pixels + size_t(y) * size_t(picture.width);
    uint8_t* at = row.data();
    for (int32_t x = 0; x < picture.width; ++x) {
      // Each 0xAARRGGBB pixel becomes R, G, B and, with alpha, A. For example, 0x80FF2010 gives
      // the bytes FF 20 10 80.
      const uint32_t pixel = source[x];
      *at++ = uint8_t(pixel >> 16);
      *at++ = uint8_t(pixel >> 8);
      *at++ = uint8_t(pixel);
      if (alpha) *at++ = uint8_t(pixel >> 24);
    }
    png_write_row(png, row.data());
  }
  // Writes the file's closing chunk after the last row.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace tev
