// FFmpeg's five libraries by the versioned names this build was made
// against, in the order the engine loads them: for the benchmarks' plain
// loads, which stand beside the engine's.
#pragma once

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#define BENCH_STRINGIFY_VALUE(value) #value
#define BENCH_SONAME(library, major) "lib" library ".so." BENCH_STRINGIFY_VALUE(major)

namespace bench {

inline constexpr const char* FfmpegLibraryNames[] = {
    BENCH_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),     BENCH_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    BENCH_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), BENCH_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    BENCH_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};

}  // namespace bench
