// SDL2_image decoding into 32-bit pixels (sdl_image_decode.h).
#include "media/image/sdl_image_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "core/error_report.h"

namespace tev {

bool DecodeWithSdlImage(std::span<const uint8_t> file, PixelBuffer* out) {
  *out = PixelBuffer{};
  if (file.empty() || file.size() > size_t(INT32_MAX)) {
    LogError("image loader: no bytes to read");
    return false;
  }
  SDL_RWops* stream = SDL_RWFromConstMem(file.data(), int(file.size()));
  if (!stream) return false;
  SDL_Surface* decoded = IMG_Load_RW(stream, 0);
  if (!decoded) {
    // TGA has no mark by which it could be told.
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    decoded = IMG_LoadTyped_RW(stream, 0, "TGA");
  }
  SDL_RWclose(stream);
  if (!decoded) {
    LogError("image loader: the file is refused (%s)", IMG_GetError());
    return false;
  }
  bool filled = false;
  if (ImageSizeAcceptable(decoded->w, decoded->h, "image loader")) {
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    if (argb && PixelBufferCreate(out, argb->w, argb->h)) {
      const bool locked = SDL_MUSTLOCK(argb) ? SDL_LockSurface(argb) == 0 : true;
      if (locked) {
        // A picture without an alpha channel of its own is opaque.
        const bool opaque = !SDL_ISPIXELFORMAT_ALPHA(decoded->format->format) && !decoded->format->palette;
        for (int32_t y = 0; y < argb->h; ++y) {
          const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                              size_t(y) * size_t(argb->pitch));
          uint32_t* target = out->pixels + size_t(y) * size_t(argb->w);
          std::memcpy(target, row, size_t(argb->w) * 4);
          if (opaque)
            for (int32_t x = 0; x < argb->w; ++x) target[x] |= 0xFF000000u;
        }
        if (SDL_MUSTLOCK(argb)) SDL_UnlockSurface(argb);
        filled = true;
      }
    }
    if (argb) SDL_FreeSurface(argb);
    if (!filled) {
      PixelBufferRelease(out);
      LogError("image loader: out of memory for a %dx%d picture", decoded->w, decoded->h);
    }
  }
  SDL_FreeSurface(decoded);
  return filled;
}

}  // namespace tev
