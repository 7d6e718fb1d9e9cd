// Character voices and background voices (see voice.h): playing, voice
// lists, per-character volumes, auto-pan, auto-pause, voice calls, the voice
// wait, the voice loader and the per-frame update. The commands of group
// 0x0d are in voice_commands.cpp.
//
// ".mix" voice lists: up to eight records of 32 bytes, each a voice file
// name without extension, NUL-padded; member i plays on channel i. Bytes
// past the eighth record and a short last record are ignored; a name that
// fills its record is terminated after 32 bytes.
#include "text/voice.h"

#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "presentation/layer_object.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/script_context.h"
#include "script/script_files.h"
#include "script/script_log.h"
#include "script/script_loop.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "sys/file.h"
#include "text/bgm.h"
#include "text/message_layout.h"
#include "text/message_window.h"

namespace adv {

// Plays character voices on nine channels and drives the background voices that pause for them.
// AdvVoicePlay, or AdvVoiceLoadJob on the work thread, goes through PlayOrLoad. PlayOrLoad loads
// either every member of a ".mix" list onto channels 0-7 or one file onto channel ch, sets its
// per-character volume and auto-pan, pauses matching background voices and marks waited channels
// in voiceWaitMask. The voice-wait check and the per-frame AdvVoiceReleaseFinished then drop
// finished channels, resume the paused background voices and give the music its volume back.
// VoiceLoadBusy is nonzero while the work thread writes channel records, and the per-frame update
// returns at once meanwhile.
std::atomic<int32_t> VoiceLoadBusy{0};

namespace {

// Skip mode, CONTROL or a fast-forward: message voices are not played.
constexpr int32_t VoiceSkipBits = SkipModeBit | SkipControlBit | SkipFastForwardBits;
// Channel 8 stands apart from the message voice. Loading on it leaves the music volume alone, and
// its end does not resume background voices, though its start still pauses matching ones.
constexpr int32_t ExtraVoiceChannel = 8;
// Background-voice records: the sound part, cleared when a voice ends.
constexpr size_t BgvSoundPartSize = offsetof(BgvChannel, enabled);

// False when there is no start-task data.
bool VoiceCheckOn() {
  const StartTaskData* data = AdvGetStartTaskData();
  return data && data->voiceCheck;
}

// Used for background voices that ended or cannot be restored; the record's enabled flag survives.
void ClearSoundPart(BgvChannel* channel) { std::memset(channel, 0, BgvSoundPartSize); }

// ASCII a-z become upper case; the second byte of a double-byte character is
// left alone (lead bytes as the message layout reads them, so a half-width
// katakana is a character of its own).
void UpperCase(char* name) {
  // Example: "vo_a" becomes "VO_A". After a lead byte the next byte is stepped over unless it is
  // the terminator, so the loop never reads past the end of the string.
  for (size_t i = 0; name[i]; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (AdvTextIsLeadByte(byte)) {
      if (name[i + 1]) ++i;
    } else if (byte >= 'a' && byte <= 'z') {
      name[i] = static_cast<char>(byte - 'a' + 'A');
    }
  }
}

// Reads the voice list "<name>.mix" through the file layer; -1 when there is none.
int32_t ReadVoiceList(const char* name, char (*names)[VoiceListRecordSize + 1]) {
  char path[64];
  // snprintf returns the length it wanted, so a name too long for the 64-byte path gives -1, as if
  // no list existed, instead of opening a cut name.
  if (std::snprintf(path, sizeof(path), "%s.mix", name) >= int(sizeof(path))) return -1;
  TevFileInfo info{};
  const sys::File file(TevFileCreate(path, &info));
  if (!file) return -1;
  // At most eight records are read. A file shorter than one record, or a failed read, yields zero
  // members, which still counts as a voice list (0, not -1).
  uint8_t bytes[VoiceListMax * VoiceListRecordSize] = {};
  const size_t wanted = info.size < sizeof(bytes) ? info.size : sizeof(bytes);
  const int64_t got = sys::fileRead(file.handle(), bytes, wanted);
  return AdvVoiceListParse(bytes, got > 0 ? size_t(got) : 0, names);
}

// Whether a voice file of name exists (either extension).
bool VoiceFileExists(const char* name) {
  // A name counts as present with any of the three extensions; an extension whose path would not
  // fit is skipped.
  for (const char* extension : {".ogg", ".wav", ".mix"}) {
    char path[64];
    if (std::snprintf(path, sizeof(path), "%s%s", name, extension) >= int(sizeof(path))) continue;
    TevFileInfo info{};
    if (sys::File(TevFileCreate(path, &info))) return true;
  }
  return false;
}

// The debug voice check while skipping: a voice that would not play is logged.
void DebugVoiceCheck(const char* name) {
  // Only logs; nothing is loaded.
  if (VoiceCheckOn() && !VoiceFileExists(name)) AdvLog(LogKeyError, "voice file read : %s", name);
}

void ReleaseVoiceChannel(VoiceChannel* channel) {
  // Resets the whole record, name and auto-pan state included, so a later load starts from a
  // zeroed VoiceAutopanState.
  if (channel->handle) TevSoundRelease(channel->handle);
  *channel = VoiceChannel{};
}

// Volume and auto-pan of a voice just loaded on channel.
void DressVoice(SoundState* state, VoiceChannel* channel, int32_t flags) {
  // Without VoiceFlagNoInfoVolume the per-character volume is set.
  if (!(flags & VoiceFlagNoInfoVolume)) AdvVoiceApplyVolume(state, channel->handle, channel->name);
  // Auto-pan needs the flag clear, autopanOn set and a matching entry; the pan is then set at once
  // rather than on the next frame. Without a match, AdvVoiceAutopanFind leaves active at 0, so the
  // per-frame update skips this channel.
  if (!(flags & VoiceFlagNoAutopan) && state->autopanOn &&
      AdvVoiceAutopanFind(state, channel->name, &channel->autopan))
    AdvVoiceAutopanUpdate(channel->handle, &channel->autopan);
}

// The game thread loads through the fast-forward rule; the work-thread job,
// posted only while nothing skips, loads the file as it is.
SoundChannelHandle LoadVoice(const char* name, bool onGameThread) {
  return onGameThread ? AdvSoundLoad(name, SoundTypeVoice, nullptr) : AdvSoundLoadFile(name, SoundTypeVoice, nullptr);
}

// Plays or loads; start is false for the work-thread job, whose sounds the
// game thread starts.
int32_t PlayOrLoad(SoundState* state, int32_t ch, const char* name, int32_t flags, uint32_t fade, bool start) {
  // Each member buffer holds a 32-byte name plus the terminator AdvVoiceListParse writes.
  char members[VoiceListMax][VoiceListRecordSize + 1] = {};
  const int32_t count = ReadVoiceList(name, members);
  // A list is taken whenever "<name>.mix" opens, even with no members. In that case every message
  // voice is still released, and VoicePlayed is returned with nothing started.
  if (count >= 0) {
    // A voice list replaces every message voice. The work-thread job leaves
    // the voice calls to the game thread, which ended them before posting it.
    if (start) AdvVoiceCallEnd(AdvGetScriptContext());
    // The background voices are resumed here and are not paused again for the list's members.
    for (int32_t n = 0; n < MessageVoiceChannels; ++n) ReleaseVoiceChannel(&state->voices[n]);
    AdvBgvPauseForVoice(state, nullptr);
    for (int32_t i = 0; i < count; ++i) {
      VoiceChannel& channel = state->voices[i];
      UpperCase(members[i]);
      // An empty member record leaves its channel empty, and with the voice check on it logs an
      // empty name. Member i always goes to channel i, so a gap does not shift later members.
      channel.handle = members[i][0] ? LoadVoice(members[i], start) : 0;
      if (!channel.handle) {
        if (VoiceCheckOn()) AdvLog(LogKeyError, "voice file read : %s", members[i]);
        continue;
      }
      AdvSoundNameCopy(channel.name, members[i]);
      DressVoice(state, &channel, flags);
      // Only loaded members join the wait, so the wait never holds a bit for an empty member.
      if (flags & VoiceFlagWait) state->voiceWaitMask |= 1u << i;
    }
    if (!(flags & VoiceFlagKeepMusic)) AdvBgmAutoVolume(state, 1);
    // Without start, the members stay loaded and silent for AdvVoicePlayLoaded.
    if (start) AdvVoicePlayLoaded(state, flags, fade);
    return VoicePlayed;
  }
  // The unsigned compare rejects -1 and every other negative channel as well as VoiceChannelCount
  // and above.
  if (static_cast<uint32_t>(ch) >= uint32_t(VoiceChannelCount)) return VoiceNotPlayed;
  VoiceChannel& channel = state->voices[ch];
  // The previous sound is released even when the new file then fails to load.
  ReleaseVoiceChannel(&channel);
  channel.handle = LoadVoice(name, start);
  if (!channel.handle) {
    if (VoiceCheckOn()) AdvLog(LogKeyError, "voice file read : %s", name);
    return VoiceNotPlayed;
  }
  AdvSoundNameCopy(channel.name, name);
  DressVoice(state, &channel, flags);
  // Channel 8 never lowers the music.
  if (!(flags & VoiceFlagKeepMusic) && ch != ExtraVoiceChannel) AdvBgmAutoVolume(state, 1);
  // Background voices whose auto-pause key starts this name pause over 100 ms.
  AdvBgvPauseForVoice(state, name);
  if (flags & VoiceFlagWait) state->voiceWaitMask |= 1u << ch;
  if (start) {
    // VoiceFlagLoop is bit 0, so the masked value is 0 or 1.
    const auto loop = static_cast<int32_t>(flags & VoiceFlagLoop);
    if (flags & VoiceFlagFadeIn)
      TevSoundPlayFade(channel.handle, loop, fade);
    else
      TevSoundPlay(channel.handle, loop);
  }
  return VoicePlayed;
}

// Calls label (an offset from the label base) as a handler: the script goes
// on there now and returns here.
void CallLabel(ScriptContext* ctx, uint32_t label) {
  // When the return stack cannot take the entry, nothing is called. Otherwise AdvScriptRun starts
  // the handler from inside this call, so state set before CallLabel is what the handler sees.
  if (!AdvReturnPush(ctx, ListReturn, ctx->code.pc, ReturnHandler)) return;
  AdvCodeJump(ctx, label);
  AdvScriptRun(ctx);
}

const char* WindowVoice(ScriptContext* ctx) { return AdvTextWindowVoice(&ctx->messageWindow); }

}  // namespace

int32_t AdvVoiceListParse(const uint8_t* bytes, size_t size, char (*names)[VoiceListRecordSize + 1]) {
  int32_t count = 0;
  // Example: 70 bytes give two members (bytes 0-31 and 32-63), and the six left over are dropped.
  // names must have room for eight entries.
  for (size_t at = 0; count < VoiceListMax && at + VoiceListRecordSize <= size; at += VoiceListRecordSize) {
    std::memcpy(names[count], bytes + at, VoiceListRecordSize);
    // A name that fills all 32 bytes gets its terminator in the extra byte.
    names[count][VoiceListRecordSize] = '\0';
    ++count;
  }
  return count;
}

int32_t AdvVoicePlay(SoundState* state, int32_t ch, const char* name, int32_t flags, uint32_t fade, int32_t check) {
  // The wait mask is cleared first, so an empty name or a skip leaves no wait behind; PlayOrLoad
  // sets bits again for waited channels.
  state->voiceWaitMask = 0;
  if (!name || !name[0]) return VoiceNotPlayed;
  // While skipping, nothing is loaded. A CharacterVoicePrefix name with no character voices
  // present reads as not played; any other name reads as skipped after the debug check.
  if (check && (GetSkipMask() & VoiceSkipBits)) {
    if (!CharacterVoicesPresent && std::strncmp(name, CharacterVoicePrefix, CharacterVoicePrefixLength) == 0)
      return VoiceNotPlayed;
    DebugVoiceCheck(name);
    return VoiceSkipped;
  }
  return PlayOrLoad(state, ch, name, flags, fade, true);
}

int32_t AdvVoiceLoadJob(VoiceLoadJob* job) {
  job->state->voiceWaitMask = 0;
  // The job's name is cut to 32 bytes in place before use.
  job->name[VoiceListRecordSize] = '\0';
  if (!job->name[0]) return VoiceNotPlayed;
  return PlayOrLoad(job->state, job->channel, job->name, job->flags, 0, false);
}

void AdvVoicePlayLoaded(SoundState* state, int32_t flags, uint32_t fade) {
  const auto loop = static_cast<int32_t>(flags & VoiceFlagLoop);
  // Only channels 0-7; channel 8 is started by PlayOrLoad itself.
  for (int32_t n = 0; n < MessageVoiceChannels; ++n) {
    const SoundChannelHandle handle = state->voices[n].handle;
    if (!handle) continue;
    if (flags & VoiceFlagFadeIn)
      TevSoundPlayFade(handle, loop, fade);
    else
      TevSoundPlay(handle, loop);
  }
}

void AdvVoiceRelease(SoundState* state, int32_t n) {
  // The voice calls are ended while the channels still hold their sounds; AdvVoiceCallEndFor does
  // nothing while any of channels 0-7 plays.
  AdvVoiceCallEnd(AdvGetScriptContext());
  if (n == -1) {
    for (int32_t i = 0; i < MessageVoiceChannels; ++i) ReleaseVoiceChannel(&state->voices[i]);
  } else if (static_cast<uint32_t>(n) < uint32_t(VoiceChannelCount)) {
    ReleaseVoiceChannel(&state->voices[n]);
  }
  if (n != ExtraVoiceChannel) AdvBgvPauseForVoice(state, nullptr);
}

void VoiceLoadWorker::Run() {
  // The result reads 0 while the job runs, and done is set only after the job's result is stored.
  Reset();
  SetResult(0);
  const int32_t result = AdvVoiceLoadJob(static_cast<VoiceLoadJob*>(GetJob()));
  SetResult(result);
  SetDone(true);
}

VoiceLoadWorker& AdvVoiceLoadWorker() {
  static VoiceLoadWorker worker;
  return worker;
}

// worker carries the VoiceLoadWorker pointer as an integer.
void AdvVoiceLoadWork(intptr_t worker) { reinterpret_cast<VoiceLoadWorker*>(worker)->Run(); }

void AdvVoiceApplyVolume(SoundState* state, SoundChannelHandle handle, const char* name) {
  // 10000 is kept whenever the per-character lookup does not apply.
  int32_t volume = 10000;
  // A character voice name has at least four bytes, "vo" in any case mix, then a byte not below
  // '0'. So "vo01" qualifies and "bgm1" does not.
  const bool characterName = std::strlen(name) >= 4 && (name[0] == 'v' || name[0] == 'V') &&
                             (name[1] == 'o' || name[1] == 'O') && static_cast<unsigned char>(name[2]) >= '0';
  if (state->voiceInfoOn && characterName) {
    const VoiceInfoEntry* entry = &state->voiceInfo[VoiceInfoCount - 1];
    // Entries before the last are searched in order, and the first used one whose prefix starts
    // name wins. Otherwise the last entry serves whether or not it is marked used, and a disabled
    // entry silences the channel.
    for (int32_t i = 0; i < VoiceInfoCount - 1; ++i) {
      if (state->voiceInfo[i].used && AdvSoundPrefixMatches(state->voiceInfo[i].prefix, name)) {
        entry = &state->voiceInfo[i];
        break;
      }
    }
    volume = entry->enabled ? AdvSoundPercentVolume(entry->volume) : 0;
  }
  TevSoundSetVolumeChannel(handle, volume);
}

int32_t AdvVoiceInfoVolume(const SoundState* state, const char* name) {
  // A matching entry gives its volume even when it is disabled; the last entry counts only when it
  // is both used and enabled.
  for (int32_t i = 0; i < VoiceInfoCount - 1; ++i) {
    const VoiceInfoEntry& entry = state->voiceInfo[i];
    if (entry.used && AdvSoundPrefixMatches(entry.prefix, name)) return entry.volume;
  }
  const VoiceInfoEntry& others = state->voiceInfo[VoiceInfoCount - 1];
  return others.used && others.enabled ? others.volume : 0;
}

int32_t AdvVoiceAutopanFind(const SoundState* state, const char* name, VoiceAutopanState* out) {
  *out = VoiceAutopanState{};
  for (const AutopanEntry& entry : state->autopan) {
    if (!entry.prefix[0] || !AdvSoundPrefixMatches(entry.prefix, name)) continue;
    out->position = entry.position;
    out->kind = entry.kind;
    // Active 2 is the value AdvVoiceReleaseFinished checks before it follows the pan each frame.
    out->active = 2;
    return 1;
  }
  return 0;
}

void AdvVoiceAutopanUpdate(SoundChannelHandle handle, VoiceAutopanState* autopan) {
  int32_t pan;
  // A nonzero kind pans to a fixed cell. Kind 0 follows the layer object at position, which
  // set_voice_autopan stores as a layer index.
  if (autopan->kind) {
    pan = AdvPanFromCell(autopan->position);
  } else {
    const LayerObject* object = AdvLayerObjectAt(autopan->position);
    // Without an object, with pool index 0 or without a sprite, the pan stays as it was.
    if (!object || object->poolIndex == 0) return;
    if (!object->hSprite) return;
    SpriteInfo info{};
    TevSpriteGetInfo(object->hSprite, &info);
    // The pan follows the sprite's horizontal centre: x 100 and width 200 give 200.
    pan = AdvPanFromX(static_cast<int32_t>(info.x) + info.width / 2);
  }
  // The engine is called only when the pan changes, so a still image costs no sound calls each
  // frame.
  if (pan == autopan->lastPan) return;
  autopan->lastPan = pan;
  TevSoundSetPanChannel(handle, pan);
}

void AdvBgvPauseForVoice(SoundState* state, const char* name) {
  for (BgvChannel& channel : state->bgv) {
    // Background voices without auto-pause, and those paused by bgv_pause, are left alone.
    if (!channel.handle || !channel.autoPauseOn || channel.paused) continue;
    if (!name) {
      // A null name resumes every auto-pause channel, including one whose key matched no voice.
      TevSoundPause(channel.handle, 0, 1000);
    } else {
      // The key is forced to end within its 32 bytes before matching.
      channel.autoPauseKey[31] = '\0';
      if (AdvSoundPrefixMatches(channel.autoPauseKey, name)) TevSoundPause(channel.handle, 1, 100);
    }
  }
}

int32_t AdvVoiceWaitCheck(ScriptContext* ctx) {
  SoundState& state = ctx->soundState;
  // Returns 0 when nothing is waited, so the command goes on to take its arguments.
  if (!state.voiceWaitMask) return 0;
  // Any skip mode counts as a click, so skipping cuts every waited voice.
  const bool click = GetSkipMask() || AdvSoundClickDown(ctx);
  for (int32_t n = 0; n < VoiceChannelCount; ++n) {
    const uint32_t bit = 1u << n;
    if (!(state.voiceWaitMask & bit)) continue;
    VoiceChannel& channel = state.voices[n];
    // A waited voice still playing is faded out on a click and left for the per-frame update to
    // release. One that ended, or never loaded, is released now.
    if (channel.handle && TevSoundPlayIs(channel.handle)) {
      if (click) {
        state.voiceWaitMask &= ~bit;
        TevSoundStopFade(channel.handle, 1000);
      }
    } else {
      state.voiceWaitMask &= ~bit;
      ReleaseVoiceChannel(&channel);
    }
  }
  // Bits beyond the channels wait for nothing.
  state.voiceWaitMask &= (1u << VoiceChannelCount) - 1;
  // When the last bit goes, the sound wait ends and the script moves past the command. Otherwise
  // the command is rewound to run again next frame. Either way the frame yields and no arguments
  // are popped.
  if (!state.voiceWaitMask)
    AdvSoundWaitEnd(ctx);
  else
    AdvCommandRewind();
  ctx->code.yield = 1;
  return 1;
}

void AdvVoiceStopWaited(SoundState* state) {
  for (int32_t n = 0; n < VoiceChannelCount; ++n) {
    const VoiceChannel& channel = state->voices[n];
    // Waited voices that already ended keep their handles for AdvVoiceReleaseFinished.
    if ((state->voiceWaitMask & (1u << n)) && channel.handle && TevSoundPlayIs(channel.handle))
      TevSoundStopFade(channel.handle, 1000);
  }
  state->voiceWaitMask = 0;
}

int32_t AdvVoiceIsPlaying(const SoundState* state) {
  for (int32_t n = 0; n < MessageVoiceChannels; ++n)
    if (state->voices[n].handle && TevSoundPlayIs(state->voices[n].handle)) return 1;
  return 0;
}

int32_t AdvVoiceIsAudible(const SoundState* state) {
  // A master or voice volume at 0 or below makes every voice inaudible. Otherwise any loaded
  // channel 0-7 with a channel volume above 0 counts, playing or not.
  if (AdvSoundEffectiveVolume(*state, VolumeMaster) <= 0 || AdvSoundEffectiveVolume(*state, VolumeVoice) <= 0)
    return 0;
  for (int32_t n = 0; n < MessageVoiceChannels; ++n) {
    const SoundChannelHandle handle = state->voices[n].handle;
    if (handle && TevSoundGetVolumeChannel(handle) > 0) return 1;
  }
  return 0;
}

int32_t AdvVoiceInaudible(ScriptContext* ctx) {
  const SoundState& state = ctx->soundState;
  return AdvVoiceIsPlaying(&state) && !AdvVoiceIsAudible(&state) ? 1 : 0;
}

int32_t AdvBgvIsPlaying(const SoundState* state) {
  for (const BgvChannel& channel : state->bgv)
    if (channel.handle && TevSoundPlayIs(channel.handle)) return 1;
  return 0;
}

int32_t AdvVoiceCallFind(const SoundState* state, const char* voiceName) {
  // The first slot in order whose non-empty prefix starts voiceName wins, so an earlier, broader
  // prefix hides later ones.
  if (!voiceName || !voiceName[0]) return -1;
  for (int32_t slot = 0; slot < VoiceCallCount; ++slot) {
    const VoiceCallEntry& entry = state->voiceCalls[slot];
    if (entry.prefix[0] && AdvSoundPrefixMatches(entry.prefix, voiceName)) return slot;
  }
  return -1;
}

void AdvVoiceCallStartFor(ScriptContext* ctx, const char* voiceName) {
  const int32_t slot = AdvVoiceCallFind(&ctx->soundState, voiceName);
  if (slot < 0) return;
  VoiceCallEntry& entry = ctx->soundState.voiceCalls[slot];
  // running is cleared even when the slot has no start label, so such a slot never calls its end
  // label for this voice.
  entry.running = 0;
  if (!entry.startLabel) return;
  // Set before the call, so the start handler, which begins at once, already sees the slot as
  // running.
  entry.running = 1;
  CallLabel(ctx, entry.startLabel);
}

void AdvVoiceCallEndFor(ScriptContext* ctx, const char* voiceName) {
  // Nothing ends while any message voice plays. A later call, made when channels 0-7 are all
  // quiet, runs the end label.
  if (AdvVoiceIsPlaying(&ctx->soundState)) return;
  const int32_t slot = AdvVoiceCallFind(&ctx->soundState, voiceName);
  if (slot < 0) return;
  VoiceCallEntry& entry = ctx->soundState.voiceCalls[slot];
  if (!entry.running) return;
  // Cleared before the end handler runs, so a nested end for the same voice does not call it
  // twice.
  entry.running = 0;
  if (entry.endLabel) CallLabel(ctx, entry.endLabel);
}

void AdvVoiceCallStart(ScriptContext* ctx) {
  if (ctx) AdvVoiceCallStartFor(ctx, WindowVoice(ctx));
}

void AdvVoiceCallEnd(ScriptContext* ctx) {
  if (ctx) AdvVoiceCallEndFor(ctx, WindowVoice(ctx));
}

void AdvVoiceReset(SoundState* state) {
  for (BgvChannel& channel : state->bgv) {
    // Each background-voice record is zeroed, then enabled is set back to 1.
    if (channel.handle) TevSoundRelease(channel.handle);
    channel = BgvChannel{};
    channel.enabled = 1;
  }
  // Every voice channel, 8 included, is released.
  for (VoiceChannel& channel : state->voices) ReleaseVoiceChannel(&channel);
  state->voiceWaitMask = 0;
  std::memset(state->autopan, 0, sizeof(state->autopan));
}

void AdvVoiceReleaseFinished(SoundState* state) {
  // While the work thread fills channel records, the update does nothing, so no handle is read or
  // released under it.
  if (VoiceLoadBusy.load(std::memory_order_acquire)) return;
  bool played = false;
  for (int32_t n = 0; n < VoiceChannelCount; ++n) {
    VoiceChannel& channel = state->voices[n];
    if (!channel.handle) continue;
    if (TevSoundPlayIs(channel.handle)) {
      played = true;
      // A playing channel with a matched auto-pan entry follows its image or cell each frame.
      if (state->autopanOn && channel.autopan.active == 2) AdvVoiceAutopanUpdate(channel.handle, &channel.autopan);
      continue;
    }
    // Each finished channel other than 8 resumes the auto-paused background voices. Only its
    // handle is dropped; its name stays in the record.
    if (n != ExtraVoiceChannel) AdvBgvPauseForVoice(state, nullptr);
    TevSoundRelease(channel.handle);
    channel.handle = 0;
  }
  // played counts channel 8 too. The music goes back to its effective volume only when no channel
  // plays and the music auto-volume is on.
  if (!played && state->bgmAuto[BgmAutoOn])
    TevSoundSetVolume(AdvSoundEffectiveVolume(*state, VolumeBgm), SoundTypeBgm);
  for (BgvChannel& channel : state->bgv) {
    // Only one-shot background voices that ended are released. Looping, paused and auto-pause
    // channels keep their sounds, which is why bgv_stop clears both the loop flag and auto-pause
    // before a fade.
    if (!channel.handle || channel.autoPauseOn || channel.paused || (channel.flags & SoundFlagLoop)) continue;
    if (TevSoundPlayIs(channel.handle)) continue;
    TevSoundRelease(channel.handle);
    ClearSoundPart(&channel);
  }
}

void AdvVoiceStateWrite(ScriptContext* ctx) {
  SoundState& state = ctx->soundState;
  // The auto-pan table and then the background-voice records are written as raw bytes;
  // AdvVoiceStateRead reads them back in the same order and sizes.
  AdvSaveBufferWrite(&ctx->saveState, state.autopan, sizeof(state.autopan));
  AdvSaveBufferWrite(&ctx->saveState, state.bgv, sizeof(state.bgv));
}

void AdvVoiceStateRead(ScriptContext* ctx) {
  SoundState& state = ctx->soundState;
  AdvSaveBufferRead(&ctx->saveState, state.autopan, sizeof(state.autopan));
  // Text from a snapshot is forced to end within its 32 bytes before any match uses it.
  for (AutopanEntry& entry : state.autopan) entry.prefix[31] = '\0';
  AdvSaveBufferRead(&ctx->saveState, state.bgv, sizeof(state.bgv));
  for (BgvChannel& channel : state.bgv) {
    channel.handle = 0;  // the saved handle belonged to another run
    channel.autoPauseKey[31] = '\0';
    // Only looping channels with a file reference restart; the others keep their fields with no
    // sound.
    if (!channel.nameReference || !(channel.flags & SoundFlagLoop)) continue;
    char name[VoiceListRecordSize + 1] = {};
    AdvGetFileOperand(name, ctx->tables, channel.nameReference, 0);
    if (!name[0]) {
      // A reference with no name clears the sound part, keeping enabled.
      AdvLog(LogKeyError, "sound restore : no file name for 0x%08X; the channel stays empty", channel.nameReference);
      ClearSoundPart(&channel);
      continue;
    }
    channel.handle = AdvSoundLoad(name, SoundTypeBgv, nullptr);
    // A failed load keeps the record with handle 0.
    if (!channel.handle) {
      if (VoiceCheckOn()) AdvLog(LogKeyError, "voice file read : %s", name);
      continue;
    }
    TevSoundPlayFade(channel.handle, 1, 2000);
  }
}

int32_t AdvVoiceCutIs(const SoundState* state) { return state && state->voiceCut ? 1 : 0; }

}  // namespace adv
