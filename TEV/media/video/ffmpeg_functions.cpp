// FFmpeg's libraries loaded on first use or ahead of it (ffmpeg_functions.h).
// Each library is looked for by its versioned name, the one this build was
// made against, so a library of another major version (another interface) is
// never taken; it and every object it needs are loaded from the files a
// trial of the dynamic loader in a throwaway process found and mapped
// (sys/library.h), so that a damaged copy found first (in the game's "dll"
// folder, on the library path) ends in one logged line, not a crash.
//
// Threads: the loader runs once, on the thread of the first Ffmpeg() or on
// the worker that FfmpegLoadAhead() starts; every other asker waits for it
// under the loader's lock, until the game is asked to end. The worker goes
// on to warm the decoders after waking its waiters. The engine's stop gives
// a load under way up and joins the worker, or leaves one that does not end
// in time running (FfmpegLoadEnd): the process then ends around it.
#include "media/video/ffmpeg_functions.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/error_report.h"
#include "core/frame_loop.h"
#include "sys/library.h"
#include "sys/process.h"

namespace tev {
namespace {

#define TEV_STRINGIFY_VALUE(value) #value
#define TEV_SONAME(library, major) "lib" library ".so." TEV_STRINGIFY_VALUE(major)

constexpr const char* LibraryNames[] = {
    TEV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),         TEV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    TEV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),     TEV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    TEV_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};

// The longest a step of a load ahead waits for the game thread's frame work.
constexpr auto LongestHold = std::chrono::milliseconds(100);

// Loads the libraries from the files the trial found and looks every
// function up; false with the reason. FFmpeg's log is silenced at once,
// before anything opens a decoder: what FFmpeg says goes to standard error,
// and nothing it says helps a player. holdBack, for a load beside the
// game's start-up: each object is loaded when holdBack lets it; once giveUp
// says so, the load stops (see sys/library.h).
bool Load(FfmpegFunctions* functions, std::string* why, const std::function<bool()>& holdBack,
          const std::function<bool()>& giveUp) {
  const std::vector<void*> libraries = sys::loadSharedLibraries({std::begin(LibraryNames), std::end(LibraryNames)},
                                                                why, holdBack, LongestHold, giveUp);
  if (libraries.empty()) return false;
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
  functions->av_log_set_level(AV_LOG_QUIET);
  return true;
}

// The first open of a decoder sets up its tables and brings its code in from
// the library's file, and so does the first scaler and resampler; done once
// ahead, a game's first movie opens and shows its first picture without
// that. Opened without a stream, each is closed again at once. The decoders
// are those game movies are made with: MPEG-1 and MPEG-2 video with MPEG
// audio layer II, and Windows Media video 7, 8 and 9 (and the MPEG-4 part 2
// variant before them) with Windows Media audio.
void WarmUp(const FfmpegFunctions& ff) {
  for (const AVCodecID id : {AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, AV_CODEC_ID_WMV1,
                             AV_CODEC_ID_WMV2, AV_CODEC_ID_WMV3, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMAV2}) {
    const AVCodec* codec = ff.avcodec_find_decoder(id);
    AVCodecContext* context = codec ? ff.avcodec_alloc_context3(codec) : nullptr;
    if (!context) continue;
    context->thread_count = 1;
    ff.avcodec_open2(context, codec, nullptr);
    ff.avcodec_free_context(&context);
  }
  if (SwsContext* scaler = ff.sws_getCachedContext(nullptr, 320, 240, AV_PIX_FMT_YUV420P, 640, 480, AV_PIX_FMT_BGRA,
                                                   SWS_BILINEAR, nullptr, nullptr, nullptr))
    ff.sws_freeContext(scaler);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* resampler = nullptr;
  if (ff.swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, 44100, &stereo, AV_SAMPLE_FMT_S16P, 32000, 0,
                             nullptr) >= 0)
    ff.swr_init(resampler);
  ff.swr_free(&resampler);
}

// The one load of the process and who waits for it.
class Loader {
 public:
  // A process that never stopped the engine (a test, a tool) ends here: the
  // load under way gives up, and its worker, ending at its next look, is
  // waited for. A game's stop has dealt with the worker already
  // (FfmpegLoadEnd).
  ~Loader() {
    GiveUp();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return !workerRunning_; });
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
    // Someone waits: the load keeps out of the game thread's way no longer
    // (the asker may be the game thread itself, in its frame's work). The
    // wait ends without the functions when the load is given up, and as
    // soon as the game is asked to end (a signal, the display's loss), which
    // the engine's stop follows.
    wanted_.store(true);
    const uint32_t attempt = attempt_;
    while (!done_.load(std::memory_order_relaxed)) {
      if (attempt_ != attempt || sys::terminationRequested()) return nullptr;
      finished_.wait_for(lock, WaitLook);
    }
    return result_;
  }

  // The worker is detached from the start: an end at once leaves the process
  // with it running or ended, never with a thread nobody joins; the loader
  // knows it has ended by workerRunning_, which it clears as the last thing
  // it does with the loader.
  void Ahead() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (begun_ || workerRunning_) return;
    begun_ = true;
    try {
      std::thread([this] {
        Run(true);
        std::lock_guard<std::mutex> done(mutex_);
        workerRunning_ = false;
        finished_.notify_all();
      }).detach();
      workerRunning_ = true;
    } catch (...) {
      // No thread to be had: the first movie loads the libraries itself.
      begun_ = false;
    }
  }

  bool Begun() {
    std::lock_guard<std::mutex> guard(mutex_);
    return begun_;
  }

  bool Ended() const { return done_.load(std::memory_order_acquire); }

  // The load under way, if any, gives up at its next look.
  void GiveUp() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (begun_ && !done_.load(std::memory_order_relaxed)) givingUp_.store(true);
  }

  // Gives the load up and waits for the worker until the deadline: true
  // when it has ended, false when it is left running.
  bool End(std::chrono::steady_clock::time_point deadline) {
    GiveUp();
    std::unique_lock<std::mutex> lock(mutex_);
    return finished_.wait_until(lock, deadline, [this] { return !workerRunning_; });
  }

 private:
  // How often a waiter looks whether the game is asked to end.
  static constexpr auto WaitLook = std::chrono::milliseconds(10);

  // ahead: on the worker, beside the game's start-up, whose frame work it
  // keeps out of the way of until someone waits for the load; then, with
  // every waiter woken, it warms the decoders. A load given up ends as if
  // none had begun, so that an engine brought up again in the process loads
  // afresh, and says nothing: the game is ending.
  void Run(bool ahead) {
    std::string why;
    const std::function<bool()> holdBack = [this] { return !wanted_.load() && FrameWorkRunning(); };
    const std::function<bool()> giveUp = [this] { return givingUp_.load(); };
    const bool loaded = Load(&functions_, &why, ahead ? holdBack : std::function<bool()>(), giveUp);
    const bool givenUp = !loaded && givingUp_.load();
    if (!loaded && !givenUp) LogError("movies: FFmpeg cannot be loaded (%s); no movie plays", why.c_str());
    {
      std::lock_guard<std::mutex> guard(mutex_);
      givingUp_.store(false);
      if (givenUp) {
        begun_ = false;
        ++attempt_;
      } else {
        result_ = loaded ? &functions_ : nullptr;
        done_.store(true, std::memory_order_release);
      }
      finished_.notify_all();
    }
    if (loaded && ahead) WarmUp(functions_);
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  bool begun_ = false;               // mutex_
  uint32_t attempt_ = 0;             // mutex_: loads given up so far
  bool workerRunning_ = false;       // mutex_: a worker of Ahead has not ended
  std::atomic<bool> done_{false};    // set once, under mutex_, after result_
  std::atomic<bool> wanted_{false};  // someone waits for the load
  std::atomic<bool> givingUp_{false};  // set under mutex_ while a load is under way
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

bool FfmpegLoadEnded() { return TheLoader().Ended(); }

void FfmpegLoadGiveUp() { TheLoader().GiveUp(); }

bool FfmpegLoadEnd(std::chrono::steady_clock::time_point deadline) { return TheLoader().End(deadline); }

}  // namespace tev
