// The movie floor of launch_bench: the plain libavformat path to a movie's
// first picture on a window. It opens a window of 1280 x 720 as the software
// floor does, then, from its mark on, opens the movie by path with
// libavformat's own settings (its probe and stream analysis), decodes until
// the first picture, scales it to the window (bilinear, as the engine scales
// a full-window movie) and shows it. The mark is the rename of a file onto
// the given mark path, which launch_bench's first-present shim notes; the
// shim notes the picture's present and ends the program.
//
//   launch_floor_movie <movie> <mark path>
//
// Exit code 1 when the movie cannot be shown.
#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: launch_floor_movie <movie> <mark path>\n");
    return 1;
  }
  const std::string mark = argv[2];
  const std::string before = mark + ".tmp";
  if (std::FILE* file = std::fopen(before.c_str(), "w")) std::fclose(file);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->format->BytesPerPixel != 4) return 1;
  av_log_set_level(AV_LOG_QUIET);

  if (std::rename(before.c_str(), mark.c_str()) != 0) return 1;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) return 1;
  if (avformat_find_stream_info(format, nullptr) < 0) return 1;
  const AVCodec* codec = nullptr;
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (video < 0 || !codec) return 1;
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  if (!decoder || avcodec_parameters_to_context(decoder, format->streams[video]->codecpar) < 0) return 1;
  decoder->thread_count = 1;
  if (avcodec_open2(decoder, codec, nullptr) < 0) return 1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool decoded = false;
  while (!decoded && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video && avcodec_send_packet(decoder, packet) >= 0)
      decoded = avcodec_receive_frame(decoder, frame) >= 0;
    av_packet_unref(packet);
  }
  if (!decoded) return 1;
  SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      surface->w, surface->h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                      nullptr);
  if (!scaler) return 1;
  uint8_t* planes[4] = {static_cast<uint8_t*>(surface->pixels), nullptr, nullptr, nullptr};
  int strides[4] = {surface->pitch, 0, 0, 0};
  sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  SDL_UpdateWindowSurface(window);

  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
