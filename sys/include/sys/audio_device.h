// The sound output: one audio device of 44.1 kHz, 16-bit stereo, and the
// sound buffers it mixes. A buffer holds PCM of its own format (8-bit
// unsigned or 16-bit signed, mono or stereo, any rate from 100 to 200000 Hz,
// resampled while mixing); it plays once or in a loop from its play cursor,
// and every playing buffer is added into the device's output, clamped to
// 16 bits.
//
// Back ends, chosen by name when the device opens (as SDL chooses its audio
// driver by SDL_AUDIODRIVER): "sdl" plays through SDL's audio device, whose
// callback thread mixes the playing buffers; "virtual" has no device and no
// thread: its time stands still until a test steps it, and each step mixes on
// the test's thread and keeps what was mixed for the test to read. An empty
// name takes the environment variable TEV_AUDIO_BACKEND, else "sdl".
//
// Each buffer has a volume in hundredths of a decibel (-10000 silent .. 0
// full), a pan in hundredths of a decibel taken off the other side (-10000
// left only .. 10000 right only), a frequency (on buffers made with
// frequency control), and position notifications: events set when the play
// cursor reaches a byte or when the buffer stops. Out-of-range values are
// refused and change nothing. A duplicate shares its original's data and has
// its own cursor, settings and notifications. Buffers made without global
// focus fall silent while the program's window is not focused.
//
// Threads: the device is opened and closed on one thread (engine start-up and
// shut-down). Buffers are made, filled, played, stopped and released on any
// thread; the mixer lock guards every buffer, and the mixing thread holds it
// for one mix, so a change lands between two mixes, never inside one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sys {

// The device's output: interleaved left and right 16-bit signed samples.
inline constexpr int32_t AudioDeviceRate = 44100;
inline constexpr int32_t AudioDeviceChannels = 2;

// Limits of a buffer's format.
inline constexpr int32_t AudioRateMin = 100;
inline constexpr int32_t AudioRateMax = 200000;

// A buffer's PCM format. 8-bit samples are unsigned (128 is silence), 16-bit
// samples signed little-endian; stereo frames hold left, then right.
struct AudioFormat {
  int32_t rate = AudioDeviceRate;  // frames per second
  int32_t channels = 2;            // 1 or 2
  int32_t bitsPerSample = 16;      // 8 or 16
};

class AudioBuffer;
class Event;

// What a buffer can do beyond playing (bits of AudioBufferCaps).
inline constexpr uint32_t AudioBufferFrequencyControl = 1;  // its frequency can be changed
inline constexpr uint32_t AudioBufferGlobalFocus = 2;       // plays on while the window is unfocused

inline constexpr int32_t AudioVolumeMin = -10000;  // hundredths of a decibel: silence
inline constexpr int32_t AudioVolumeMax = 0;
inline constexpr int32_t AudioPanLeft = -10000;
inline constexpr int32_t AudioPanRight = 10000;

// A position notification: event is set when the play cursor reaches byte
// (which a mix passes over, or which play starts at), or, for
// AudioNotifyStop, when the buffer stops (by audioBufferStop or at the end of
// a buffer that plays once).
inline constexpr uint32_t AudioNotifyStop = 0xFFFFFFFFu;
struct AudioNotification {
  uint32_t byte;
  Event* event;
};

// Opens the device on the named back end (see above). False when the name is
// unknown (logged to the debugger output with the names there are), the
// device cannot be opened, or a device is open already.
bool audioDeviceOpen(std::string_view backend = {});
// Stops the device (its mixing thread has ended when this returns) and
// releases every buffer left.
void audioDeviceClose();
bool audioDeviceIsOpen();
// The open device's back end ("sdl" or "virtual"); empty while closed.
std::string_view audioDeviceBackend();

// A silent, stopped buffer of bytes bytes at cursor 0; null when no device is
// open, the format is outside the limits, or bytes is 0, more than 1 GiB or
// not a whole number of frames.
AudioBuffer* audioBufferCreate(const AudioFormat& format, uint32_t bytes,
                               uint32_t caps = AudioBufferFrequencyControl | AudioBufferGlobalFocus);
// A stopped buffer at cursor 0 that shares buffer's data (writes to either
// show in both) with a copy of its volume, pan, frequency and capabilities
// and no notifications; null for a released buffer.
AudioBuffer* audioBufferDuplicate(AudioBuffer* buffer);
// Stops and frees the buffer (the data lives on while a duplicate uses it);
// the pointer is not used again.
void audioBufferRelease(AudioBuffer* buffer);
// The buffer's size in bytes and its format.
uint32_t audioBufferSize(const AudioBuffer* buffer);
AudioFormat audioBufferFormat(const AudioBuffer* buffer);
// Copies bytes of PCM into the buffer at offset; false (nothing copied) when
// they would pass its end.
bool audioBufferWrite(AudioBuffer* buffer, uint32_t offset, const void* data, uint32_t bytes);
// Fills bytes from offset with silence; false (nothing changed) past the end.
bool audioBufferSilence(AudioBuffer* buffer, uint32_t offset, uint32_t bytes);
// Copies bytes of the buffer from offset out; false (nothing copied) past the end.
bool audioBufferRead(const AudioBuffer* buffer, uint32_t offset, void* out, uint32_t bytes);
// Plays from the play cursor: once, or looping back to the start at the end.
// A buffer that plays once stops at its end and its cursor goes back to 0.
void audioBufferPlay(AudioBuffer* buffer, bool looping);
// Stops; the cursor stays where the mix left it.
void audioBufferStop(AudioBuffer* buffer);
bool audioBufferIsPlaying(const AudioBuffer* buffer);
// The play cursor: the byte of the next frame to be mixed.
uint32_t audioBufferPosition(const AudioBuffer* buffer);
// Moves the play cursor to byte (down to a whole frame); false beyond the end.
bool audioBufferSetPosition(AudioBuffer* buffer, uint32_t byte);

// Volume (AudioVolumeMin..AudioVolumeMax), pan (AudioPanLeft..AudioPanRight)
// and frequency (AudioRateMin..AudioRateMax, or 0 for the format's own rate;
// refused without AudioBufferFrequencyControl). Setters return false and
// change nothing for a released buffer or a refused value; getters give 0
// for a released buffer.
bool audioBufferSetVolume(AudioBuffer* buffer, int32_t volume);
int32_t audioBufferVolume(const AudioBuffer* buffer);
bool audioBufferSetPan(AudioBuffer* buffer, int32_t pan);
int32_t audioBufferPan(const AudioBuffer* buffer);
bool audioBufferSetFrequency(AudioBuffer* buffer, int32_t frequency);
int32_t audioBufferFrequency(const AudioBuffer* buffer);
// Replaces the buffer's notifications (an empty list removes them); false
// for a released buffer or a byte past its end. The events must outlive the
// notifications: remove them or release the buffer first.
bool audioBufferSetNotifications(AudioBuffer* buffer, const std::vector<AudioNotification>& notifications);

// Plays a tone once and forgets it: a sine of frequency Hz (20..20000) for ms
// milliseconds (1..5000) at volume, faded in and out; the device frees it
// when it ends. False when no device is open or a value is refused.
bool audioPlayTone(int32_t frequency, uint32_t ms, int32_t volume);

// Whether the program's window has the focus (true at start); buffers without
// AudioBufferGlobalFocus are silent while it has not. Set by the window layer
// on real video drivers.
void audioSetFocus(bool focused);

// The virtual back end, for tests. Mixes frames output frames as the device
// thread would; false (nothing mixed) unless the open device is virtual.
bool audioVirtualStep(uint32_t frames);
// The samples mixed since the last take (left, right, left, ...).
std::vector<int16_t> audioVirtualTakeMixed();

}  // namespace sys
