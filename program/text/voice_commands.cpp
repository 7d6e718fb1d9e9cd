// The voice commands (group 0x0d; see voice.h).
//
//   0x0d0000 voice_play (fade, flags, name, ch)       ch -1: the first free of 0-7
//   0x0d0001 voice_stop (fade, ch)                    0x0d0002 voice_set_volume (volume)
//   0x0d0003 voice_get_volume                         0x0d0004 set_voice_info (enabled, volume, name, entry)
//   0x0d0005 voice_enable (apply, enabled, entry)     0x0d0006 is_voice_enable (entry)
//   0x0d0007 set_voice_info_enable (on)               0x0d0008 bgv_play (fade, flags, name, ch)
//   0x0d0009 bgv_stop (fade, ch)                      0x0d000a bgv_enable (enabled, ch)
//   0x0d000b get_voice_ex_volume (entry)              0x0d000c set_voice_ex_volume (apply, volume, entry)
//   0x0d000d voice_check_enable (on)                  0x0d000e voice_autopan_initialize (range)
//   0x0d000f voice_autopan_enable (on)                0x0d0010 set_voice_autopan (kind, name, position, index)
//   0x0d0011 is_voice_autopan_enable                  0x0d0012 voice_wait (ch)
//   0x0d0013 bgv_pause (fade, pause, ch)              0x0d0014 bgv_mute (mute)
//   0x0d0015 set_bgv_volume (volume)                  0x0d0016 get_bgv_volume
//   0x0d0017 set_bgv_auto_volume (key, ch)            0x0d0018 voice_mute (mute)
//   0x0d0019 voice_call (end, start, name, slot)      0x0d001a voice_call_clear (slot)
//   0x0d001b voice_set_speed (speed)                  0x0d001c voice_get_speed
//   0x0d001d is_voice_play                            0x0d001e is_voice_audible
//
// Arguments are listed in push order; handlers pop them in reverse. The
// waiting commands check their wait before they take their arguments: while
// they wait they run again each frame with nothing pushed. Voice channels
// (0-8), background-voice channels (0-7), info entries (0-63, -1 for the
// entry of all other names), auto-pan indexes (0-15) and voice-call slots
// (0-7) are checked as unsigned numbers; others change nothing and read 0.
#include <cmath>
#include <cstring>

#include "TEV.h"
#include "presentation/layer_object.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "text/voice.h"

namespace adv {
namespace {

// Runs the script commands of voice group 0x0d against the SoundState of the running
// ScriptContext. Each handler pops its arguments, checks channel, entry, index or slot numbers,
// changes the state and calls the engine sound layer. It reports through AdvSetResult and the log.
// voice_play and voice_wait both call AdvVoiceWaitCheck before taking arguments, so while
// voiceWaitMask is set their reruns only serve the wait. Sounds stopped with a fade are released
// later by AdvVoiceReleaseFinished.
constexpr int32_t LogKeyOutput = 16;  // the "output" window
// The same skip bits as in voice.cpp; while any is set, bgv_play starts without its fade-in.
constexpr int32_t VoiceSkipBits = SkipModeBit | SkipControlBit | SkipFastForwardBits;

// The cast makes -1 and every other negative number too large, so only 0 to VoiceChannelCount-1
// pass.
bool IsVoiceChannel(int32_t ch) { return static_cast<uint32_t>(ch) < uint32_t(VoiceChannelCount); }
bool IsBgvChannel(int32_t ch) { return static_cast<uint32_t>(ch) < uint32_t(BgvChannelCount); }

// The info entry of an entry argument (-1: the entry of every other name), or null.
VoiceInfoEntry* InfoEntry(SoundState& state, int32_t entry) {
  // -1 names the last entry, the one for all other names. Its own index cannot reach it, because
  // the bound below stops one short.
  if (entry == -1) return &state.voiceInfo[VoiceInfoCount - 1];
  if (static_cast<uint32_t>(entry) < uint32_t(VoiceInfoCount - 1)) return &state.voiceInfo[entry];
  return nullptr;
}

// The text of a text operand, at most 31 bytes (longer texts are cut).
struct ShortText {
  char text[32] = {};
};
ShortText PopShortText(ScriptContext* ctx, size_t* fullLength = nullptr) {
  // The operand is read with room for 256 bytes. fullLength reports the uncut length, so a caller
  // can reject a name that AdvSoundNameCopy would cut.
  const TextArg<TextArgHeaderSize + 256> arg = PopText<TextArgHeaderSize + 256>(ctx);
  ShortText result;
  AdvSoundNameCopy(result.text, arg.text());
  if (fullLength) *fullLength = std::strlen(arg.text());
  return result;
}

// Applies the channel's first and last background-voice channel for ch (-1 all).
bool BgvRange(int32_t ch, int32_t* first, int32_t* last) {
  // -1 spans every background-voice channel. Otherwise first and last are both ch, and the result
  // is false for a channel out of range, which every caller treats as a no-op.
  if (ch == -1) {
    *first = 0;
    *last = BgvChannelCount - 1;
    return true;
  }
  *first = *last = ch;
  return IsBgvChannel(ch);
}

void ApplyVoiceInfo(SoundState& state, const VoiceInfoEntry& entry) {
  // The entry's volume goes to every loaded channel 0-7, whatever name it plays; a disabled entry
  // sets them to 0.
  for (int32_t n = 0; n < MessageVoiceChannels; ++n) {
    if (state.voices[n].handle)
      TevSoundSetVolumeChannel(state.voices[n].handle, entry.enabled ? AdvSoundPercentVolume(entry.volume) : 0);
  }
}

int32_t CmdVoicePlay(ScriptContext* ctx) {
  // Checked before popping, because a rerun during a wait has no arguments on the stack.
  if (AdvVoiceWaitCheck(ctx)) return 1;
  // Popped in reverse of push order: ch, name, flags, fade.
  int32_t ch = PopInt(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t flags = PopInt(ctx);
  const int32_t fade = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // -1 takes the first empty channel of 0-7. When all are busy, channel 0 is taken and replaced.
  if (ch == -1) {
    ch = 0;
    for (int32_t n = 0; n < MessageVoiceChannels; ++n) {
      if (!state.voices[n].handle) {
        ch = n;
        break;
      }
    }
  }
  if (!IsVoiceChannel(ch)) {
    AdvLog(LogKeyError, "voice_play : channel %d out of range", ch);
    AdvSetResult(ctx, 0);
    return 1;
  }
  // The channel is released, ending voice calls and resuming background voices, before the name is
  // looked at. So voice_play with an empty name stops the channel.
  AdvVoiceRelease(&state, ch);
  if (name.empty()) {
    AdvLog(LogKeyCommand, "no name : voice_play  %d, %s, %d, %d", ch, name.text, flags, fade);
    AdvSetResult(ctx, 0);
    return 1;
  }
  // VoiceFlagEvenSkipping turns the skip test off, so the voice plays during a skip.
  const int32_t played =
      AdvVoicePlay(&state, ch, name.text, flags, static_cast<uint32_t>(fade), (flags & VoiceFlagEvenSkipping) ? 0 : 1);
  if (played == VoicePlayed) {
    if (flags & VoiceFlagWait) {
      // Under fast-forward the wait is dropped. Otherwise the command is rewound and the frame
      // yields, so next frame's rerun lands in AdvVoiceWaitCheck.
      if (GetSkipMask() & SkipFastForwardBits) {
        state.voiceWaitMask = 0;
      } else {
        AdvCommandRewind();
        ctx->code.yield = 1;
      }
    }
    AdvLog(LogKeyCommand, "voice_play  %d, %s, %d, %d", ch, name.text, flags, fade);
  } else {
    AdvLog(LogKeyCommand, "skip : voice_play  %d, %s, %d, %d", ch, name.text, flags, fade);
  }
  // The result is the channel even for a skipped or missing voice; only the range and empty-name
  // cases give 0.
  AdvSetResult(ctx, ch);
  return 1;
}

int32_t CmdVoiceStop(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  int32_t fade = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // With the voice muted, the stop is immediate.
  if (!state.enables[VolumeVoice]) fade = 0;
  AdvLog(LogKeyCommand, "voice_stop  %d, %d", ch, fade);
  // -1 covers channels 0-7 only, never channel 8.
  if (ch != -1 && !IsVoiceChannel(ch)) return 1;
  const int32_t first = ch == -1 ? 0 : ch;
  const int32_t last = ch == -1 ? MessageVoiceChannels - 1 : ch;
  for (int32_t n = first; n <= last; ++n) {
    const SoundChannelHandle handle = state.voices[n].handle;
    // Sounds are stopped, not released; AdvVoiceReleaseFinished drops the handles once they no
    // longer play. A fade is used only when fade is nonzero and voiceInfo[n].enabled is set.
    if (handle && TevSoundPlayIs(handle)) {
      if (fade && state.voiceInfo[n].enabled)
        TevSoundStopFade(handle, static_cast<uint32_t>(fade));
      else
        TevSoundStop(handle);
    }
    // Each channel in the range leaves the wait, playing or not.
    state.voiceWaitMask &= ~(1u << n);
  }
  return 1;
}

// The set, get and mute commands of the voice and background-voice volumes.
int32_t SetVolume(ScriptContext* ctx, int32_t which, int32_t type, const char* format) {
  const int32_t volume = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // A script volume of 80 is passed on as 8000, widened to 64 bits first so a large value cannot
  // overflow; GetVolume divides by 100 again.
  state.volumes[which] = AdvSoundVolumeHeld(int64_t{volume} * 100);
  // The engine gets the effective volume, not the stored one.
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, which), type);
  AdvLog(LogKeyCommand, format, state.volumes[which]);
  return 1;
}
int32_t GetVolume(ScriptContext* ctx, int32_t which, const char* format) {
  // Integer division: a stored 8050 reads back as 80.
  const int32_t result = ctx->soundState.volumes[which] / 100;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, format, result);
  return 1;
}
int32_t Mute(ScriptContext* ctx, int32_t which, int32_t type, const char* format) {
  const int32_t mute = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // mute 0 enables, and any other value mutes.
  state.enables[which] = mute == 0 ? 1 : 0;
  // Unmuting sends the stored volume of which, not AdvSoundEffectiveVolume.
  TevSoundSetVolume(mute ? 0 : state.volumes[which], type);
  AdvLog(LogKeyCommand, format, mute);
  return 1;
}

int32_t CmdVoiceSetVolume(ScriptContext* ctx) {
  return SetVolume(ctx, VolumeVoice, SoundTypeVoice, "voice_set_volume %d");
}
int32_t CmdVoiceGetVolume(ScriptContext* ctx) { return GetVolume(ctx, VolumeVoice, "[%d] voice_get_volume"); }
int32_t CmdVoiceMute(ScriptContext* ctx) { return Mute(ctx, VolumeVoice, SoundTypeVoice, "voice_mute %d"); }
int32_t CmdSetBgvVolume(ScriptContext* ctx) { return SetVolume(ctx, VolumeBgv, SoundTypeBgv, "set_bgv_volume %d"); }
int32_t CmdGetBgvVolume(ScriptContext* ctx) { return GetVolume(ctx, VolumeBgv, "[%d] get_bgv_volume"); }
int32_t CmdBgvMute(ScriptContext* ctx) { return Mute(ctx, VolumeBgv, SoundTypeBgv, "bgv_mute %d"); }

int32_t CmdSetVoiceInfo(ScriptContext* ctx) {
  // Popped in reverse: entry, name operand, volume, enabled.
  const int32_t entryNumber = PopInt(ctx);
  const auto nameOperand = static_cast<uint32_t>(PopInt(ctx));
  const int32_t volume = PopInt(ctx);
  const int32_t enabled = PopInt(ctx);
  VoiceInfoEntry* entry = InfoEntry(ctx->soundState, entryNumber);
  if (!entry) {
    AdvLog(LogKeyError, "set_voice_info : entry %d out of range", entryNumber);
    return 1;
  }
  // Setting an entry marks it used, which voice_enable and set_voice_ex_volume require.
  entry->used = 1;
  entry->enabled = static_cast<uint32_t>(enabled);
  entry->volume = volume;
  // An operand of 0xFFFFFFFF keeps the prefix already in the entry.
  if (nameOperand != 0xFFFFFFFFu) {
    TextArg<TextArgHeaderSize + 256> name;
    AdvGetTextOperand(name.buffer, ctx->tables, nameOperand, sizeof(name.buffer));
    AdvSoundNameCopy(entry->prefix, name.text());
  }
  // Voices already playing keep their volume; the entry takes effect at the next load through
  // AdvVoiceApplyVolume.
  AdvLog(LogKeyCommand, "set_voice_info  %d, %s, %d, %d", entryNumber, entry->prefix, volume, enabled);
  return 1;
}

int32_t CmdVoiceEnable(ScriptContext* ctx) {
  const int32_t entryNumber = PopInt(ctx);
  const int32_t enabled = PopInt(ctx);
  const int32_t apply = PopInt(ctx);
  SoundState& state = ctx->soundState;
  VoiceInfoEntry* entry = InfoEntry(state, entryNumber);
  // An entry never set by set_voice_info is rejected, as is one out of range.
  if (!entry || !entry->used) {
    AdvLog(LogKeyError, "voice_enable not init : %d", entryNumber);
    return 1;
  }
  entry->enabled = static_cast<uint32_t>(enabled);
  // With apply, every loaded channel 0-7 takes this entry's volume at once.
  if (apply) ApplyVoiceInfo(state, *entry);
  AdvLog(LogKeyCommand, "voice_enable  %d, %d, %d", entryNumber, enabled, apply);
  return 1;
}

int32_t CmdIsVoiceEnable(ScriptContext* ctx) {
  const int32_t entryNumber = PopInt(ctx);
  const VoiceInfoEntry* entry = InfoEntry(ctx->soundState, entryNumber);
  // Out of range reads 0; an unused entry reads its stored enabled value.
  const int32_t result = entry ? static_cast<int32_t>(entry->enabled) : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] is_voice_enable  %d", result, entryNumber);
  return 1;
}

int32_t CmdSetVoiceInfoEnable(ScriptContext* ctx) {
  // Switches the per-character lookup in AdvVoiceApplyVolume; voices already loaded keep their
  // volume, and nothing is logged.
  ctx->soundState.voiceInfoOn = static_cast<uint32_t>(PopInt(ctx));
  return 1;
}

int32_t CmdBgvPlay(ScriptContext* ctx) {
  int32_t ch = PopInt(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const auto flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t fade = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // -1 takes the first background-voice channel without a sound, else channel 0.
  if (ch == -1) {
    ch = 0;
    for (int32_t n = 0; n < BgvChannelCount; ++n) {
      if (!state.bgv[n].handle) {
        ch = n;
        break;
      }
    }
  }
  AdvLog(LogKeyCommand, "bgv_play %d, %s, %d, %d", ch, name.text, static_cast<int32_t>(flags), fade);
  if (!IsBgvChannel(ch)) {
    // Out of range gives result 0, the same value as channel 0.
    AdvSetResult(ctx, 0);
    return 1;
  }
  BgvChannel& channel = state.bgv[ch];
  // A channel with a sound is released and reset to a default record first. One without a sound
  // keeps its other fields, the auto-pause key among them.
  if (channel.handle) {
    TevSoundRelease(channel.handle);
    channel = BgvChannel{};
  }
  // The file reference and flags are stored so AdvVoiceStateRead can restart a looping channel
  // from a snapshot. They are stored even when the load fails.
  channel.nameReference = name.reference;
  channel.flags = flags;
  channel.handle = AdvSoundLoad(name.text, SoundTypeBgv, nullptr);
  if (channel.handle) {
    const auto loop = static_cast<int32_t>(flags & SoundFlagLoop);
    // While skipping, the fade-in is dropped and the sound starts directly.
    if (!(flags & SoundFlagFadeIn) || (GetSkipMask() & VoiceSkipBits))
      TevSoundPlay(channel.handle, loop);
    else
      TevSoundPlayFade(channel.handle, loop, static_cast<uint32_t>(fade));
  }
  AdvSetResult(ctx, ch);
  return 1;
}

int32_t CmdBgvStop(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  int32_t fade = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // With background voices muted, the stop is immediate.
  if (!state.enables[VolumeBgv]) fade = 0;
  AdvLog(LogKeyCommand, "bgv_stop  %d, %d", ch, fade);
  int32_t first, last;
  if (!BgvRange(ch, &first, &last)) return 1;
  // Any skip bit makes the stop immediate instead of a fade.
  const bool skipping = GetSkipMask() != 0;
  for (int32_t n = first; n <= last; ++n) {
    BgvChannel& channel = state.bgv[n];
    if (channel.handle) {
      // Clearing the loop flag first lets AdvVoiceReleaseFinished release the channel once its
      // fade ends; that update skips looping channels.
      channel.flags &= ~SoundFlagLoop;
      if (fade && !skipping) {
        // The per-frame update releases it when the fade has ended.
        channel.autoPauseOn = 0;
        TevSoundStopFade(channel.handle, static_cast<uint32_t>(fade));
        continue;
      }
      TevSoundRelease(channel.handle);
    }
    // Reached with no sound or after a release. The sound part is cleared as ClearSoundPart does
    // in voice.cpp, keeping enabled.
    std::memset(&channel, 0, offsetof(BgvChannel, enabled));
  }
  return 1;
}

int32_t CmdBgvEnable(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t enabled = PopInt(ctx);
  AdvLog(LogKeyCommand, "bgv_enable %d, %d", ch, enabled);
  int32_t first, last;
  if (!BgvRange(ch, &first, &last)) return 1;
  // Only the enabled field changes; sounds already playing are not touched here.
  for (int32_t n = first; n <= last; ++n) ctx->soundState.bgv[n].enabled = static_cast<uint32_t>(enabled);
  return 1;
}

int32_t CmdGetVoiceExVolume(ScriptContext* ctx) {
  const int32_t entryNumber = PopInt(ctx);
  const VoiceInfoEntry* entry = InfoEntry(ctx->soundState, entryNumber);
  // Out of range reads 0; an unused entry's volume is read as stored.
  const int32_t volume = entry ? entry->volume : 0;
  AdvSetResult(ctx, volume);
  AdvLog(LogKeyCommand, "[%d] get_voice_ex_volume %d", volume, entryNumber);
  return 1;
}

int32_t CmdSetVoiceExVolume(ScriptContext* ctx) {
  const int32_t entryNumber = PopInt(ctx);
  const int32_t volume = PopInt(ctx);
  const int32_t apply = PopInt(ctx);
  SoundState& state = ctx->soundState;
  VoiceInfoEntry* entry = InfoEntry(state, entryNumber);
  // Only entries marked used by set_voice_info take a new volume.
  if (!entry || !entry->used) {
    AdvLog(LogKeyError, "set_voice_ex_volume not init : %d", entryNumber);
    return 1;
  }
  entry->volume = volume;
  if (apply) ApplyVoiceInfo(state, *entry);
  AdvLog(LogKeyCommand, "set_voice_ex_volume %d, %d, %d", entryNumber, volume, apply);
  return 1;
}

int32_t CmdVoiceCheckEnable(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  // Without start-task data the setting is dropped, though the command is still logged.
  if (StartTaskData* data = AdvGetStartTaskData()) data->voiceCheck = on;
  AdvLog(LogKeyCommand, "voice_check_enable  %d", on);
  return 1;
}

int32_t CmdVoiceAutopanInitialize(ScriptContext* ctx) {
  const int32_t range = PopInt(ctx);
  // Stored the way voice volumes are, times 100 through AdvSoundVolumeHeld.
  ctx->soundState.autopanRange = AdvSoundVolumeHeld(int64_t{range} * 100);
  AdvLog(LogKeyCommand, "voice_autopan_initialize %d", range);
  return 1;
}

int32_t CmdVoiceAutopanEnable(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  ctx->soundState.autopanOn = static_cast<uint32_t>(on);
  AdvLog(LogKeyCommand, "voice_autopan_enable %d", on);
  return 1;
}

int32_t CmdSetVoiceAutopan(ScriptContext* ctx) {
  // Popped in reverse: index, position, name, kind.
  const int32_t index = PopInt(ctx);
  int32_t position = PopInt(ctx);
  size_t length = 0;
  const ShortText name = PopShortText(ctx, &length);
  const int32_t kind = PopInt(ctx);
  if (static_cast<uint32_t>(index) >= uint32_t(AutopanEntryCount)) {
    AdvLog(LogKeyError, "set_voice_autopan : index %d out of range", index);
    return 1;
  }
  AutopanEntry& entry = ctx->soundState.autopan[index];
  // Position -1 with kind 0 clears the entry, and AdvVoiceAutopanFind then skips it by its empty
  // prefix.
  if (position == -1 && kind == 0) {
    entry = AutopanEntry{};
  } else {
    // A name that does not fit the prefix with its terminator is rejected, and the entry stays as
    // it was.
    if (length >= sizeof(entry.prefix)) {
      AdvLog(LogKeyError, "set_voice_autopan : size over[%s]", name.text);
      return 0;
    }
    entry.kind = kind;
    // For kind 0 the image number becomes the layer index that AdvVoiceAutopanUpdate passes to
    // AdvLayerObjectAt; the log shows the converted value.
    if (kind == 0) position = AdvImageNoToIndex(static_cast<uint32_t>(position));
    entry.position = position;
    // Voices already playing keep the pan state they copied at load; the change reaches the next
    // voice loaded.
    AdvSoundNameCopy(entry.prefix, name.text);
  }
  AdvLog(LogKeyCommand, "set_voice_autopan  %d, %d, %s, %d", index, position, name.text, kind);
  return 1;
}

int32_t CmdIsVoiceAutopanEnable(ScriptContext* ctx) {
  const auto result = static_cast<int32_t>(ctx->soundState.autopanOn);
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] is_voice_autopan_enable", result);
  return 1;
}

int32_t CmdVoiceWait(ScriptContext* ctx) {
  // During a wait, reruns stop here before popping.
  if (AdvVoiceWaitCheck(ctx)) return 1;
  const int32_t ch = PopInt(ctx);
  AdvLog(LogKeyCommand, "voice_wait %d", ch);
  if (ch != -1 && !IsVoiceChannel(ch)) return 1;
  // Under fast-forward no wait starts.
  if (GetSkipMask() & SkipFastForwardBits) return 1;
  // -1 waits on channels 0-7 (0xFF). Channels that are not playing are dropped by the first wait
  // check.
  ctx->soundState.voiceWaitMask |= ch == -1 ? 0xFFu : 1u << ch;
  AdvSoundWaitStart(ctx);
  return 1;
}

int32_t CmdBgvPause(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t pause = PopInt(ctx);
  const int32_t fade = PopInt(ctx);
  AdvLog(LogKeyCommand, "bgv_pause %d, %d, %d", ch, pause, fade);
  int32_t first, last;
  if (!BgvRange(ch, &first, &last)) return 1;
  for (int32_t n = first; n <= last; ++n) {
    BgvChannel& channel = ctx->soundState.bgv[n];
    // A channel without a sound, or already in the requested state, is skipped. A set paused value
    // also keeps AdvBgvPauseForVoice away from this channel.
    if (!channel.handle || channel.paused == static_cast<uint32_t>(pause)) continue;
    channel.paused = static_cast<uint32_t>(pause);
    // pause 0 resumes, and fade is passed as the length of the change.
    TevSoundPause(channel.handle, pause, static_cast<uint32_t>(fade));
  }
  return 1;
}

int32_t CmdSetBgvAutoVolume(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  size_t length = 0;
  const ShortText key = PopShortText(ctx, &length);
  if (!IsBgvChannel(ch)) {
    AdvLog(LogKeyError, "set_bgv_auto_volume error : failed ch %d", ch);
    return 0;
  }
  // The uncut length is checked, so a key of 32 bytes or more is rejected before the channel
  // changes.
  if (length > 31) {
    AdvLog(LogKeyError, "set_bgv_auto_volume_key : size over[%s]", key.text);
    return 0;
  }
  SoundState& state = ctx->soundState;
  BgvChannel& channel = state.bgv[ch];
  AdvSoundNameCopy(channel.autoPauseKey, key.text);
  channel.autoPauseOn = 1;
  // If a message voice whose name starts with the key is already playing, the channel pauses now
  // over 100 ms, as AdvBgvPauseForVoice would have done when that voice started. Without a sound
  // the loop does not run.
  for (int32_t n = 0; n < MessageVoiceChannels && channel.handle; ++n) {
    const VoiceChannel& voice = state.voices[n];
    if (voice.handle && TevSoundPlayIs(voice.handle) && AdvSoundPrefixMatches(channel.autoPauseKey, voice.name)) {
      TevSoundPause(channel.handle, 1, 100);
      break;
    }
  }
  AdvLog(LogKeyCommand, "set_bgv_auto_volume %d, %s", ch, key.text);
  return 1;
}

int32_t CmdVoiceCall(ScriptContext* ctx) {
  // Popped in reverse: slot, name, start label, end label.
  const int32_t slot = PopInt(ctx);
  const ShortText name = PopShortText(ctx);
  const auto startLabel = static_cast<uint32_t>(PopInt(ctx));
  const auto endLabel = static_cast<uint32_t>(PopInt(ctx));
  if (static_cast<uint32_t>(slot) >= uint32_t(VoiceCallCount)) {
    AdvLog(LogKeyOutput, "over voice_call %d, %s", slot, name.text);
    return 1;
  }
  VoiceCallEntry& entry = ctx->soundState.voiceCalls[slot];
  // Label 0 means none; any other label becomes the offset CallLabel jumps to.
  entry.startLabel = startLabel ? AdvLabelOffset(ctx->tables, startLabel) : 0;
  entry.endLabel = endLabel ? AdvLabelOffset(ctx->tables, endLabel) : 0;
  AdvSoundNameCopy(entry.prefix, name.text);
  // A slot that is set anew is not running, so no end label fires for a voice started earlier.
  entry.running = 0;
  AdvLog(LogKeyCommand, "voice_call %d, %s, %d, %d", slot, name.text, static_cast<int32_t>(startLabel),
         static_cast<int32_t>(endLabel));
  return 1;
}

int32_t CmdVoiceCallClear(ScriptContext* ctx) {
  const int32_t slot = PopInt(ctx);
  for (int32_t n = 0; n < VoiceCallCount; ++n) {
    // -1 clears every slot. The prefix stays, but with no start label the slot never runs.
    if (slot != -1 && slot != n) continue;
    VoiceCallEntry& entry = ctx->soundState.voiceCalls[n];
    entry.running = entry.startLabel = entry.endLabel = 0;
  }
  AdvLog(LogKeyCommand, "voice_call_clear");
  return 1;
}

// The engine works with an offset from 100, and 100 is added back before flooring. A factor of
// 20.0 reads as 120, and -0.5 reads as 99.
int32_t SpeedResult(float factor) { return static_cast<int32_t>(std::floor(factor + 100.0f)); }

int32_t CmdVoiceSetSpeed(ScriptContext* ctx) {
  const int32_t speed = PopInt(ctx);
  // A script speed of 120 is sent as 20; the result is what the engine reports back.
  AdvSetResult(ctx, SpeedResult(TevSetVoiceSpeed(static_cast<float>(speed - 100))));
  return 1;
}

int32_t CmdVoiceGetSpeed(ScriptContext* ctx) {
  AdvSetResult(ctx, SpeedResult(TevGetVoiceSpeed()));
  return 1;
}

int32_t CmdIsVoicePlay(ScriptContext* ctx) {
  // Counts channels 0-7 only; channel 8 is not included.
  AdvSetResult(ctx, AdvVoiceIsPlaying(&ctx->soundState));
  return 1;
}

int32_t CmdIsVoiceAudible(ScriptContext* ctx) {
  AdvSetResult(ctx, AdvVoiceIsAudible(&ctx->soundState));
  return 1;
}

}  // namespace

void AdvVoiceCommandsBind() {
  // Binds each of the 31 commands of the group to its handler.
  AdvCommandBind(Command::voice_play, CmdVoicePlay);
  AdvCommandBind(Command::voice_stop, CmdVoiceStop);
  AdvCommandBind(Command::voice_set_volume, CmdVoiceSetVolume);
  AdvCommandBind(Command::voice_get_volume, CmdVoiceGetVolume);
  AdvCommandBind(Command::set_voice_info, CmdSetVoiceInfo);
  AdvCommandBind(Command::voice_enable, CmdVoiceEnable);
  AdvCommandBind(Command::is_voice_enable, CmdIsVoiceEnable);
  AdvCommandBind(Command::set_voice_info_enable, CmdSetVoiceInfoEnable);
  AdvCommandBind(Command::bgv_play, CmdBgvPlay);
  AdvCommandBind(Command::bgv_stop, CmdBgvStop);
  AdvCommandBind(Command::bgv_enable, CmdBgvEnable);
  AdvCommandBind(Command::get_voice_ex_volume, CmdGetVoiceExVolume);
  AdvCommandBind(Command::set_voice_ex_volume, CmdSetVoiceExVolume);
  AdvCommandBind(Command::voice_check_enable, CmdVoiceCheckEnable);
  AdvCommandBind(Command::voice_autopan_initialize, CmdVoiceAutopanInitialize);
  AdvCommandBind(Command::voice_autopan_enable, CmdVoiceAutopanEnable);
  AdvCommandBind(Command::set_voice_autopan, CmdSetVoiceAutopan);
  AdvCommandBind(Command::is_voice_autopan_enable, CmdIsVoiceAutopanEnable);
  AdvCommandBind(Command::voice_wait, CmdVoiceWait);
  AdvCommandBind(Command::bgv_pause, CmdBgvPause);
  AdvCommandBind(Command::bgv_mute, CmdBgvMute);
  AdvCommandBind(Command::set_bgv_volume, CmdSetBgvVolume);
  AdvCommandBind(Command::get_bgv_volume, CmdGetBgvVolume);
  AdvCommandBind(Command::set_bgv_auto_volume, CmdSetBgvAutoVolume);
  AdvCommandBind(Command::voice_mute, CmdVoiceMute);
  AdvCommandBind(Command::voice_call, CmdVoiceCall);
  AdvCommandBind(Command::voice_call_clear, CmdVoiceCallClear);
  AdvCommandBind(Command::voice_set_speed, CmdVoiceSetSpeed);
  AdvCommandBind(Command::voice_get_speed, CmdVoiceGetSpeed);
  AdvCommandBind(Command::is_voice_play, CmdIsVoicePlay);
  AdvCommandBind(Command::is_voice_audible, CmdIsVoiceAudible);
}

}  // namespace adv
