// The movie writer: encodes pictures and a tone with FFmpeg's MPEG-1 video
// and MPEG audio layer II encoders into an MPEG-1 system stream in memory;
// or MPEG-2 video in an MPEG-2 program stream, the pictures alone as an
// elementary stream, or Windows Media (WMV and WMA coding in ASF); the sound
// in mono, stereo or 5.1 (AC-3).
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
  // The rate is framesPerSecond / rateDivisor frames a second, one of
  // MPEG's rates (24, 25, 30, 50, 60; 24000 / 1001 for film on NTSC).
  int framesPerSecond = 25;
  int rateDivisor = 1;
  int keyFrameInterval = 6;
  // B pictures between two reference pictures: each group of pictures is
  // open (its first B pictures refer to the group before).
  int bFrames = 0;
  bool tone = true;          // a 440 Hz sine on both channels
  // When the tone sounds, in ms from the first picture, in order and apart
  // (the time stamps of the sound say so; the sound has gaps between them);
  // empty: from the first picture to the end of the last.
  struct Span {
    int startMs;
    int endMs;
  };
  std::vector<Span> toneSpans;
  // true: a Windows Media file (ASF with WMV and WMA coding) instead.
  bool windowsMedia = false;
  // true: MPEG-2 video in an MPEG-2 program stream.
  bool mpeg2 = false;
  // true: the video stream alone, no container and no sound.
  bool elementaryStream = false;
  double toneAmplitude = 0.5;  // of full scale
  // Sound channels: 1 (mono) or 2, coded as MPEG audio layer II (WMA in
  // Windows Media); 6 (5.1) is coded as AC-3 (not in Windows Media).
  int channels = 2;
  // The sound's value (-1..1, every channel alike) at sound frame n of
  // 44.1 kHz from the first picture; empty: the 440 Hz tone.
  std::function<double(int64_t frame)> sound;
  // Windows Media only: how far the sound lies behind its pictures in the
  // file (ms): each block of sound is written after the pictures up to that
  // much later, as encoders send pictures ahead (MPEG's multiplexer does so
  // by itself); 0: in time order.
  int soundLateInFileMs = 0;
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
