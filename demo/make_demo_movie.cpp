// make_demo_movie: writes the demo game's opening movie "OPENING.mpg" into a
// folder: two seconds of MPEG-1 at 25 frames a second, a band of light that
// sweeps across a dusk gradient, with a soft 440 Hz tone.
//
//   make_demo_movie <folder>
//
// Exit code 0 on success, 1 with a message on standard error otherwise.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "movie_writer.h"

namespace {

constexpr int Width = 320;
constexpr int Height = 180;
constexpr int Frames = 50;

void Paint(int frame, uint32_t* pixels, int width, int height) {
  const int band = frame * (width + 80) / Frames - 40;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t red = 40 + 120 * uint32_t(y) / uint32_t(height);
      uint32_t green = 30 + 40 * uint32_t(y) / uint32_t(height);
      uint32_t blue = 90 + 60 * uint32_t(height - y) / uint32_t(height);
      const int distance = x > band ? x - band : band - x;
      if (distance < 40) {
        const uint32_t light = uint32_t(40 - distance) * 3;
        red = red + light > 255 ? 255 : red + light;
        green = green + light > 255 ? 255 : green + light;
        blue = blue + light > 255 ? 255 : blue + light;
      }
      pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_movie <folder>\n");
    return 1;
  }
  moviewriter::MovieSpec spec;
  spec.width = Width;
  spec.height = Height;
  spec.frames = Frames;
  spec.tone = true;
  spec.toneAmplitude = 0.2;
  spec.painter = Paint;
  const std::vector<uint8_t> movie = moviewriter::EncodeMpeg1(spec);
  if (movie.empty()) {
    std::fprintf(stderr, "make_demo_movie: the movie could not be encoded\n");
    return 1;
  }
  const std::string path = std::string(argv[1]) + "/OPENING.mpg";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "make_demo_movie: cannot write %s\n", path.c_str());
    return 1;
  }
  const bool written = std::fwrite(movie.data(), 1, movie.size(), file) == movie.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "make_demo_movie: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
