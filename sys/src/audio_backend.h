// The audio device's back ends and the mixer they share. A back end opens
// its device and calls mixAudio for every stretch of output, on its own
// thread (sdl) or on the thread of the test that steps it (virtual).
#pragma once

#include <cstdint>

namespace sys::detail {

struct AudioBackend {
  const char* name;
  // Starts the device; false when it cannot be opened.
  bool (*open)();
  // Stops it; its mixing thread has ended when this returns.
  void (*close)();
};

extern const AudioBackend SdlAudioBackend;
extern const AudioBackend VirtualAudioBackend;

// Fills frames frames of interleaved 16-bit stereo at the device rate with
// the sum of the playing buffers, and moves their cursors on. Takes the mixer
// lock.
void mixAudio(int16_t* out, uint32_t frames);

}  // namespace sys::detail
