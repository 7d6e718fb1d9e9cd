// FFmpeg's libraries loaded on first use (ffmpeg_functions.h). Each library
// is opened by its versioned name, the one this build was made against, so
// a library of another major version (another interface) is never taken.
#include "media/video/ffmpeg_functions.h"

#include <dlfcn.h>

#include <string>

#include "core/error_report.h"

namespace tev {
namespace {

#define TEV_STRINGIFY_VALUE(value) #value
#define TEV_SONAME(library, major) "lib" library ".so." TEV_STRINGIFY_VALUE(major)

constexpr const char* LibraryNames[] = {
    TEV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),         TEV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    TEV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),     TEV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    TEV_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};

// Loads the libraries and looks every function up; false with the reason.
bool Load(FfmpegFunctions* functions, std::string* why) {
  void* libraries[std::size(LibraryNames)] = {};
  for (size_t i = 0; i < std::size(LibraryNames); ++i) {
    // Kept loaded for the rest of the process: decoders may live until the end.
    libraries[i] = dlopen(LibraryNames[i], RTLD_NOW | RTLD_LOCAL);
    if (!libraries[i]) {
      const char* error = dlerror();
      *why = error ? error : LibraryNames[i];
      return false;
    }
  }
  auto find = [&](const char* name) -> void* {
    for (void* library : libraries)
      if (void* function = dlsym(library, name)) return function;
    return nullptr;
  };
#define TEV_FFMPEG_LOOKUP(name)                                         \
  functions->name = reinterpret_cast<decltype(&::name)>(find(#name));   \
  if (!functions->name) {                                               \
    *why = "no function " #name;                                        \
    return false;                                                       \
  }
  TEV_FFMPEG_FUNCTIONS(TEV_FFMPEG_LOOKUP)
#undef TEV_FFMPEG_LOOKUP
  return true;
}

}  // namespace

const FfmpegFunctions* Ffmpeg() {
  static const FfmpegFunctions* const loaded = [] {
    static FfmpegFunctions functions;
    std::string why;
    if (Load(&functions, &why)) return &functions;
    LogError("movies: FFmpeg cannot be loaded (%s); no movie plays", why.c_str());
    return static_cast<FfmpegFunctions*>(nullptr);
  }();
  return loaded;
}

}  // namespace tev
