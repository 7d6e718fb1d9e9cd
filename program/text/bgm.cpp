// Background music (see bgm.h): group 0x04.
//
//   0x040000 bgm_play (p3, p2, p1, time, flags, name, ch)   ch -1: the cross-fade slot
//   0x040001 bgm_stop (time, ch)            0x040002 bgm_set_volume (volume)
//   0x040003 bgm_get_volume                 0x040004 bgm_get_auto_volume
//   0x040005 bgm_set_volume_users (time, target, ch)
//   0x040006 bgm_set_auto_volume (percentage, on)
//   0x040007 bgm_pause (time, pause, ch)    0x040008 get_bgm_filename (ch)
//   0x040009 bgm_load (p3, p2, p1, name, ch) 0x04000a bgm_play2 (time, flags, ch)
//   0x04000b-0x04000d master volume: set, get, mute
//   0x04000e bgm_mute (mute)                0x04000f mute_bgm_auto_volume (mute)
//   0x040010 get_bgm_status (ch)            0x040011 get_bgm_pos (what, ch)
//   0x040012 get_bgm_ch                     0x040013 sound_read_reg (no, ch, type)
//   0x040014 sound_ch_to_tev_ch (in sound_state.cpp)
//
// Arguments are listed in push order; handlers pop them in reverse. Music
// channels are checked as unsigned numbers, so -2 is refused like 2.
#include "text/bgm.h"

#include <cmath>
#include <cstring>

#include "TEV.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/save_buffer.h"
#include "script/script_log.h"
#include "script/skip_mask.h"

namespace adv {
namespace {

// The engine's parameter that says whether a music channel holds a sound
// (reserved, loaded or playing).
constexpr int32_t BgmParamHoldsSound = 18;
// TevSoundGetState: fading out.
constexpr int32_t SoundStateFadingOut = 2;

bool IsBgmChannel(int32_t ch) { return static_cast<uint32_t>(ch) < uint32_t(BgmChannelCount); }

// Whether the engine channel a record names still holds a sound. A record
// need not name the engine channel of its own number: a load takes the first
// free one, so after a cross-fade record 0 often plays on engine channel 1.
bool HoldsSound(const BgmChannel& record) {
  if (!record.handle) return false;
  const auto index = static_cast<int32_t>(record.handle & 0x0FFFFFFFu);
  return TevSoundGetParamByType(SoundTypeBgm, index, BgmParamHoldsSound) != 0;
}

bool IsFading(const BgmChannel& record) { return (record.flags & SoundFlagFading) == SoundFlagFading; }

// While anything skips, fades last a sixteenth.
uint32_t SkipTime(int32_t time) {
  return GetSkipMask() ? static_cast<uint32_t>(time) >> 4 : static_cast<uint32_t>(time);
}

void ApplyMusicVolume(const SoundState& state) {
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeBgm), SoundTypeBgm);
}

// The volume a fade ends at.
int32_t FadeEnd(const BgmChannel& record) { return AdvSoundVolumeHeld(int64_t{record.volume} + record.fadeDelta); }

// The volume a running fade has reached after elapsed ms; a fade of time 0 is complete.
int32_t FadeReached(const BgmChannel& record, uint32_t elapsed) {
  if (record.fadeTime == 0 || elapsed >= record.fadeTime) return FadeEnd(record);
  const double part = double(elapsed) / double(record.fadeTime) * double(record.fadeDelta);
  return AdvSoundVolumeHeld(record.volume + static_cast<int64_t>(std::trunc(part)));
}

void FadeStep(BgmChannel* record) {
  const uint32_t elapsed = TevtimeGetTime() - record->fadeStart;
  if (elapsed < record->fadeTime) {
    TevSoundSetVolumeChannel(record->handle, AdvSoundPercentVolume(FadeReached(*record, elapsed)));
    return;
  }
  record->flags &= ~SoundFlagFading;
  record->volume = FadeEnd(*record);
  TevSoundSetVolumeChannel(record->handle, AdvSoundPercentVolume(record->volume));
}

// Fills a record for a play or load of name.
void FillRecord(BgmChannel* record, const FileNameArg& name, uint32_t flags, const SoundLoopParams& loop) {
  record->nameReference = name.reference;
  record->flags = flags;
  record->loop = loop;
  record->volume = 100;
  if (name.IsStringRef()) AdvSoundNameCopy(record->nameText, name.text);
  record->handle = AdvSoundLoad(name.text, SoundTypeBgm, &record->loop);
}

int32_t CmdBgmPlay(ScriptContext* ctx) {
  int32_t ch = PopInt(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const auto flags = static_cast<uint32_t>(PopInt(ctx));
  int32_t time = PopInt(ctx);
  const int32_t p1 = PopInt(ctx);
  const int32_t p2 = PopInt(ctx);
  const int32_t p3 = PopInt(ctx);
  SoundState& state = ctx->soundState;
  if (ch == -1) {
    // The cross-fade slot: the piece playing now moves to record 1 and the
    // new one takes record 0; with both engine channels busy everything stops.
    for (BgmChannel& record : state.bgm) {
      if (!(record.flags & SoundFlagLoaded) && !HoldsSound(record)) record = BgmChannel{};
    }
    const int32_t free = TevSoundGetChannelCount(SoundTypeBgm);
    if (free == 0) {
      TevSoundReleaseEx(SoundTypeBgm);
      state.bgm[0] = BgmChannel{};
      state.bgm[1] = BgmChannel{};
    } else if (free == 1 && state.bgm[1].handle == 0) {
      state.bgm[1] = state.bgm[0];
    }
    ch = 0;
  }
  if (!IsBgmChannel(ch)) {
    AdvLog(LogKeyError, "sound ch entry error [%d]", ch);
    return 0;
  }
  BgmChannel& record = state.bgm[ch];
  BgmChannel& other = state.bgm[1 - ch];
  // The piece the record holds goes first, as bgm_load lets it go: played on
  // without its record, no command could stop it. (A piece the cross-fade
  // slot has just moved to the other record stays there.)
  if (record.handle && record.handle != other.handle) TevSoundRelease(record.handle);
  const SoundLoopParams loop{static_cast<int32_t>(flags & SoundFlagLoopPositions), static_cast<uint32_t>(p1),
                             static_cast<uint32_t>(p2), static_cast<uint32_t>(p3)};
  FillRecord(&record, name, flags, loop);
  if (record.handle && other.handle == record.handle) other = BgmChannel{};
  const uint32_t fade = SkipTime(time);
  // The fade-in lasts the flag's value (4) times the time.
  TevSoundPlayFade(record.handle, static_cast<int32_t>(flags & SoundFlagLoop), (flags & SoundFlagFadeIn) * fade);
  time = static_cast<int32_t>(fade);
  AdvLog(LogKeyCommand, "bgm_play  %d, %s, %d, %d, %d, %d, %d", ch, name.text, static_cast<int32_t>(flags), time, p1,
         p2, p3);
  AdvSetResult(ctx, ch);
  return 1;
}

// Stops one record's sound (fading out over time) and forgets its name.
void StopRecord(BgmChannel* record, uint32_t time, bool onlyWhilePlaying) {
  if (record->handle) {
    TevSoundSetReserved(SoundTypeBgm, record->handle, 0);
    const bool playing = !onlyWhilePlaying || TevSoundPlayIs(record->handle);
    if (playing && (TevSoundGetState(record->handle) != SoundStateFadingOut || time == 0))
      TevSoundStopFade(record->handle, time);
  }
  record->nameReference = 0;
}

int32_t CmdBgmStop(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  const uint32_t fade = SkipTime(time);
  SoundState& state = ctx->soundState;
  if (ch == -1) StopRecord(&state.bgm[1], fade, true);
  if (ch == -1 || IsBgmChannel(ch)) StopRecord(&state.bgm[ch == -1 ? 0 : ch], fade, false);
  AdvLog(LogKeyCommand, "bgm_stop  %d, %d", ch, static_cast<int32_t>(fade));
  return 1;
}

int32_t CmdBgmSetVolume(ScriptContext* ctx) {
  const int32_t volume = PopInt(ctx);
  SoundState& state = ctx->soundState;
  state.volumes[VolumeBgm] = AdvSoundVolumeHeld(int64_t{volume} * 100);
  ApplyMusicVolume(state);
  AdvLog(LogKeyCommand, "bgm_set_volume  %d", state.volumes[VolumeBgm]);
  return 1;
}

int32_t CmdBgmGetVolume(ScriptContext* ctx) {
  const int32_t result = ctx->soundState.volumes[VolumeBgm] / 100;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] bgm_get_volume", result);
  return 1;
}

int32_t CmdBgmGetAutoVolume(ScriptContext* ctx) {
  const int32_t result = ctx->soundState.bgmAuto[BgmAutoPercentage];
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] bgm_get_auto_volume", result);
  return 1;
}

int32_t CmdBgmSetVolumeUsers(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t target = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  AdvLog(LogKeyCommand, "bgm_set_volume_users  %d, %d, %d", ch, target, time);
  if (!IsBgmChannel(ch)) return 1;
  BgmChannel& record = ctx->soundState.bgm[ch];
  const uint32_t now = TevtimeGetTime();
  // A running fade is folded in first, so the new one starts where it stands.
  if (IsFading(record)) record.volume = FadeReached(record, now - record.fadeStart);
  record.flags |= SoundFlagFading;
  record.fadeDelta = AdvSoundVolumeHeld(int64_t{target} - record.volume);
  record.fadeTime = GetSkipMask() ? 0 : static_cast<uint32_t>(time);
  record.fadeStart = now;
  FadeStep(&record);
  return 1;
}

int32_t CmdBgmSetAutoVolume(ScriptContext* ctx) {
  const int32_t on = PopInt(ctx);
  const int32_t percentage = PopInt(ctx);
  SoundState& state = ctx->soundState;
  state.bgmAuto[BgmAutoOn] = on;
  state.bgmAuto[BgmAutoPercentage] = percentage;
  if (on == 0) ApplyMusicVolume(state);
  AdvLog(LogKeyCommand, "bgm_set_auto_volume %d, %d", on, percentage);
  return 1;
}

int32_t CmdBgmPause(ScriptContext* ctx) {
  int32_t ch = PopInt(ctx);
  const int32_t pause = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  AdvLog(LogKeyCommand, "bgm_pause %d, %d, %d", ch, pause, time);
  SoundState& state = ctx->soundState;
  if (ch == -1) {
    BgmChannel& fading = state.bgm[1];
    if (fading.handle && TevSoundPlayIs(fading.handle)) {
      TevSoundRelease(fading.handle);
      fading.handle = 0;
    }
    ch = 0;
  }
  if (!IsBgmChannel(ch)) return 1;
  BgmChannel& record = state.bgm[ch];
  const bool paused = record.flags & SoundFlagPaused;
  if (pause && !paused) {
    record.flags |= SoundFlagPaused;
    TevSoundPause(record.handle, 1, static_cast<uint32_t>(time));
  } else if (!pause && paused) {
    record.flags &= ~SoundFlagPaused;
    TevSoundPause(record.handle, 0, static_cast<uint32_t>(time));
  }
  return 1;
}

int32_t CmdGetBgmFilename(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const int32_t value = IsBgmChannel(ch) ? static_cast<int32_t>(ctx->soundState.bgm[ch].nameReference) : 0;
  AdvSetResult(ctx, value);
  AdvLog(LogKeyCommand, "[%d]get_bgm_filename %d", value, ch);
  return 1;
}

int32_t CmdBgmLoad(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t p1 = PopInt(ctx);
  const int32_t p2 = PopInt(ctx);
  const int32_t p3 = PopInt(ctx);
  if (!IsBgmChannel(ch)) {
    AdvLog(LogKeyError, "sound ch entry error [%d]", ch);
    return 0;
  }
  BgmChannel& record = ctx->soundState.bgm[ch];
  if (record.handle) TevSoundRelease(record.handle);
  record = BgmChannel{};
  const SoundLoopParams loop{(p1 || p2 || p3) ? 1 : 0, static_cast<uint32_t>(p1), static_cast<uint32_t>(p2),
                             static_cast<uint32_t>(p3)};
  FillRecord(&record, name, SoundFlagLoaded, loop);
  AdvLog(LogKeyCommand, "bgm_load %d, %s, %d, %d, %d", ch, name.text, p1, p2, p3);
  AdvSetResult(ctx, ch);
  return 1;
}

int32_t CmdBgmPlay2(ScriptContext* ctx) {
  const int32_t ch = PopInt(ctx);
  const auto flags = static_cast<uint32_t>(PopInt(ctx));
  const int32_t time = PopInt(ctx);
  if (!IsBgmChannel(ch)) {
    AdvLog(LogKeyError, "sound ch entry error [%d]", ch);
    return 0;
  }
  BgmChannel& record = ctx->soundState.bgm[ch];
  record.flags = flags;
  const uint32_t fade = SkipTime(time);
  TevSoundPlayFade(record.handle, static_cast<int32_t>(flags & SoundFlagLoop), (flags & SoundFlagFadeIn) * fade);
  AdvLog(LogKeyCommand, "bgm_play2  %d, %d, %d", ch, static_cast<int32_t>(flags), time);
  AdvSetResult(ctx, ch);
  return 1;
}

int32_t CmdSetMasterVolume(ScriptContext* ctx) {
  const int32_t volume = PopInt(ctx);
  SoundState& state = ctx->soundState;
  state.volumes[VolumeMaster] = AdvSoundVolumeHeld(int64_t{volume} * 100);
  TevSoundSetPrimaryVolume(AdvSoundEffectiveVolume(state, VolumeMaster));
  AdvLog(LogKeyCommand, "set_master_volume %d", state.volumes[VolumeMaster]);
  return 1;
}

int32_t CmdGetMasterVolume(ScriptContext* ctx) {
  const int32_t result = ctx->soundState.volumes[VolumeMaster] / 100;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] get_master_volume", result);
  return 1;
}

int32_t CmdMuteMasterVolume(ScriptContext* ctx) {
  const int32_t mute = PopInt(ctx);
  SoundState& state = ctx->soundState;
  state.enables[VolumeMaster] = mute == 0 ? 1 : 0;
  TevSoundSetPrimaryVolume(mute ? 0 : state.volumes[VolumeMaster]);
  AdvLog(LogKeyCommand, "mute_master_volume %d", mute);
  return 1;
}

int32_t CmdBgmMute(ScriptContext* ctx) {
  const int32_t mute = PopInt(ctx);
  SoundState& state = ctx->soundState;
  state.enables[VolumeBgm] = mute == 0 ? 1 : 0;
  TevSoundSetVolume(mute ? 0 : state.volumes[VolumeBgm], SoundTypeBgm);
  AdvLog(LogKeyCommand, "bgm_mute %d", mute);
  return 1;
}

int32_t CmdMuteBgmAutoVolume(ScriptContext* ctx) {
  const int32_t mute = PopInt(ctx);
  ctx->soundState.bgmAuto[BgmAutoUnmuted] = mute == 0 ? 1 : 0;
  AdvLog(LogKeyCommand, "mute_bgm_auto_volume %d", mute);
  return 1;
}

int32_t CmdGetBgmStatus(ScriptContext* ctx) {
  int32_t ch = PopInt(ctx);
  if (ch == -1) ch = TevSoundGetNowChannel();
  if (!IsBgmChannel(ch)) {
    const int32_t result = ch == -1 ? -1 : 0;
    AdvSetResult(ctx, result);
    AdvLog(LogKeyCommand, "[%d] get_bgm_status", result);
    return 1;
  }
  const int32_t status = TevSoundGetStatus(ch);
  AdvSetResult(ctx, status);
  AdvLog(LogKeyCommand, "[%d] get_bgm_status", status);
  return 1;
}

int32_t CmdGetBgmPos(ScriptContext* ctx) {
  int32_t ch = PopInt(ctx);
  const int32_t what = PopInt(ctx);
  if (ch == -1) ch = TevSoundGetNowChannel();
  if (ch == -1) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyCommand, "[-1] get_bgm_pos %d", what);
    return 1;
  }
  if (!IsBgmChannel(ch)) {
    AdvSetResult(ctx, -1);
    AdvLog(LogKeyError, "error get_bgm_pos ch over [%d]", ch);
    return 1;
  }
  const BgmChannel& record = ctx->soundState.bgm[ch];
  int32_t value;
  switch (what) {
    case -1: value = static_cast<int32_t>(record.handle); break;
    case -2: value = static_cast<int32_t>(record.nameReference); break;
    case -3: value = static_cast<int32_t>(record.flags); break;
    default: value = what >= 0 ? TevSoundGetParam(ch, what) : -1; break;
  }
  AdvSetResult(ctx, value);
  // The play position is asked every frame by some scripts: it is not logged.
  if (what != 3) AdvLog(LogKeyCommand, "[%d] get_bgm_pos %d", value, what);
  return 1;
}

int32_t CmdGetBgmCh(ScriptContext* ctx) {
  const int32_t result = TevSoundGetNowChannel();
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] get_bgm_ch", result);
  return 1;
}

int32_t CmdSoundReadReg(ScriptContext* ctx) {
  const int32_t type = PopInt(ctx);
  const int32_t ch = PopInt(ctx);
  const int32_t no = PopInt(ctx);
  if (ch < 0) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "error sound_read_reg ch ? [%d]", ch);
    return 1;
  }
  if (no < 0) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "error sound_read_reg no ? [%d]", no);
    return 1;
  }
  const int32_t value = TevSoundGetParamByType(type, ch, no);
  AdvSetResult(ctx, value);
  AdvLog(LogKeyCommand, "[%d] sound_read_reg type=%d, ch=%d, no=%d", value, type, ch, no);
  return 1;
}

}  // namespace

void AdvBgmReleaseAll(SoundState* state) {
  for (BgmChannel& record : state->bgm) {
    if (record.handle) TevSoundRelease(record.handle);
    record = BgmChannel{};
  }
  ApplyMusicVolume(*state);
}

void AdvBgmReleaseFinished(SoundState* state) {
  for (BgmChannel& record : state->bgm) {
    if (!record.handle || (record.flags & SoundFlagLoaded)) continue;
    if (!TevSoundPlayIs(record.handle)) {
      TevSoundRelease(record.handle);
      record = BgmChannel{};
    } else if (IsFading(record)) {
      FadeStep(&record);
    }
  }
}

void AdvBgmAutoVolume(SoundState* state, int32_t voicePlaying) {
  if (!state->bgmAuto[BgmAutoOn]) return;
  if (voicePlaying) {
    const double lowered = double(state->bgmAuto[BgmAutoUnmuted]) * double(state->bgmAuto[BgmAutoPercentage]) * 0.01 *
                           double(state->volumes[VolumeBgm]);
    // The engine clamps the type volume; a huge product stays inside 32 bits.
    const double clamped = std::fmin(std::fmax(std::trunc(lowered), -2e9), 2e9);
    TevSoundSetVolume(AdvSoundVolumeHeld(static_cast<int64_t>(clamped) * state->enables[VolumeBgm]), SoundTypeBgm);
  } else {
    ApplyMusicVolume(*state);
  }
}

void AdvBgmStateWrite(ScriptContext* ctx) {
  for (const BgmChannel& live : ctx->soundState.bgm) {
    BgmChannel record{};
    if (live.nameReference && !(live.handle && TevSoundGetState(live.handle) == SoundStateFadingOut)) {
      record = live;
      if (IsFading(record)) {
        record.flags &= ~SoundFlagFading;
        record.volume = FadeEnd(record);
      }
    }
    AdvSaveBufferWrite(&ctx->saveState, &record, sizeof(record));
  }
}

void AdvBgmStateRead(ScriptContext* ctx, bool historyJump) {
  SoundState& state = ctx->soundState;
  ApplyMusicVolume(state);
  for (BgmChannel& record : state.bgm) {
    AdvSaveBufferRead(&ctx->saveState, &record, sizeof(record));
    record.handle = 0;  // the saved handle belonged to another run
    if (!record.nameReference) continue;
    char name[33];
    if (!AdvSoundRecordName(ctx, record.nameReference, record.nameText, name)) {
      record = BgmChannel{};
      continue;
    }
    record.handle = AdvSoundLoad(name, SoundTypeBgm, &record.loop);
    if (!record.handle) {
      AdvLog(LogKeyError, "bgm load error [%s]", name);
      continue;
    }
    TevSoundSetVolumeChannel(record.handle, AdvSoundPercentVolume(record.volume));
  }
  if (historyJump) return;
  for (BgmChannel& record : state.bgm)
    if (record.handle && !(record.flags & SoundFlagLoaded)) TevSoundPlayFade(record.handle, 1, 3000);
}

void AdvBgmCommandsBind() {
  AdvCommandBind(Command::bgm_play, CmdBgmPlay);
  AdvCommandBind(Command::bgm_stop, CmdBgmStop);
  AdvCommandBind(Command::bgm_set_volume, CmdBgmSetVolume);
  AdvCommandBind(Command::bgm_get_volume, CmdBgmGetVolume);
  AdvCommandBind(Command::bgm_get_auto_volume, CmdBgmGetAutoVolume);
  AdvCommandBind(Command::bgm_set_volume_users, CmdBgmSetVolumeUsers);
  AdvCommandBind(Command::bgm_set_auto_volume, CmdBgmSetAutoVolume);
  AdvCommandBind(Command::bgm_pause, CmdBgmPause);
  AdvCommandBind(Command::get_bgm_filename, CmdGetBgmFilename);
  AdvCommandBind(Command::bgm_load, CmdBgmLoad);
  AdvCommandBind(Command::bgm_play2, CmdBgmPlay2);
  AdvCommandBind(Command::set_master_volume, CmdSetMasterVolume);
  AdvCommandBind(Command::get_master_volume, CmdGetMasterVolume);
  AdvCommandBind(Command::mute_master_volume, CmdMuteMasterVolume);
  AdvCommandBind(Command::bgm_mute, CmdBgmMute);
  AdvCommandBind(Command::mute_bgm_auto_volume, CmdMuteBgmAutoVolume);
  AdvCommandBind(Command::get_bgm_status, CmdGetBgmStatus);
  AdvCommandBind(Command::get_bgm_pos, CmdGetBgmPos);
  AdvCommandBind(Command::get_bgm_ch, CmdGetBgmCh);
  AdvCommandBind(Command::sound_read_reg, CmdSoundReadReg);
  AdvSoundStateCommandsBind();
}

}  // namespace adv
