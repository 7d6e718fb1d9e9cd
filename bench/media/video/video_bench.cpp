// Movie benchmarks, against a peer in the same run:
//   movie/engine_decode   a 720p MPEG-1 movie opened through the file layer
//                         and decoded picture by picture into 32-bit pixels
//                         at an image's pitch (the movie path of a sprite)
//   movie/libav_decode    FFmpeg alone: the same bytes from memory, decoded
//                         and converted to the same pixels
// Goal: the engine at least 0.9 times the peer's frames per second.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TEV.h"
#include "core/engine_state.h"
#include "media/video/movie_decoder.h"
#include "movie_writer.h"
#include "peer_ratio.h"

namespace {

// The movie is encoded at this size and both paths convert into an image of the same size, so the
// libav scaler only changes the pixel format and never resizes.
constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int Frames = 40;

// Encodes the movie once, keeps its bytes in memory for the libav peer and writes the same bytes
// to movie.mpg in a per-process folder for the engine's file layer, so both benchmarks decode
// identical input.
struct MovieFile {
  std::filesystem::path folder;
  std::vector<uint8_t> bytes;
  MovieFile() {
    moviewriter::MovieSpec spec;
    spec.width = Width;
    spec.height = Height;
    spec.frames = Frames;
    spec.tone = false;
    spec.keyFrameInterval = 12;
    // A moving gradient with detail, so that the pictures carry real work.
    spec.painter = [](int frame, uint32_t* pixels, int width, int height) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // Each channel wraps through 0..255 and moves with the frame at its own speed, so
          // successive pictures differ; x ^ y adds fine detail. For example, at x=3, y=5, frame=1:
          // r=10, g=20, b=(6+11)=17.
          const uint32_t r = uint32_t((x + frame * 7) & 0xFF);
          const uint32_t g = uint32_t((y * 3 + frame * 5) & 0xFF);
          const uint32_t b = uint32_t(((x ^ y) + frame * 11) & 0xFF);
          pixels[size_t(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    };
    bytes = moviewriter::EncodeMpeg1(spec);
    // The process id keeps simultaneous runs out of each other's folder; main removes the folder
    // after the run.
    folder = std::filesystem::temp_directory_path() / ("tev_video_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any benchmark opens it.
    std::ofstream((folder / "movie.mpg").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
};

// A function-local static is built on the first call only, and every later call returns the same
// object.
MovieFile& File() {
  static MovieFile file;
  return file;
}

void EngineDecode(benchmark::State& state) {
  tev::SystemCreate();
  TevSystemPathInit();
  // With the path root set to the movie's folder, the decoder can open the bare name "movie.mpg".
  TevSystemPathSet(File().folder.string().c_str());
  // The image a sprite of the movie would have: rows of the movie's width.
  std::vector<uint32_t> image(size_t(Width) * Height);
  int64_t frames = 0;
  for (auto _ : state) {
    // The decoder is reopened on every iteration, so each timed iteration covers opening the movie
    // and decoding every picture in it.
    auto decoder = tev::MovieDecoder::OpenFileLayer("movie.mpg");
    if (!decoder) {
      state.SkipWithError("the movie did not open");
      break;
    }
    // Step runs until End. An Error ends only this iteration's decode, and the next iteration
    // starts over.
    for (tev::MovieDecodeResult result; (result = decoder->Step()) != tev::MovieDecodeResult::End;) {
      if (result == tev::MovieDecodeResult::Error) break;
      // After each step, every queued picture is converted at a pitch of Width and then popped.
      // frames counts the pictures from all iterations, so items per second is frames per second.
      while (decoder->QueuedVideo() > 0) {
        decoder->ConvertVideo(image.data(), Width);
        decoder->PopVideo();
        ++frames;
      }
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetItemsProcessed(frames);
  TevSystemPathUninit();
  tev::SystemDestroy();
}
BENCHMARK(EngineDecode)->Name("movie/engine_decode")->Unit(benchmark::kMillisecond);

struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t position;
};

// Copies at most size bytes and advances the cursor. With 100 bytes left and size 32768, it copies
// 100. With none left, it returns AVERROR_EOF instead of 0.
int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  auto* memory = static_cast<Memory*>(opaque);
  const size_t left = memory->bytes->size() - memory->position;
  if (left == 0) return AVERROR_EOF;
  const size_t take = std::min(left, size_t(size));
  std::memcpy(buffer, memory->bytes->data() + memory->position, take);
  memory->position += take;
  return int(take);
}

// For AVSEEK_SIZE it reports the total length. A target outside 0..size returns -1 and leaves the
// cursor unchanged. For example, position 500 with SEEK_CUR -600 gives -100, which fails.
int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* memory = static_cast<Memory*>(opaque);
  if (whence == AVSEEK_SIZE) return int64_t(memory->bytes->size());
  int64_t target = whence == SEEK_CUR ? int64_t(memory->position) + offset
                   : whence == SEEK_END ? int64_t(memory->bytes->size()) + offset
                                        : offset;
  if (target < 0 || target > int64_t(memory->bytes->size())) return -1;
  memory->position = size_t(target);
  return target;
}

void LibavDecode(benchmark::State& state) {
  std::vector<uint32_t> image(size_t(Width) * Height);
  int64_t frames = 0;
  av_log_set_level(AV_LOG_QUIET);
  const std::vector<uint8_t>& bytes = File().bytes;
  for (auto _ : state) {
    Memory memory{&bytes, 0};
    auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
    AVIOContext* io = avio_alloc_context(buffer, 32768, 0, &memory, ReadMemory, nullptr, SeekMemory);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    // The empty name opens the input through the custom pb reader rather than a file.
    avformat_open_input(&format, "", nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    SwsContext* scaler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready and converts each one to BGRA at a stride of
    // Width*4. sws_getCachedContext reuses the scaler unless the frame's size or format changes.
    auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), Width,
                                      Height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(image.data()), nullptr, nullptr, nullptr};
        int strides[4] = {Width * 4, 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        ++frames;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      // Packets from other streams are dropped without being decoded.
      if (packet->stream_index == index) avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      receive();
    }
    // A null packet makes the decoder flush its held frames, and the following receive collects
    // them.
    avcodec_send_packet(context, nullptr);
    receive();
    benchmark::DoNotOptimize(image.data());
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    // The buffer is freed through io->buffer because the I/O context may have replaced the
    // original allocation.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(LibavDecode)->Name("movie/libav_decode")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The movie is encoded and written here, before any benchmark runs: made on
  // first use, it would be made inside whichever benchmark ran first.
  File();
  // Runs the engine decode against the libav decode and reports the ratio of their rates.
  const int result = bench::RunWithPeerRatios(argc, argv, {{"movie/engine_decode", "movie/libav_decode"}});
  std::filesystem::remove_all(File().folder);
  return result;
}
