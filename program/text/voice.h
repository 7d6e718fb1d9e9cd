// Character voices and background voices of SoundState, and the commands of
// group 0x0d. Voices play on channels 0-7 (a message's voice and the members
// of a ".mix" voice list) and the extra channel 8; background voices on
// eight channels of their own.
//
// Threads: the game thread; AdvVoiceLoadJob runs on the engine work thread
// while the game thread's voice update stands still (VoiceLoadBusy), and
// touches only voice channel records and thread-safe engine sound calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "script/thread_base_worker.h"
#include "text/sound_state.h"

namespace adv {

// Voice flags (voice_play and the message window's voice start).
inline constexpr int32_t VoiceFlagLoop = 0x1;
inline constexpr int32_t VoiceFlagWait = 0x2;
inline constexpr int32_t VoiceFlagFadeIn = 0x4;
inline constexpr int32_t VoiceFlagEvenSkipping = 0x8;
inline constexpr int32_t VoiceFlagNoInfoVolume = 0x40;
inline constexpr int32_t VoiceFlagNoAutopan = 0x80;
inline constexpr int32_t VoiceFlagKeepMusic = 0x100;

// AdvVoicePlay results.
inline constexpr int32_t VoiceNotPlayed = 0;
inline constexpr int32_t VoiceSkipped = 1;
inline constexpr int32_t VoicePlayed = 2;

// ---- Voice lists ----

// A ".mix" voice list holds up to eight 32-byte NUL-padded names.
inline constexpr int32_t VoiceListMax = 8;
inline constexpr size_t VoiceListRecordSize = 32;
// The member names of a voice list image of size bytes, each terminated
// (also one that fills its 32 bytes); the number of members (whole records
// only, at most eight).
int32_t AdvVoiceListParse(const uint8_t* bytes, size_t size, char (*names)[VoiceListRecordSize + 1]);

// ---- Playing ----

// Plays name on channel ch (or, for a voice list, its members on 0-7):
// VoiceNotPlayed (empty name, missing file), VoiceSkipped (check set while
// skipping: nothing plays) or VoicePlayed.
int32_t AdvVoicePlay(SoundState* state, int32_t ch, const char* name, int32_t flags, uint32_t fade, int32_t check);
// Starts every voice channel 0-7 that holds a sound (loop and fade-in from flags).
void AdvVoicePlayLoaded(SoundState* state, int32_t flags, uint32_t fade);
// Ends the voice calls, releases channel n (0-8, or 0-7 for -1) and, unless
// n is 8, resumes the background voices that paused for it.
void AdvVoiceRelease(SoundState* state, int32_t n);

// The voice-load job handed to the work thread.
struct VoiceLoadJob {
  SoundState* state;
  int32_t channel;
  char name[VoiceListRecordSize + 1];
  int32_t flags;
};
// AdvVoicePlay without the skip test and without starting the sounds (the
// game thread starts them with AdvVoicePlayLoaded): VoiceNotPlayed or VoicePlayed.
int32_t AdvVoiceLoadJob(VoiceLoadJob* job);

// The one voice loader: its Run does the job set with SetJob.
class VoiceLoadWorker : public ThreadBaseWorker {
 public:
  void Run() override;
};
VoiceLoadWorker& AdvVoiceLoadWorker();
// The work-thread job of TevAttachWorkProcess: argument is the worker.
void AdvVoiceLoadWork(intptr_t worker);
// Set by the message window while a voice loads on the work thread; the
// per-frame voice update stands still meanwhile.
extern std::atomic<int32_t> VoiceLoadBusy;

// ---- Volumes, pans, background voices ----

// The per-character volume of a voice channel.
void AdvVoiceApplyVolume(SoundState* state, SoundChannelHandle handle, const char* name);
// The volume of the entry that serves name (0 when none is used and enabled).
int32_t AdvVoiceInfoVolume(const SoundState* state, const char* name);
// The auto-pan entry that serves name into out (active 2); 1, else 0 and out zeroed.
int32_t AdvVoiceAutopanFind(const SoundState* state, const char* name, VoiceAutopanState* out);
// Follows the entry's image or slot with the channel's pan.
void AdvVoiceAutopanUpdate(SoundChannelHandle handle, VoiceAutopanState* autopan);
// Pauses the background voices whose key starts name (over 100 ms), or with
// a null name resumes the auto-paused ones (over 1000 ms).
void AdvBgvPauseForVoice(SoundState* state, const char* name);

// ---- Waiting, queries, calls ----

// The voice wait of voice_play and voice_wait; 1 when it handled the wait.
int32_t AdvVoiceWaitCheck(ScriptContext* ctx);
// Fades out every waited voice that plays (1000 ms) and clears the wait.
void AdvVoiceStopWaited(SoundState* state);
// 1 while a voice channel 0-7 plays.
int32_t AdvVoiceIsPlaying(const SoundState* state);
// 1 when a voice channel 0-7 could be heard (master, voice volume and the
// channel volume above 0).
int32_t AdvVoiceIsAudible(const SoundState* state);
// 1 while a voice channel 0-7 plays but cannot be heard.
int32_t AdvVoiceInaudible(ScriptContext* ctx);
// 1 while a background voice plays.
int32_t AdvBgvIsPlaying(const SoundState* state);

// The voice-call slot whose prefix starts voiceName, -1 none.
int32_t AdvVoiceCallFind(const SoundState* state, const char* voiceName);
// When a message voice starts: the slot of the current message's voice
// calls its start label.
void AdvVoiceCallStart(ScriptContext* ctx);
// When no voice channel 0-7 plays any more: the running slot calls its end label.
void AdvVoiceCallEnd(ScriptContext* ctx);
// The same for a given voice name (the message window's voice).
void AdvVoiceCallStartFor(ScriptContext* ctx, const char* voiceName);
void AdvVoiceCallEndFor(ScriptContext* ctx, const char* voiceName);

// ---- Lifecycle ----

// Releases and zero-fills the background voices (enabled again) and the
// voice channels, clears the voice wait and the auto-pan table.
void AdvVoiceReset(SoundState* state);
// The per-frame voice update (the start task, after the music): auto-pan,
// finished voices and background voices released, the music given back.
void AdvVoiceReleaseFinished(SoundState* state);

// The voice block of a snapshot: the auto-pan table and the background voices.
void AdvVoiceStateWrite(ScriptContext* ctx);
// Restores it: looping background voices restart with a 2000 ms fade-in; a
// bad record is left empty and the others are restored.
void AdvVoiceStateRead(ScriptContext* ctx);

// Binds the handlers of group 0x0d.
void AdvVoiceCommandsBind();

// The voice-cut flag: the running voice stops when the next message starts.
int32_t AdvVoiceCutIs(const SoundState* state);

}  // namespace adv
