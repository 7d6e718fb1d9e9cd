// Sound state and settings: the SoundState block of ScriptContext (music,
// sound effects, voices and their settings), the part of it kept in
// "system.dat", the mapping of the game's sound kinds to the engine's channel
// pools, the loader that tries the sound extensions and the screen-to-pan
// conversion. Game thread; voice loads on the engine work thread fill voice
// channel records while the game thread waits for them (text/voice.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "TEV.h"

namespace adv {

struct ScriptContext;

// ---- Engine pool types ----

inline constexpr int32_t SoundTypeVoice = 1;
inline constexpr int32_t SoundTypeBgv = 2;
inline constexpr int32_t SoundTypeBgm = 3;

// The pool type of sound-effect kind 0, 1, 2; 0 for any other kind.
int32_t AdvSeKindType(int32_t kind);

// ---- Records (stored ones keep their byte layout) ----

inline constexpr int32_t SeChannelCount = 16;
inline constexpr int32_t BgmChannelCount = 2;
inline constexpr int32_t VoiceChannelCount = 9;  // 0-7 message and list voices, 8 the extra channel
inline constexpr int32_t MessageVoiceChannels = 8;  // channels 0-7
inline constexpr int32_t BgvChannelCount = 8;
inline constexpr int32_t AutopanEntryCount = 16;
inline constexpr int32_t VoiceCallCount = 8;
inline constexpr int32_t VoiceInfoCount = 65;  // entry 64 serves every other name
inline constexpr int32_t SeInfoCount = 4;

// Flags shared by the play commands.
inline constexpr uint32_t SoundFlagLoop = 0x1;
inline constexpr uint32_t SoundFlagWait = 0x2;
inline constexpr uint32_t SoundFlagFadeIn = 0x4;
inline constexpr uint32_t SoundFlagEvenSkipping = 0x8;
inline constexpr uint32_t SoundFlagLoopPositions = 0x10;  // music
inline constexpr uint32_t SoundFlagPan = 0x20;            // sound effects
// State bits kept beside them.
inline constexpr uint32_t SoundFlagLoaded = 0x20000000;  // preloaded, not started: the per-frame release leaves it
inline constexpr uint32_t SoundFlagPaused = 0x10000000;  // music
inline constexpr uint32_t SoundFlagFading = 0x40020000;  // music: a channel-volume fade runs

// A sound-effect channel (64 bytes, saved whole).
struct SeChannel {
  uint32_t handle;         // SoundChannelHandle, 0 none
  uint32_t nameReference;  // StringRef or File.dat record number
  uint32_t flags;          // low 16 bits from the play command, SoundFlagLoaded
  int32_t kind;            // effect kind 0-2
  uint8_t unused[12];
  int32_t pan;
  char nameText[32];  // the name, when the reference is a string register
};
static_assert(sizeof(SeChannel) == 64);

// A sound-effect channel's own volume and frequency (12 bytes).
struct SeChannelSetting {
  uint32_t flags;  // 1 volume set, 2 frequency set
  int32_t volume;  // 0-100
  int32_t frequency;  // Hz
};
static_assert(sizeof(SeChannelSetting) == 12);

// A per-file-name effect volume (44 bytes).
struct SeInfoEntry {
  uint32_t used;
  uint32_t enabled;
  int32_t volume;  // 0-100
  char prefix[32];
};
static_assert(sizeof(SeInfoEntry) == 44);

// A music channel (92 bytes, saved whole).
struct BgmChannel {
  uint32_t handle;
  uint32_t nameReference;
  uint32_t flags;
  int32_t volume;  // channel volume in percent
  uint8_t unused[16];
  char nameText[32];
  SoundLoopParams loop;
  int32_t fadeDelta;  // target - volume at the fade's start, percent
  uint32_t fadeTime;  // ms
  uint32_t fadeStart;  // frame-clock time
};
static_assert(sizeof(BgmChannel) == 92);
static_assert(offsetof(BgmChannel, nameText) == 32 && offsetof(BgmChannel, loop) == 64);

// Where a voice's pan comes from while it plays.
struct VoiceAutopanState {
  int32_t position;  // layer-object pool index (kind 0) or stand slot
  int32_t kind;
  int32_t lastPan;
  int32_t active;  // 2 = follow
};

// A voice channel (not saved).
struct VoiceChannel {
  uint32_t handle;
  char name[32];  // the file name played
  VoiceAutopanState autopan;
};

// A background-voice channel (92 bytes, saved whole).
struct BgvChannel {
  uint32_t handle;
  uint32_t nameReference;
  uint32_t flags;  // 1 loop, 4 fade in
  uint8_t unused[36];
  uint32_t enabled;  // 1 after reset
  uint32_t paused;   // set by bgv_pause
  uint32_t autoPauseOn;
  char autoPauseKey[32];  // a voice-name prefix
};
static_assert(sizeof(BgvChannel) == 92);
static_assert(offsetof(BgvChannel, enabled) == 48);

// A voice auto-pan entry (40 bytes).
struct AutopanEntry {
  int32_t position;  // pool index (kind 0) or stand slot 0-20
  int32_t kind;
  char prefix[32];  // empty = free
};
static_assert(sizeof(AutopanEntry) == 40);

// A voice call (44 bytes).
struct VoiceCallEntry {
  uint32_t running;
  uint32_t startLabel;  // offset from the label base, 0 none
  uint32_t endLabel;
  char prefix[32];
};
static_assert(sizeof(VoiceCallEntry) == 44);

// A per-character voice volume (44 bytes; 65 of them in "system.dat").
struct VoiceInfoEntry {
  uint32_t used;
  uint32_t enabled;
  int32_t volume;  // 0-100
  char prefix[32];
};
static_assert(sizeof(VoiceInfoEntry) == 44);

// The seven volumes and their enables, in SoundState's order.
enum SoundVolume : int32_t {
  VolumeMaster = 0,
  VolumeBgm = 1,
  VolumeVoice = 2,
  VolumeBgv = 3,
  VolumeSe5 = 4,  // effect kinds 0, 1, 2 follow: types 5, 4, 6
  VolumeCount = 7,
};

// The music auto volume words.
enum BgmAutoWord : int32_t { BgmAutoOn = 0, BgmAutoPercentage = 1, BgmAutoUnmuted = 2 };

struct SoundState {
  // Handed to the debug watch windows (keys 14 and 15).
  SeChannel* debugSeChannels;
  BgmChannel* debugBgmChannels;
  uint32_t voiceWaitMask;  // bit n: voice_wait waits for voice channel n
  int32_t seWait;          // channel + 1 that se_wait waits for, 0 none
  int32_t pendingPan;      // for the next effect played with the pan flag
  SeChannel se[SeChannelCount];
  BgmChannel bgm[BgmChannelCount];
  VoiceChannel voices[VoiceChannelCount];
  BgvChannel bgv[BgvChannelCount];
  AutopanEntry autopan[AutopanEntryCount];
  int32_t volumes[VolumeCount];  // 0-10000
  int32_t enables[VolumeCount];  // 1 on, 0 muted
  VoiceCallEntry voiceCalls[VoiceCallCount];
  int32_t bgmAuto[3];    // BgmAutoWord
  uint32_t voiceCut;     // the running voice stops when the next message starts
  uint32_t voiceInfoOn;  // per-character volumes apply
  VoiceInfoEntry voiceInfo[VoiceInfoCount];
  uint32_t autopanOn;
  int32_t autopanRange;  // pan at the screen edges
  SeInfoEntry seInfo[SeInfoCount];
  SeChannelSetting seSettings[SeChannelCount];
};

// A volume worked out from words of "system.dat", saves and scripts, which
// may hold anything: held within 32 bits instead of overflowing. Every value
// past the end of a volume's range sounds as that end does.
inline int32_t AdvSoundVolumeHeld(int64_t volume) {
  return static_cast<int32_t>(std::clamp<int64_t>(volume, INT32_MIN, INT32_MAX));
}

// The volume the engine receives for one of the seven: volume x enable.
inline int32_t AdvSoundEffectiveVolume(const SoundState& state, int32_t which) {
  return AdvSoundVolumeHeld(int64_t{state.volumes[which]} * state.enables[which]);
}

// ---- "system.dat" ----

// The sound settings block of "system.dat": 2944 bytes. Its voice-volume
// entries begin at SoundSettingsVoiceInfoAt; a prefix that fills its 32-byte
// field is read with its last byte cut to the NUL.
inline constexpr size_t SoundSettingsSize = 2944;
inline constexpr size_t SoundSettingsVoiceInfoAt = 76;

// Reads the sound settings block (size bytes of it; fields past a short
// block keep their values) field by field into state and applies the master,
// music, voice and effect volumes to the engine.
void AdvSoundSettingsRead(const uint8_t* block, size_t size, SoundState* state);
// Writes the sound settings block of state (SoundSettingsSize bytes).
void AdvSoundSettingsWrite(uint8_t* block, const SoundState* state);
// The defaults of a new "system.dat": master, music, voice and effect volumes
// 5000, background voice 0, every enable 1, music auto percentage 5000;
// applied to the engine.
void AdvSoundSettingsDefaults(SoundState* state);

// ---- Shared operations ----

// Loads name + ".ogg", then name + ".wav", into the pool of type; the handle,
// or 0 ("sound load error [%s]" unless a voice). While fast-forwarding music
// is only reserved and nothing else is loaded.
SoundChannelHandle AdvSoundLoad(const char* name, int32_t type, const SoundLoopParams* loop);
// The same without the fast-forward rule, which reads the frame's input: for
// the voice loader on the work thread, which is only started while nothing skips.
SoundChannelHandle AdvSoundLoadFile(const char* name, int32_t type, const SoundLoopParams* loop);
// The pan of screen x: -range left of the view, +range right of it, linear
// between.
int32_t AdvPanFromX(int32_t x);
// The pan of stand slot n (0-20 across the view, outside it below 0 or above 20).
int32_t AdvPanFromCell(int32_t n);

// The character voices: whether "VO_QUILLMAREN0001" exists, and the length of
// the prefix that marks a character voice.
inline constexpr char CharacterVoicePrefix[] = "VO_QUILLMAREN";
inline constexpr int32_t CharacterVoicePrefixLength = 13;
extern int32_t CharacterVoicesPresent;

// Run once at script load: probes for the character voice with each sound
// extension and gives the 8 background-voice channels their initial state.
void AdvCharacterVoiceProbe(ScriptContext* ctx);
// Clears the eight voice-call slots (script reset).
void AdvVoiceCallClear(SoundState* state);

// Case-insensitive (ASCII) test that prefix, over its own length, starts name.
bool AdvSoundPrefixMatches(const char* prefix, const char* name);
// Copies text into a 32-byte name field, cut to 31 bytes and terminated.
void AdvSoundNameCopy(char (&out)[32], const char* text);

// The file name of a saved channel record into out: its own name text for a
// string register (terminated within its 32 bytes), else its File.dat record.
// False, logged, for a record whose name cannot be resolved; a restore
// leaves such a record empty.
bool AdvSoundRecordName(const ScriptContext* ctx, uint32_t nameReference, char (&nameText)[32], char (&out)[33]);
// A channel volume in percent as the engine's 0-10000, clamped.
int32_t AdvSoundPercentVolume(int64_t percent);

// Whether the player clicked this frame (SPACE, RETURN or the primary
// button went down; released, when buttons react on release).
bool AdvSoundClickDown(const ScriptContext* ctx);
// Starts a wait of a waiting sound command: unless fast-forwarding, the
// command runs again next frame and no button reacts until the wait ends.
void AdvSoundWaitStart(ScriptContext* ctx);
// Ends it: the buttons react again.
void AdvSoundWaitEnd(ScriptContext* ctx);

// Binds sound_ch_to_tev_ch (group 0x04).
void AdvSoundStateCommandsBind();

}  // namespace adv
