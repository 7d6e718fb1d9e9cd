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
  JpegErrorManager errors;
  JpegInstallErrors(reinterpret_cast<j_common_ptr>(info), &errors);
  if (setjmp(errors.jump)) {
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(reinterpret_cast<j_common_ptr>(info), message);
    LogError("JPEG encoding failed: %s", message);
    jpeg_destroy_compress(info);
    return false;
  }
  jpeg_create_compress(info);
  jpeg_mem_dest(info, block, size);
  info->image_width = static_cast<JDIMENSION>(picture.width);
  info->image_height = static_cast<JDIMENSION>(picture.height);
  // The pixels are bytes B, G, R, A in memory; the alpha byte is skipped.
  info->input_components = 4;
  info->in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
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
  if (encoded) out->assign(block, block + size);
  std::free(block);
  return encoded;
}

}  // namespace tev
