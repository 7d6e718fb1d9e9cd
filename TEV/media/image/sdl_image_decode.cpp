// SDL2_image decoding into 32-bit pixels (sdl_image_decode.h).
#include "media/image/sdl_image_decode.h"

#include <SDL.h>
#include <dlfcn.h>
#include <SDL_image.h>

#include <cstring>

#include "core/error_report.h"

namespace tev {
namespace {

// The functions of SDL2_image this loader calls.
struct SdlImageFunctions {
  decltype(&::IMG_Load_RW) load = nullptr;
  decltype(&::IMG_LoadTyped_RW) loadTyped = nullptr;
};

// The library by the name of its interface version (the one this build was
// made against), loaded by the first call and kept; null when it cannot be
// had (logged once).
const SdlImageFunctions* SdlImage() {
  static const SdlImageFunctions* const loaded = [] {
    static SdlImageFunctions functions;
    void* library = dlopen("libSDL2_image-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library) {
      functions.load = reinterpret_cast<decltype(&::IMG_Load_RW)>(dlsym(library, "IMG_Load_RW"));
      functions.loadTyped = reinterpret_cast<decltype(&::IMG_LoadTyped_RW)>(dlsym(library, "IMG_LoadTyped_RW"));
    }
    if (functions.load && functions.loadTyped) return &functions;
    const char* why = library ? "a function is missing" : dlerror();
    LogError("image loader: SDL2_image cannot be loaded (%s); BMP, TGA and GIF pictures are refused",
             why ? why : "not found");
    return static_cast<SdlImageFunctions*>(nullptr);
  }();
  return loaded;
}

}  // namespace

bool DecodeWithSdlImage(std::span<const uint8_t> file, PixelBuffer* out) {
  *out = PixelBuffer{};
  if (file.empty() || file.size() > size_t(INT32_MAX)) {
    LogError("image loader: no bytes to read");
    return false;
  }
  const SdlImageFunctions* image = SdlImage();
  if (!image) return false;
  SDL_RWops* stream = SDL_RWFromConstMem(file.data(), int(file.size()));
  if (!stream) return false;
  SDL_Surface* decoded = image->load(stream, 0);
  if (!decoded) {
    // TGA has no mark by which it could be told.
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    decoded = image->loadTyped(stream, 0, "TGA");
  }
  SDL_RWclose(stream);
  if (!decoded) {
    LogError("image loader: the file is refused (%s)", SDL_GetError());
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
