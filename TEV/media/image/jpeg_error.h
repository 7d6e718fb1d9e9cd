// libjpeg's error handling for the engine's JPEG decoder and encoder: fatal
// errors jump back to the caller's setjmp instead of ending the process, and
// warnings are silent.
#pragma once

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace tev {

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Installs the manager on a codec's common part. error_exit must not return:
// it jumps to manager->jump, whose frame may hold no objects with destructors.
inline void JpegInstallErrors(j_common_ptr info, JpegErrorManager* manager) {
  info->err = jpeg_std_error(&manager->base);
  manager->base.error_exit = [](j_common_ptr failed) {
    auto* owner = reinterpret_cast<JpegErrorManager*>(failed->err);
    std::longjmp(owner->jump, 1);
  };
  manager->base.emit_message = [](j_common_ptr, int) {};
}

}  // namespace tev
