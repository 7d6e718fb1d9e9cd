// FFmpeg's functions for the movie decoder, looked up in FFmpeg's libraries
// (libavformat, libavcodec, libswscale, libswresample, libavutil), which are
// loaded (from the files a trial load found: one damaged or missing makes
// no movie play, with one line logged) when a game is known to have movies
// or the first time a movie is opened, rather than with the engine: they
// and what they need are most of the libraries the engine would otherwise
// bring into every start, and a game that shows no movie never uses them.
//
// Threads: any thread may ask (movies open on the game and work threads);
// the libraries are loaded once, by the first asker or by a worker started
// ahead of the first movie, whom every asker waits for (until the game is
// asked to end, or the engine stops).
#pragma once

#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tev {

// Every FFmpeg function the movie decoder calls.
#define TEV_FFMPEG_FUNCTIONS(X)                                                                              \
  X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_uninit) X(av_find_best_stream)  \
  X(av_find_input_format) X(av_frame_alloc) X(av_frame_free) X(av_frame_move_ref) X(av_frame_unref)          \
  X(av_free) X(av_freep) X(av_log_set_level) X(av_malloc) X(av_opt_set_double)                               \
  X(av_packet_alloc) X(av_packet_free)                                                                       \
  X(av_packet_unref) X(av_read_frame) X(av_rescale) X(av_rescale_q) X(av_seek_frame) X(av_strdup)            \
  X(avcodec_alloc_context3) X(avcodec_find_decoder) X(avcodec_flush_buffers) X(avcodec_free_context)         \
  X(avcodec_open2) X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)          \
  X(avformat_alloc_context) X(avformat_close_input) X(avformat_find_stream_info) X(avformat_flush)           \
  X(avformat_free_context) X(avformat_open_input) X(avformat_seek_file) X(avio_alloc_context)                \
  X(avio_context_free) X(avio_seek) X(swr_alloc_set_opts2) X(swr_close) X(swr_convert) X(swr_free)           \
  X(swr_get_out_samples) X(swr_init) X(sws_freeContext) X(sws_getCachedContext)                              \
  X(sws_scale)

struct FfmpegFunctions {
#define TEV_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
  TEV_FFMPEG_FUNCTIONS(TEV_FFMPEG_MEMBER)
#undef TEV_FFMPEG_MEMBER
};

// The functions, the libraries loaded by the first call (or the load that
// FfmpegLoadAhead began, waited for); null when a library or a function
// cannot be had: the reason is logged once, "FFmpeg cannot be loaded (...);
// no movie plays", and every later call gives null at once. Null as well,
// with nothing logged, once the game is asked to end (a signal, the display's
// loss) or the engine's stop gives the load up. FFmpeg's own log is silenced
// as soon as the functions are there.
const FfmpegFunctions* Ffmpeg();

// Begins loading the libraries on a worker thread, beside whatever the
// caller goes on with, unless a load has begun already; returns at once.
void FfmpegLoadAhead();
// Whether a load has begun (ahead, or by a first use).
bool FfmpegLoadBegun();
// Whether a load has ended (the libraries are there, or cannot be had);
// never waits.
bool FfmpegLoadEnded();

// The engine's stop: a load under way gives up at its next look (a step, or
// some milliseconds into the trial), and whoever waits for it gets null; a
// later call of Ffmpeg() loads afresh. UI thread.
void FfmpegLoadGiveUp();
// Then gives the load up and waits for the worker of FfmpegLoadAhead until
// the deadline; true when it has ended (or there was none), false when it is
// left running (its thread detached; the process must end without returning
// from main, since it may still be loading). UI thread.
bool FfmpegLoadEnd(std::chrono::steady_clock::time_point deadline);

// The loaded functions, for code that runs only once Ffmpeg() gave them
// (an opened decoder).
inline const FfmpegFunctions& Ff() { return *Ffmpeg(); }

}  // namespace tev
