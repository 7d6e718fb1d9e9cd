// PNG and JPEG decoding through libpng (after the direct decoder for the
// common PNG files) and libjpeg-turbo, and the decoder chosen by image kind. Any thread; the libraries keep no shared state here.
#include "media/image/image_codec.h"
#include "media/image/jpeg_error.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>
// The message codes (JWRN_HIT_MARKER).
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/error_report.h"
#include "media/image/bmp_tga.h"
#include "media/image/ge_image.h"
#include "media/image/image_kind.h"
#include "media/image/png_direct.h"

namespace tev {

bool DecodePng(std::span<const uint8_t> file, PixelBuffer* out) {
  // The common files without libpng's row-by-row work, with the same pixels;
  // libpng takes every other one.
  if (DecodePngDirect(file, out)) return true;
  return DecodePngWithLibpng(file, out);
}

bool DecodePngWithLibpng(std::span<const uint8_t> file, PixelBuffer* out) {
  *out = {};
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    LogError("PNG image refused: %s", image.message);
    png_image_free(&image);
    return false;
  }
  if (!ImageSizeAcceptable(image.width, image.height, "PNG image")) {
    png_image_free(&image);
    return false;
  }
  // B, G, R, A bytes: the engine's pixel word. Without alpha in the file,
  // libpng fills 255.
  image.format = PNG_FORMAT_BGRA;
  if (!PixelBufferCreate(out, int32_t(image.width), int32_t(image.height))) {
    png_image_free(&image);
    return false;
  }
  if (!png_image_finish_read(&image, nullptr, out->pixels, int32_t(image.width) * 4, nullptr)) {
    LogError("PNG image refused: %s", image.message);
    png_image_free(&image);
    PixelBufferRelease(out);
    return false;
  }
  return true;
}

namespace {

void LogJpegError(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  info->err->format_message(info, message);
  if (info->err->msg_code == JWRN_HIT_MARKER) {
    LogError("JPEG image refused: the file ends before its last scan is complete (%s)", message);
    return;
  }
  LogError("JPEG image refused: %s", message);
}

// Warnings stay silent but one: scan data that runs out before the picture
// is complete. libjpeg would go on and fill the rest with grey, so a file of
// a few bytes could declare a picture of 64 Mpixel and cost a second of
// decoding; such a file is corrupt and refused. A file that only lacks its
// end marker after complete scan data is still read.
void StopAtTruncatedScan(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER) info->err->error_exit(info);
}

// Converts one row of (inverted, as Adobe writes them) CMYK samples.
void CmykRowToArgb(const uint8_t* in, uint32_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, in += 4) {
    const uint32_t k = in[3];
    const uint32_t r = in[0] * k / 255, g = in[1] * k / 255, b = in[2] * k / 255;
    out[x] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

// The decode proper. Returns 1 on success, 0 on refusal; out is released on
// refusal by the caller. cmykRow is a caller-owned row for CMYK images.
int DecodeJpegInto(jpeg_decompress_struct* info, JpegErrorManager* errors, std::span<const uint8_t> file,
                   PixelBuffer* out, uint8_t** cmykRow) {
  if (setjmp(errors->jump)) {
    LogJpegError(reinterpret_cast<j_common_ptr>(info));
    return 0;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(info, TRUE);
  if (!ImageSizeAcceptable(info->image_width, info->image_height, "JPEG image")) return 0;
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(info);
  if (!PixelBufferCreate(out, int32_t(info->output_width), int32_t(info->output_height))) return 0;
  if (cmyk) {
    *cmykRow = static_cast<uint8_t*>(std::malloc(size_t(info->output_width) * 4));
    if (!*cmykRow) return 0;
  }
  while (info->output_scanline < info->output_height) {
    const uint32_t y = info->output_scanline;
    uint32_t* row = out->pixels + size_t(y) * info->output_width;
    JSAMPROW target = cmyk ? *cmykRow : reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(info, &target, 1) != 1) break;
    if (cmyk) CmykRowToArgb(*cmykRow, row, info->output_width);
  }
  // BGRA output leaves the fourth byte 255, the alpha every JPEG pixel gets.
  jpeg_finish_decompress(info);
  return 1;
}

}  // namespace

bool DecodeJpeg(std::span<const uint8_t> file, PixelBuffer* out) {
  *out = {};
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  std::memset(&info, 0, sizeof(info));
  JpegInstallErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
  errors.base.emit_message = StopAtTruncatedScan;
  uint8_t* cmykRow = nullptr;
  const int decoded = DecodeJpegInto(&info, &errors, file, out, &cmykRow);
  jpeg_destroy_decompress(&info);
  std::free(cmykRow);
  if (!decoded) PixelBufferRelease(out);
  return decoded != 0;
}

namespace {

int ReadJpegHeader(jpeg_decompress_struct* info, JpegErrorManager* errors, std::span<const uint8_t> file) {
  if (setjmp(errors->jump)) {
    LogJpegError(reinterpret_cast<j_common_ptr>(info));
    return 0;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(info, TRUE);
  return 1;
}

}  // namespace

bool JpegImageSize(std::span<const uint8_t> file, int32_t* width, int32_t* height) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  std::memset(&info, 0, sizeof(info));
  JpegInstallErrors(reinterpret_cast<j_common_ptr>(&info), &errors);
  const int read = ReadJpegHeader(&info, &errors, file);
  if (read) {
    *width = static_cast<int32_t>(info.image_width);
    *height = static_cast<int32_t>(info.image_height);
  }
  jpeg_destroy_decompress(&info);
  return read != 0;
}

bool DecodeImageFile(std::span<const uint8_t> file, std::span<uint8_t> scratch, PixelBuffer* out) {
  *out = {};
  switch (DetectImageKind(file)) {
    case ImageKind::Ge:
      return GeDecodeImage(file, scratch, out);
    case ImageKind::Delta:
      LogError("image refused: a delta image needs its base image");
      return false;
    case ImageKind::Png:
      return DecodePng(file, out);
    case ImageKind::Jpeg:
      return DecodeJpeg(file, out);
    case ImageKind::Bmp:
    case ImageKind::Tga:
      return ReadBmpTga(out, file);
  }
  return false;
}

}  // namespace tev
