// The "sdl" audio back end: SDL's default audio device at 44.1 kHz, 16-bit
// stereo (SDL converts when the hardware wants another format). SDL's audio
// thread calls the callback, which mixes the playing buffers straight into
// SDL's stream; closing the device waits for that thread to end.
#include <SDL.h>

#include <string>

#include "audio_backend.h"
#include "sys/audio_device.h"
#include "sys/debug_output.h"

namespace sys::detail {
namespace {

// About 12 ms of output per callback: short enough for prompt starts and
// stops, long enough for a busy machine.
constexpr Uint16 CallbackFrames = 512;

SDL_AudioDeviceID g_device = 0;  // open and close run on one thread

void Callback(void*, Uint8* stream, int length) {
  mixAudio(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / (2 * AudioDeviceChannels));
}

bool Open() {
  // SDL leaves the termination signals to the program (audio brings up SDL's
  // events): see window.cpp.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    debugOutput(std::string("audio device: SDL audio did not start: ") + SDL_GetError() + "\n");
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = AudioDeviceRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = AudioDeviceChannels;
  wanted.samples = CallbackFrames;
  wanted.callback = Callback;
  SDL_AudioSpec obtained{};
  g_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (g_device == 0) {
    debugOutput(std::string("audio device: no SDL audio device: ") + SDL_GetError() + "\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void Close() {
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

const AudioBackend SdlAudioBackend{"sdl", Open, Close};

}  // namespace sys::detail
