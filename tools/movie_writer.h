// The movie writer: encodes pictures and a tone with FFmpeg's MPEG-1 video
// and MPEG audio layer II encoders into an MPEG-1 system stream in memory.
// The movie tests, the benchmark, the fuzz seeds and the demo make their
// movies with it; nothing is downloaded and no program is run.
//
// Each frame's number is coded in its colour (FrameColour), so that a test
// can tell which frame it sees after lossy coding (FrameNumberOf).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace moviewriter {

struct MovieSpec {
  int width = 64;
  int height = 48;
  int frames = 25;
  int framesPerSecond = 25;  // one of MPEG-1's rates (24, 25, 30, 50, 60)
  int keyFrameInterval = 6;
  bool tone = true;          // a 440 Hz sine on both channels
  // true: a Windows Media file (ASF with WMV and WMA coding) instead.
  bool windowsMedia = false;
  double toneAmplitude = 0.5;  // of full scale
  // Paints frame n as 32-bit 0xAARRGGBB pixels, rows width apart; empty
  // paints the whole frame in FrameColour(n).
  std::function<void(int frame, uint32_t* pixels, int width, int height)> painter;
};

// The colour that codes frame n (n modulo 64): each of red, green and blue
// takes one of four far-apart levels.
uint32_t FrameColour(int frame);
// The frame number (0..63) of a decoded pixel, or -1 when it is not near a
// frame colour.
int FrameNumberOf(uint32_t pixel);

// The movie's file image; empty on failure.
std::vector<uint8_t> EncodeMpeg1(const MovieSpec& spec);

}  // namespace moviewriter
