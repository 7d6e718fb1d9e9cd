// Sound effects (see sound_effect.h): group 0x05.
//
//   0x050000 se_load (kind, ch, name)          0x050001 se_play (fade, flags, ch)
//   0x050002 se_play_ex (kind, fade, flags, name, ch)   ch -1: a free channel
//   0x050003 se_stop (fade, ch)                0x050004 se_set_volume (kind, volume)
//   0x050005 se_get_volume (kind)              0x050006 se_unload (ch)
//   0x050007 se_wait (ch)                      0x050008 set_se_info (enabled, volume, name, index)
//   0x050009 get_se_ex_volume (index)          0x05000a set_se_ex_volume (volume, index)
//   0x05000b se_enable (flag, index)           0x05000c is_se_enable (index)
//   0x05000d se_set_pan (cell)                 0x05000e se_mute (kind, mute)
//   0x05000f se_set_freq (apply, frequency, ch) 0x050010 se_get_ch_freq (ch)
//   0x050011 se_play_ch_ex (frequency, volume, kind, fade, flags, name, ch)
//   0x050012 se_set_ch_volume (apply, volume, ch)
//
// Arguments are listed in push order; handlers pop them in reverse. The
// waiting commands check their wait before they take their arguments: while
// they wait they run again each frame with nothing pushed. Channels (0-15),
// indexes (0-3) and kinds (0-2) are checked as unsigned numbers; others
// change nothing and read 0.
#include "text/sound_effect.h"

#include <cstring>

#include "TEV.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/save_buffer.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "sys/text_codec.h"
#include "text/message_window.h"

namespace adv {
namespace {

constexpr uint32_t PlayFlagBits = 0xFFFF;
// Skip mode or CONTROL: effects that neither loop nor insist are not played.
constexpr int32_t SkipPlayBits = SkipModeBit | SkipControlBit;
constexpr uint32_t SettingVolume = 1;
constexpr uint32_t SettingFrequency = 2;

// Casting to unsigned makes one compare reject negatives too: ch = -1 becomes 0xFFFFFFFF, which is
// never below the channel count, so -1 is refused here and callers that accept it as "any" or
// "all" test for it first.
bool IsChannel(int32_t ch) { return static_cast<uint32_t>(ch) < uint32_t(SeChannelCount); }
bool IsIndex(int32_t index) { return static_cast<uint32_t>(index) < uint32_t(SeInfoCount); }
bool IsKind(int32_t kind) { return static_cast<uint32_t>(kind) < 3u; }

// Not played while skipping unless it loops or insists (flag 8).
bool SkippedNow(uint32_t flags) {
  // Both halves must hold to skip: a flags word with the loop or insist bit plays even in skip
  // mode, and with neither bit it plays whenever no skip-mode or CONTROL bit is in the mask.
  return !(flags & (SoundFlagLoop | SoundFlagEvenSkipping)) && (GetSkipMask() & SkipPlayBits);
}

void Play(const SeChannel& channel, uint32_t flags, int32_t fade) {
  // The loop argument is the masked bit itself, not 0 or 1; any nonzero value means loop.
  const auto loop = static_cast<int32_t>(flags & SoundFlagLoop);
  if (flags & SoundFlagFadeIn)
    TevSoundPlayFade(channel.handle, loop, static_cast<uint32_t>(fade));
  else
    TevSoundPlay(channel.handle, loop);
}

// The pan from se_set_pan is used once: the first play with the pan flag takes it and resets the
// pending value to 0, so a later pan play without a new se_set_pan gets pan 0.
void TakePendingPan(SoundState& state, SeChannel* channel) {
  channel->pan = state.pendingPan;
  state.pendingPan = 0;
  TevSoundSetPanChannel(channel->handle, channel->pan);
}

void ReleaseChannel(SeChannel* channel) {
  // The record is reset to a default SeChannel, so handle, flags, name and pan all clear together
  // and the channel counts as free for PlayEx's search.
  if (channel->handle) TevSoundRelease(channel->handle);
  *channel = SeChannel{};
}

// The effect wait of se_wait and of the play commands; 1 when it handled the
// wait (the command does nothing else this frame).
int32_t SeWaitCheck(ScriptContext* ctx) {
  SoundState& state = ctx->soundState;
  // seWait holds channel + 1, so 0 means no wait is pending; channel 3 is stored as 4.
  if (!state.seWait) return 0;
  const int32_t ch = state.seWait - 1;
  if (IsChannel(ch)) {
    SeChannel& channel = state.se[ch];
    if (channel.handle && TevSoundPlayIs(channel.handle)) {
      // While the effect plays and neither skipping nor a click is active, the command is rewound
      // and the script yields, so the same command runs again next frame with nothing pushed; this
      // is why callers check the wait before popping.
      if (!GetSkipMask() && !AdvSoundClickDown(ctx)) {
        AdvCommandRewind();
        ctx->code.yield = 1;
        return 1;
      }
      // A skip or a click ends the wait early by fading the effect out over 1000 ms.
      TevSoundStopFade(channel.handle, 1000);
    } else if (!(channel.flags & SoundFlagLoaded)) {
      if (channel.handle) TevSoundRelease(channel.handle);
      channel.handle = 0;
    }
  }
  // Every way out past the rewind ends the wait and yields once, so the command's own work does
  // not run in this frame either.
  AdvSoundWaitEnd(ctx);
  state.seWait = 0;
  ctx->code.yield = 1;
  return 1;
}

void StartWait(ScriptContext* ctx, int32_t ch) {
  // Stored as ch + 1 to keep 0 free for "no wait".
  ctx->soundState.seWait = ch + 1;
  AdvSoundWaitStart(ctx);
}

int32_t CmdSeLoad(ScriptContext* ctx) {
  // Pops run in reverse of push order: name was pushed last, so it comes off first.
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t ch = PopInt(ctx);
  const int32_t kind = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_load  %s, %d, %d", name.text, ch, kind);
  if (!IsChannel(ch) || !IsKind(kind)) {
    AdvLog(LogKeyError, "se_load : channel %d or kind %d out of range", ch, kind);
    return 1;
  }
  SoundState& state = ctx->soundState;
  SeChannel& channel = state.se[ch];
  // A sound loaded before is released too: the record is its only owner.
  ReleaseChannel(&channel);
  // The name reference and, for string names, the copied text are kept so that AdvSeStateRead can
  // load the sound again from a save.
  channel.nameReference = name.reference;
  channel.flags = SoundFlagLoaded;
  channel.kind = kind;
  if (name.IsStringRef()) AdvSoundNameCopy(channel.nameText, name.text);
  channel.handle = AdvSoundLoad(name.text, AdvSeKindType(kind), nullptr);
  // Volume comes from a matching set_se_info prefix, or else from the channel's own settings.
  AdvSeApplyVolume(&state, channel.handle, name.text);
  return 1;
}

int32_t CmdSePlay(ScriptContext* ctx) {
  if (SeWaitCheck(ctx)) return 1;
  const int32_t ch = PopInt(ctx);
  const auto flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t fade = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_play  %d, %d, %d", ch, static_cast<int32_t>(flags), fade);
  if (!IsChannel(ch)) return 1;
  SoundState& state = ctx->soundState;
  SeChannel& channel = state.se[ch];
  // Only the low 16 bits are replaced from the command's flags; bits at 0x10000 and above that the
  // channel already holds stay as they were.
  channel.flags = (channel.flags & ~PlayFlagBits) | (flags & PlayFlagBits);
  // The flags are stored before the skip test, so a skipped play still leaves the channel's flags
  // updated.
  if (SkippedNow(flags)) return 1;
  if (flags & SoundFlagPan) TakePendingPan(state, &channel);
  // A new play without the wait flag also drops any wait the context still held.
  state.seWait = (flags & SoundFlagWait) ? ch + 1 : 0;
  Play(channel, flags, fade);
  if (flags & SoundFlagWait) StartWait(ctx, ch);
  return 1;
}

// se_play_ex and se_play_ch_ex after their arguments; setting is the channel
// setting se_play_ch_ex gives before the load. The channel used (the result).
int32_t PlayEx(ScriptContext* ctx, const char* command, int32_t ch, const FileNameArg& name, uint32_t flags,
               int32_t fade, int32_t kind, const SeChannelSetting* setting) {
  SoundState& state = ctx->soundState;
  // Unlike se_play, a bad channel or kind sets the result to 0 before returning, so the script
  // still reads a value.
  if (!IsKind(kind) || (ch != -1 && !IsChannel(ch))) {
    AdvLog(LogKeyError, "%s : channel %d or kind %d out of range", command, ch, kind);
    AdvSetResult(ctx, 0);
    return 0;
  }
  if (ch == -1) {
    // The first channel without a handle is chosen; for example, if channels 0 and 1 hold sounds
    // and 2 is empty, ch becomes 2.
    for (int32_t n = 0; n < SeChannelCount && ch == -1; ++n)
      if (!state.se[n].handle) ch = n;
    if (ch == -1) {
      // Every channel is busy: channel 0 gives way.
      ch = 0;
      ReleaseChannel(&state.se[0]);
    }
  } else if (state.se[ch].handle) {
    if (state.se[ch].flags & SoundFlagLoaded) {
      const char* text = sys::cp932("[%d]ch 指定したチャンネルは現在使用不可です [%s]");
      if (setting) {
        AdvLog(LogKeyCommand, text, ch, command);
      } else {
        AdvLog(LogKeyError, text, ch, command);
        AdvLogTextState();
      }
    }
    ReleaseChannel(&state.se[ch]);
  }
  SeChannel& channel = state.se[ch];
  // The handle is cleared again because the free-channel search can pick a channel without
  // releasing it.
  channel.handle = 0;
  channel.flags = flags;
  channel.pan = 0;
  AdvSetResult(ctx, ch);
  // The result already names the channel when a skip suppresses the play; the channel then holds
  // the new flags but no sound.
  if (SkippedNow(flags)) return ch;
  // se_play_ch_ex's volume and frequency must be in seSettings before the load, because
  // AdvSeApplyVolume applies them from there when no set_se_info prefix matches.
  if (setting) state.seSettings[ch] = *setting;
  channel.nameReference = name.reference;
  channel.kind = kind;
  std::memset(channel.nameText, 0, sizeof(channel.nameText));
  if (name.IsStringRef()) AdvSoundNameCopy(channel.nameText, name.text);
  channel.handle = AdvSoundLoad(name.text, AdvSeKindType(kind), nullptr);
  if (flags & SoundFlagPan) TakePendingPan(state, &channel);
  AdvSeApplyVolume(&state, channel.handle, name.text);
  Play(channel, flags, fade);
  // Fast-forward skipping never waits, even when the wait flag is set.
  if ((flags & SoundFlagWait) && !(GetSkipMask() & SkipFastForwardBits))
    StartWait(ctx, ch);
  else
    state.seWait = 0;
  return ch;
}

int32_t CmdSePlayEx(ScriptContext* ctx) {
  if (SeWaitCheck(ctx)) return 1;
  const int32_t ch = PopInt(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const auto flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t fade = PopInt(ctx);
  const int32_t kind = PopInt(ctx);
  const int32_t used = PlayEx(ctx, "se_play_ex", ch, name, flags, fade, kind, nullptr);
  AdvLog(LogKeyCommand, "se_play_ex [%d]ch  %s, %d, %d, %d", used, name.text, static_cast<int32_t>(flags), fade, kind);
  return 1;
}

int32_t CmdSePlayChEx(ScriptContext* ctx) {
  if (SeWaitCheck(ctx)) return 1;
  const int32_t ch = PopInt(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const auto flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t fade = PopInt(ctx);
  const int32_t kind = PopInt(ctx);
  const int32_t volume = PopInt(ctx);
  const int32_t frequency = PopInt(ctx);
  // Both setting bits are set, so the popped volume and frequency are applied even when they are
  // 0.
  const SeChannelSetting setting{SettingVolume | SettingFrequency, volume, frequency};
  const int32_t used = PlayEx(ctx, "se_play_ch_ex", ch, name, flags, fade, kind, &setting);
  AdvLog(LogKeyCommand, "se_play_ch_ex [%d]ch  %s, %d, %d, %d, %d, %d", used, name.text, static_cast<int32_t>(flags),
         fade, kind, volume, frequency);
  return 1;
}

int32_t CmdSeStop(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t fade = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_stop  %d, %d", ch, fade);
  if (ch != -1 && !IsChannel(ch)) return 1;
  SoundState& state = ctx->soundState;
  const int32_t first = ch == -1 ? 0 : ch;
  const int32_t last = ch == -1 ? SeChannelCount - 1 : ch;
  for (int32_t n = first; n <= last; ++n) {
    SeChannel& channel = state.se[n];
    // The loop bit is cleared and the channel's settings reset on every channel in the range, even
    // one with no sound, so a later save does not restart it as a loop.
    channel.flags &= ~SoundFlagLoop;
    state.seSettings[n] = SeChannelSetting{};
    if (!channel.handle) continue;
    // A fade is only used when nothing is being skipped; otherwise a loaded sound is stopped at
    // once and any other sound is released.
    if (fade && !GetSkipMask())
      TevSoundStopFade(channel.handle, static_cast<uint32_t>(fade));
    else if (channel.flags & SoundFlagLoaded)
      TevSoundStop(channel.handle);  // stays loaded for the next se_play
    else
      ReleaseChannel(&channel);
  }
  return 1;
}

int32_t CmdSeSetVolume(ScriptContext* ctx) {
  const int32_t volume = PopInt(ctx);
  const int32_t kind = PopInt(ctx);
  // The volume is widened to 64 bits before the multiply by 100, so large script values do not
  // overflow int32.
  const int32_t stored = AdvSoundVolumeHeld(int64_t{volume} * 100);
  AdvLog(LogKeyCommand, "se_set_volume %d", stored);
  if (!IsKind(kind)) return 1;
  SoundState& state = ctx->soundState;
  // The three effect kinds occupy three slots of the volume table starting at VolumeSe5; kind 2
  // uses VolumeSe5 + 2.
  state.volumes[VolumeSe5 + kind] = stored;
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeSe5 + kind), AdvSeKindType(kind));
  return 1;
}

int32_t CmdSeGetVolume(ScriptContext* ctx) {
  const int32_t kind = PopInt(ctx);
  // The stored value is divided by 100 again, so se_set_volume 80 followed by se_get_volume reads
  // 80, as long as AdvSoundVolumeHeld kept 8000.
  const int32_t result = IsKind(kind) ? ctx->soundState.volumes[VolumeSe5 + kind] / 100 : 0;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] se_get_volume", result);
  return 1;
}

int32_t CmdSeUnload(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  // se_unload returns 0 here, while every other handler in this file returns 1.
  if (ch != -1 && !IsChannel(ch)) {
    AdvLog(LogKeyCommand, "*** ERROR se_unload %d, max channel", ch);
    return 0;
  }
  SoundState& state = ctx->soundState;
  const int32_t first = ch == -1 ? 0 : ch;
  const int32_t last = ch == -1 ? SeChannelCount - 1 : ch;
  // During scene or history skip the records are zeroed rather than released through the sound
  // library.
  const bool fastForward = ctx->sceneSkip || ctx->historySkip;
  for (int32_t n = first; n <= last; ++n) {
    if (fastForward)
      state.se[n] = SeChannel{};
    else if (state.se[n].handle)
      ReleaseChannel(&state.se[n]);
  }
  AdvLog(LogKeyCommand, "se_unload %d", ch);
  return 1;
}

int32_t CmdSeWait(ScriptContext* ctx) {
  if (SeWaitCheck(ctx)) return 1;
  const int32_t ch = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_wait  %d", ch);
  // A channel that is out of range, or a fast-forward skip, makes se_wait do nothing; the actual
  // wait happens in SeWaitCheck on the next runs.
  if (IsChannel(ch) && !(GetSkipMask() & SkipFastForwardBits)) StartWait(ctx, ch);
  return 1;
}

// The se_info entry of index; null, after the command's channel error line,
// when index is out of range.
SeInfoEntry* SeInfoOrError(ScriptContext* ctx, int32_t index, const char* name) {
  if (!IsIndex(index)) {
    AdvLog(LogKeyError, "channel error : %s[%d]", name, index);
    return nullptr;
  }
  return &ctx->soundState.seInfo[index];
}

int32_t CmdSetSeInfo(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const auto nameOperand = static_cast<uint32_t>(PopInt(ctx));
  const int32_t volume = PopInt(ctx);
  const int32_t enabled = PopInt(ctx);
  SeInfoEntry* entry = SeInfoOrError(ctx, index, "set_se_info");
  if (!entry) return 1;
  // The empty-text operand turns the entry off: not used, not enabled, volume 0.
  if (nameOperand == EmptyTextValue) {
    entry->used = entry->enabled = 0;
    entry->volume = 0;
    AdvLog(LogKeyCommand, "set_se_info  relase");
    return 1;
  }
  TextArg<TextArgHeaderSize + 32> name;
  AdvGetTextOperand(name.buffer, ctx->tables, nameOperand, sizeof(name.buffer));
  entry->enabled = static_cast<uint32_t>(enabled);
  entry->used = 1;
  entry->volume = volume;
  // The name text becomes the prefix that AdvSeApplyVolume compares against effect names.
  AdvSoundNameCopy(entry->prefix, name.text());
  AdvLog(LogKeyCommand, "set_se_info  %d, %s, %d, %d", index, entry->prefix, volume, enabled);
  return 1;
}

int32_t CmdGetSeExVolume(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  // An out-of-range index reads 0, but an unused entry only logs and leaves the result as it was.
  if (!IsIndex(index)) {
    AdvSetResult(ctx, 0);
    return 1;
  }
  if (!ctx->soundState.seInfo[index].used) {
    AdvLog(LogKeyError, "initialize error : _se_enable [%d]", index);
    return 1;
  }
  const int32_t volume = ctx->soundState.seInfo[index].volume;
  AdvSetResult(ctx, volume);
  AdvLog(LogKeyCommand, "[%d] get_se_ex_volume %d", volume, index);
  return 1;
}

int32_t CmdSetSeExVolume(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const int32_t volume = PopInt(ctx);
  SeInfoEntry* entry = SeInfoOrError(ctx, index, "set_se_ex_volume");
  if (!entry) return 1;
  // Setting a volume also marks the entry as used and enabled, so it takes part in prefix matching
  // from now on.
  entry->used = entry->enabled = 1;
  entry->volume = volume;
  AdvLog(LogKeyCommand, "set_se_ex_volume %d, %d", index, volume);
  return 1;
}

int32_t CmdSeEnable(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const int32_t flag = PopInt(ctx);
  SeInfoEntry* entry = SeInfoOrError(ctx, index, "se_enable");
  if (!entry) return 1;
  if (!entry->used) {
    AdvLog(LogKeyError, "initialize error : se_enable [%d]", index);
    return 1;
  }
  entry->enabled = static_cast<uint32_t>(flag);
  AdvLog(LogKeyCommand, "se_enable  %d, %d", index, flag);
  return 1;
}

int32_t CmdIsSeEnable(ScriptContext* ctx) {
  const int32_t index = PopInt(ctx);
  const SeInfoEntry* entry = SeInfoOrError(ctx, index, "is_se_enable");
  if (!entry) return 1;
  int32_t result = static_cast<int32_t>(entry->enabled);
  // An entry never set up reads -1, which the script can tell apart from 0 (disabled).
  if (!entry->used) {
    AdvLog(LogKeyError, "initialize error : se_enable [%d]", index);
    result = -1;
  }
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] is_se_enable  %d, %d", result, index, static_cast<int32_t>(entry->used));
  return 1;
}

int32_t CmdSeSetPan(ScriptContext* ctx) {
  const int32_t cell = PopInt(ctx);
  SoundState& state = ctx->soundState;
  // The pan is only held here; it reaches a channel when the next play carries the pan flag.
  state.pendingPan = AdvPanFromCell(cell);
  AdvLog(LogKeyCommand, "se_set_pan  %d", state.pendingPan);
  return 1;
}

int32_t CmdSeMute(ScriptContext* ctx) {
  const int32_t mute = PopInt(ctx);
  const int32_t kind = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_mute %d, %d", mute, kind);
  if (!IsKind(kind)) return 1;
  SoundState& state = ctx->soundState;
  // enables is the inverse of mute, and unmuting restores the kind's stored volume.
  state.enables[VolumeSe5 + kind] = mute == 0 ? 1 : 0;
  TevSoundSetVolume(mute ? 0 : state.volumes[VolumeSe5 + kind], AdvSeKindType(kind));
  return 1;
}

int32_t CmdSeSetFreq(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t frequency = PopInt(ctx);
  const int32_t apply = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_set_freq  %d, %d", ch, frequency);
  if (!IsChannel(ch)) return 1;
  SeChannelSetting& setting = ctx->soundState.seSettings[ch];
  // A frequency of 0 or less removes the frequency setting, so later loads keep their own
  // frequency.
  if (frequency > 0) {
    setting.flags |= SettingFrequency;
    setting.frequency = frequency;
  } else {
    setting.flags &= ~SettingFrequency;
    setting.frequency = 0;
  }
  if (apply) TevSoundSetFreq(ctx->soundState.se[ch].handle, frequency);
  return 1;
}

int32_t CmdSeGetChFreq(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t frequency = IsChannel(ch) ? TevSoundGetFreq(ctx->soundState.se[ch].handle) : 0;
  AdvSetResult(ctx, frequency);
  AdvLog(LogKeyCommand, "se_get_ch_freq  %d => [%d]", ch, frequency);
  return 1;
}

int32_t CmdSeSetChVolume(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t volume = PopInt(ctx);
  const int32_t apply = PopInt(ctx);
  AdvLog(LogKeyCommand, "se_set_ch_volume  %d, %d, %d", ch, volume, apply);
  if (!IsChannel(ch)) return 1;
  SoundState& state = ctx->soundState;
  SeChannelSetting& setting = state.seSettings[ch];
  // A negative volume removes the setting; a volume of 0 or more is kept and applied at once only
  // when apply is nonzero.
  if (volume < 0) {
    setting.flags &= ~SettingVolume;
    setting.volume = 0;
  } else {
    setting.volume = volume;
    setting.flags |= SettingVolume;
    if (apply) AdvSeApplyChannelSettings(&state, state.se[ch].handle);
  }
  return 1;
}

}  // namespace

void AdvSeReleaseAll(SoundState* state) {
  // Every record is reset, whether or not it held a sound.
  for (SeChannel& channel : state->se) ReleaseChannel(&channel);
}

void AdvSeReleaseFinished(SoundState* state) {
  for (SeChannel& channel : state->se) {
    // Only one-shot sounds that have stopped are released; se_load sounds keep their handles until
    // se_unload or se_load.
    if (channel.handle && !(channel.flags & SoundFlagLoaded) && !TevSoundPlayIs(channel.handle))
      ReleaseChannel(&channel);
  }
}

void AdvSeApplyChannelSettings(SoundState* state, SoundChannelHandle handle) {
  if (!handle) return;
  // The channel is found by its handle; only the first channel with that handle gets its settings,
  // and then the function returns.
  for (int32_t n = 0; n < SeChannelCount; ++n) {
    if (state->se[n].handle != handle) continue;
    const SeChannelSetting& setting = state->seSettings[n];
    if (setting.flags & SettingVolume) TevSoundSetVolumeChannel(handle, AdvSoundPercentVolume(setting.volume));
    if (setting.flags & SettingFrequency) TevSoundSetFreq(handle, setting.frequency);
    return;
  }
}

void AdvSeApplyVolume(SoundState* state, SoundChannelHandle handle, const char* name) {
  if (!handle) return;
  const SeInfoEntry* match = nullptr;
  // Each used entry whose prefix starts the name matches, and the last matching index wins. For
  // example, with prefixes "se_a" at index 0 and "se_ab" at index 2, the name "se_abc" gets index
  // 2's volume.
  for (const SeInfoEntry& entry : state->seInfo) {
    if (!entry.used) continue;
    const size_t length = strnlen(entry.prefix, sizeof(entry.prefix));
    if (std::strncmp(entry.prefix, name, length) == 0) match = &entry;
  }
  // A set_se_info volume takes the place of the channel's own settings; they are not both applied.
  if (match)
    TevSoundSetVolumeChannel(handle, AdvSoundPercentVolume(match->volume));
  else
    AdvSeApplyChannelSettings(state, handle);
}

void AdvSeStateWrite(ScriptContext* ctx) {
  SoundState& state = ctx->soundState;
  SaveState* save = &ctx->saveState;
  // The fields are written raw, in the same order that AdvSeStateRead reads them; changing one
  // side without the other breaks loading.
  AdvSaveBufferWrite(save, &state.pendingPan, sizeof(state.pendingPan));
  AdvSaveBufferWrite(save, state.seInfo, sizeof(state.seInfo));
  AdvSaveBufferWrite(save, state.seSettings, sizeof(state.seSettings));
  AdvSaveBufferWrite(save, state.se, sizeof(state.se));
}

void AdvSeStateRead(ScriptContext* ctx) {
  SoundState& state = ctx->soundState;
  SaveState* save = &ctx->saveState;
  AdvSaveBufferRead(save, &state.pendingPan, sizeof(state.pendingPan));
  AdvSaveBufferRead(save, state.seInfo, sizeof(state.seInfo));
  // Each prefix is terminated inside its 32 bytes, so strnlen and strncmp in AdvSeApplyVolume stay
  // within the field.
  for (SeInfoEntry& entry : state.seInfo) entry.prefix[31] = '\0';
  AdvSaveBufferRead(save, state.seSettings, sizeof(state.seSettings));
  AdvSaveBufferRead(save, state.se, sizeof(state.se));
  for (SeChannel& channel : state.se) {
    channel.handle = 0;  // the saved handle belonged to another run
    // Only channels with a name that loop or were loaded by se_load are restored; one-shot effects
    // are not played again.
    if (!channel.nameReference || !(channel.flags & (SoundFlagLoop | SoundFlagLoaded))) continue;
    char name[33];
    // A bad kind or a name that cannot be resolved clears the channel record completely.
    if (!IsKind(channel.kind) || !AdvSoundRecordName(ctx, channel.nameReference, channel.nameText, name)) {
      channel = SeChannel{};
      continue;
    }
    channel.handle = AdvSoundLoad(name, AdvSeKindType(channel.kind), nullptr);
    // A failed load keeps the record, with handle 0 and its flags, and logs the name.
    if (!channel.handle) {
      AdvLog(LogKeyError, "load error : %s", name);
      continue;
    }
    AdvSeApplyVolume(&state, channel.handle, name);
    // Looping effects start again with a 2000 ms fade-in; loaded, non-looping ones are only
    // loaded, ready for se_play.
    if (channel.flags & SoundFlagLoop) TevSoundPlayFade(channel.handle, 1, 2000);
    if (channel.flags & SoundFlagPan) TevSoundSetPanChannel(channel.handle, channel.pan);
  }
}

void AdvSeCommandsBind() {
  // Each se_ command is tied to its handler here; a command not bound here has no effect handler.
  AdvCommandBind(Command::se_load, CmdSeLoad);
  AdvCommandBind(Command::se_play, CmdSePlay);
  AdvCommandBind(Command::se_play_ex, CmdSePlayEx);
  AdvCommandBind(Command::se_stop, CmdSeStop);
  AdvCommandBind(Command::se_set_volume, CmdSeSetVolume);
  AdvCommandBind(Command::se_get_volume, CmdSeGetVolume);
  AdvCommandBind(Command::se_unload, CmdSeUnload);
  AdvCommandBind(Command::se_wait, CmdSeWait);
  AdvCommandBind(Command::set_se_info, CmdSetSeInfo);
  AdvCommandBind(Command::get_se_ex_volume, CmdGetSeExVolume);
  AdvCommandBind(Command::set_se_ex_volume, CmdSetSeExVolume);
  AdvCommandBind(Command::se_enable, CmdSeEnable);
  AdvCommandBind(Command::is_se_enable, CmdIsSeEnable);
  AdvCommandBind(Command::se_set_pan, CmdSeSetPan);
  AdvCommandBind(Command::se_mute, CmdSeMute);
  AdvCommandBind(Command::se_set_freq, CmdSeSetFreq);
  AdvCommandBind(Command::se_get_ch_freq, CmdSeGetChFreq);
  AdvCommandBind(Command::se_play_ch_ex, CmdSePlayChEx);
  AdvCommandBind(Command::se_set_ch_volume, CmdSeSetChVolume);
}

}  // namespace adv
