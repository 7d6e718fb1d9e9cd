// FFmpeg's libraries loaded on first use or ahead of it (ffmpeg_functions.h).
// Each library is opened by its versioned name, the one this build was made
// against, so a library of another major version (another interface) is
// never taken.
//
// Threads: the loader runs once, on the thread of the first Ffmpeg() or on
// the worker that FfmpegLoadAhead() starts; every other asker waits for it
// under the loader's lock, and the first asker after it has run joins the
// worker.
#include "media/video/ffmpeg_functions.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/error_report.h"
#include "sys/library.h"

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
// inSteps: the objects they need first, one at a time (see sys/library.h),
// for a load beside other threads' work.
bool Load(FfmpegFunctions* functions, std::string* why, bool inSteps) {
  if (inSteps) sys::loadNeededObjectsInSteps({std::begin(LibraryNames), std::end(LibraryNames)});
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

// The one load of the process and who waits for it.
class Loader {
 public:
  // Joins a worker nobody asked after (a game that ended before its first
  // movie): it must not outlive the process's last steps.
  ~Loader() {
    std::thread worker;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      worker = std::move(worker_);
    }
    if (worker.joinable()) worker.join();
  }

  const FfmpegFunctions* Get() {
    if (done_.load(std::memory_order_acquire)) return result_;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!begun_) {
      begun_ = true;
      lock.unlock();
      Run(false);
      return result_;
    }
    finished_.wait(lock, [this] { return done_.load(std::memory_order_relaxed); });
    // The worker's last step was to wake its waiters: joining it is short.
    std::thread worker = std::move(worker_);
    lock.unlock();
    if (worker.joinable()) worker.join();
    return result_;
  }

  void Ahead() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (begun_) return;
    begun_ = true;
    try {
      worker_ = std::thread([this] { Run(true); });
    } catch (...) {
      // No thread to be had: the first movie loads the libraries itself.
      begun_ = false;
    }
  }

  bool Begun() {
    std::lock_guard<std::mutex> guard(mutex_);
    return begun_;
  }

 private:
  void Run(bool inSteps) {
    std::string why;
    const bool loaded = Load(&functions_, &why, inSteps);
    if (!loaded) LogError("movies: FFmpeg cannot be loaded (%s); no movie plays", why.c_str());
    std::lock_guard<std::mutex> guard(mutex_);
    result_ = loaded ? &functions_ : nullptr;
    done_.store(true, std::memory_order_release);
    finished_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  bool begun_ = false;             // mutex_
  std::thread worker_;             // mutex_
  std::atomic<bool> done_{false};  // set once, under mutex_, after result_
  const FfmpegFunctions* result_ = nullptr;
  FfmpegFunctions functions_;  // the loader's until done_
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

}  // namespace

const FfmpegFunctions* Ffmpeg() { return TheLoader().Get(); }

void FfmpegLoadAhead() { TheLoader().Ahead(); }

bool FfmpegLoadBegun() { return TheLoader().Begun(); }

}  // namespace tev
