// Sound state and settings (see sound_state.h), and sound_ch_to_tev_ch.
// Game thread; AdvSoundLoad and AdvSoundPrefixMatches also on the engine work
// thread (the voice loader), where they touch only the engine's sound calls.
#include "text/sound_state.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "TEV.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "sys/byte_stream.h"
#include "sys/file.h"

namespace adv {

int32_t CharacterVoicesPresent = 0;

namespace {

// The sound extensions, in the order they are tried.
constexpr const char* SoundExtensions[] = {".ogg", ".wav"};
// The longest composed file name (name + extension) handed to the engine.
constexpr size_t MaxSoundPath = 259;

// File order of the seven volumes and enables: background voice comes before
// voice in the file, while SoundState keeps voice first.
constexpr int32_t FileOrder[VolumeCount] = {VolumeMaster, VolumeBgm, VolumeBgv, VolumeVoice,
                                            VolumeSe5,    VolumeSe5 + 1, VolumeSe5 + 2};

// Block offsets.
constexpr size_t VolumesAt = 0;
constexpr size_t EnablesAt = 28;
constexpr size_t BgmAutoAt = 56;
constexpr size_t VoiceCutAt = 68;
constexpr size_t VoiceInfoOnAt = 72;
constexpr size_t VoiceInfoAt = SoundSettingsVoiceInfoAt;
constexpr size_t AutopanOnAt = VoiceInfoAt + VoiceInfoCount * sizeof(VoiceInfoEntry);
constexpr size_t AutopanRangeAt = AutopanOnAt + 4;
static_assert(AutopanRangeAt + 4 == SoundSettingsSize);

// Pushes the settings' volumes to the engine (the background voice is set by
// its own command).
void ApplyVolumes(const SoundState& state) {
  TevSoundSetPrimaryVolume(AdvSoundEffectiveVolume(state, VolumeMaster));
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeBgm), SoundTypeBgm);
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeVoice), SoundTypeVoice);
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeSe5 + 1), AdvSeKindType(1));
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeSe5 + 2), AdvSeKindType(2));
  TevSoundSetVolume(AdvSoundEffectiveVolume(state, VolumeSe5), AdvSeKindType(0));
}

int32_t VirtualWidth() {
  TevSystemParameters params{};
  TevGetSystemParameters(&params);
  return params.virtualWidth;
}

SoundState& StateOf(ScriptContext* ctx) { return ctx->soundState; }

// sound_ch_to_tev_ch (type, ch): the engine pool index behind a game channel.
int32_t CmdSoundChToTevCh(ScriptContext* ctx) {
  const int32_t type = PopInt(ctx);
  const int32_t ch = PopInt(ctx);
  if (ch < 0) {
    AdvSetResult(ctx, 0);
    AdvLog(LogKeyError, "error sound_ch_to_tev_ch ch ? [%d]", ch);
    return 1;
  }
  SoundState& state = StateOf(ctx);
  struct Range {
    int32_t type;
    int32_t count;
  };
  constexpr Range Ranges[] = {{1, VoiceChannelCount}, {2, BgvChannelCount}, {3, BgmChannelCount}, {4, SeChannelCount}};
  uint32_t handle = 0;
  for (const Range& range : Ranges) {
    if (range.type != type) continue;
    if (ch >= range.count) {
      AdvLog(LogKeyError, "error sound_ch_to_tev_ch over ch, type=%d, ch=%d", type, ch);
      break;
    }
    switch (type) {
      case 1: handle = state.voices[ch].handle; break;
      case 2: handle = state.bgv[ch].handle; break;
      case 3: handle = state.bgm[ch].handle; break;
      default: handle = state.se[ch].handle; break;
    }
  }
  const int32_t result = (handle & 0xF0000000u) ? static_cast<int32_t>(handle & 0xF) : -1;
  AdvSetResult(ctx, result);
  AdvLog(LogKeyCommand, "[%d] sound_ch_to_tev_ch type=%d, ch=%d", static_cast<int32_t>(handle), type, ch);
  return 1;
}

}  // namespace

int32_t AdvSeKindType(int32_t kind) {
  constexpr int32_t KindTypes[3] = {5, 4, 6};
  return kind >= 0 && kind < 3 ? KindTypes[kind] : 0;
}

void AdvSoundSettingsRead(const uint8_t* block, size_t size, SoundState* state) {
  const sys::ByteReader in(block, size);
  // Each field is taken only when the block holds it whole.
  auto word = [&](size_t at, int32_t* out) {
    if (in.fits(at, 4)) *out = in.i32(at);
  };
  auto uword = [&](size_t at, uint32_t* out) {
    if (in.fits(at, 4)) *out = in.u32(at);
  };
  for (int32_t i = 0; i < VolumeCount; ++i) {
    word(VolumesAt + 4 * size_t(i), &state->volumes[FileOrder[i]]);
    word(EnablesAt + 4 * size_t(i), &state->enables[FileOrder[i]]);
  }
  for (int32_t i = 0; i < 3; ++i) word(BgmAutoAt + 4 * size_t(i), &state->bgmAuto[i]);
  uword(VoiceCutAt, &state->voiceCut);
  uword(VoiceInfoOnAt, &state->voiceInfoOn);
  for (int32_t i = 0; i < VoiceInfoCount; ++i) {
    const size_t at = VoiceInfoAt + sizeof(VoiceInfoEntry) * size_t(i);
    if (!in.fits(at, sizeof(VoiceInfoEntry))) break;
    VoiceInfoEntry& entry = state->voiceInfo[i];
    entry.used = in.u32(at);
    entry.enabled = in.u32(at + 4);
    entry.volume = in.i32(at + 8);
    in.copy(at + 12, entry.prefix, sizeof(entry.prefix));
    entry.prefix[31] = '\0';  // a prefix that fills its field is cut, not read past
  }
  uword(AutopanOnAt, &state->autopanOn);
  word(AutopanRangeAt, &state->autopanRange);
  ApplyVolumes(*state);
}

void AdvSoundSettingsWrite(uint8_t* block, const SoundState* state) {
  sys::ByteWriter out(block, SoundSettingsSize);
  for (int32_t i = 0; i < VolumeCount; ++i) {
    out.putI32(VolumesAt + 4 * size_t(i), state->volumes[FileOrder[i]]);
    out.putI32(EnablesAt + 4 * size_t(i), state->enables[FileOrder[i]]);
  }
  for (int32_t i = 0; i < 3; ++i) out.putI32(BgmAutoAt + 4 * size_t(i), state->bgmAuto[i]);
  out.putU32(VoiceCutAt, state->voiceCut);
  out.putU32(VoiceInfoOnAt, state->voiceInfoOn);
  for (int32_t i = 0; i < VoiceInfoCount; ++i) {
    const size_t at = VoiceInfoAt + sizeof(VoiceInfoEntry) * size_t(i);
    const VoiceInfoEntry& entry = state->voiceInfo[i];
    out.putU32(at, entry.used);
    out.putU32(at + 4, entry.enabled);
    out.putI32(at + 8, entry.volume);
    out.putBytes(at + 12, entry.prefix, sizeof(entry.prefix));
  }
  out.putU32(AutopanOnAt, state->autopanOn);
  out.putI32(AutopanRangeAt, state->autopanRange);
}

void AdvSoundSettingsDefaults(SoundState* state) {
  for (int32_t i = 0; i < VolumeCount; ++i) {
    state->volumes[i] = 5000;
    state->enables[i] = 1;
  }
  state->volumes[VolumeBgv] = 0;  // no default: a new block keeps it 0
  // The percentage is stored as 5000 (not 50); the third word stays 0, which
  // silences music while voices play until mute_bgm_auto_volume (0).
  state->bgmAuto[BgmAutoOn] = 0;
  state->bgmAuto[BgmAutoPercentage] = 5000;
  state->bgmAuto[BgmAutoUnmuted] = 0;
  state->voiceCut = 0;
  state->voiceInfoOn = 0;
  std::memset(state->voiceInfo, 0, sizeof(state->voiceInfo));
  state->autopanOn = 0;
  state->autopanRange = 0;
  TevSoundSetPrimaryVolume(5000);
  for (int32_t type : {1, 3, 5, 4, 6}) TevSoundSetVolume(5000, type);
}

SoundChannelHandle AdvSoundLoad(const char* name, int32_t type, const SoundLoopParams* loop) {
  if (GetSkipMask() & SkipFastForwardBits) {
    // Nothing is loaded while fast-forwarding; music keeps its channel.
    return type == SoundTypeBgm ? TevSoundLoadSetReserved(name, SoundTypeBgm) : 0;
  }
  return AdvSoundLoadFile(name, type, loop);
}

SoundChannelHandle AdvSoundLoadFile(const char* name, int32_t type, const SoundLoopParams* loop) {
  for (const char* extension : SoundExtensions) {
    char path[MaxSoundPath + 1];
    const int length = std::snprintf(path, sizeof(path), "%s%s", name, extension);
    if (length < 0 || size_t(length) > MaxSoundPath) continue;
    if (SoundChannelHandle handle = TevSoundLoad(path, type, loop)) return handle;
  }
  if (type != SoundTypeVoice) AdvLog(LogKeyError, "sound load error [%s]", name);
  return 0;
}

int32_t AdvPanFromX(int32_t x) {
  const int32_t range = AdvGetScriptContext() ? AdvGetScriptContext()->soundState.autopanRange : 0;
  const int32_t width = VirtualWidth();
  // The range comes from scripts and saves: worked out past 32 bits.
  const int64_t wide = range;
  if (x < 0) return AdvSoundVolumeHeld(-wide);
  if (x > width) return range;
  if (width <= 0) return AdvSoundVolumeHeld(-wide);  // a zero-wide view has only its left edge
  const float pan = float(x) / float(width) * float(2 * wide) - float(wide);
  return AdvSoundVolumeHeld(static_cast<int64_t>(std::trunc(pan)));
}

int32_t AdvPanFromCell(int32_t n) {
  const int32_t step = VirtualWidth() / 20;
  int32_t x;
  if (n < 0)
    x = -step;
  else if (n <= 20)
    x = n * step;
  else
    x = VirtualWidth() + step;
  return AdvPanFromX(x);
}

void AdvCharacterVoiceProbe(ScriptContext* ctx) {
  CharacterVoicesPresent = 0;
  for (const char* extension : SoundExtensions) {
    char path[64];
    std::snprintf(path, sizeof(path), "%s0001%s", CharacterVoicePrefix, extension);
    TevFileInfo info{};
    const sys::File file(TevFileCreate(path, &info));
    if (file) {
      CharacterVoicesPresent = 1;
      break;
    }
  }
  for (BgvChannel& channel : ctx->soundState.bgv) {
    channel = BgvChannel{};
    channel.enabled = 1;
  }
}

void AdvVoiceCallClear(SoundState* state) { std::memset(state->voiceCalls, 0, sizeof(state->voiceCalls)); }

bool AdvSoundPrefixMatches(const char* prefix, const char* name) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (!name[i]) return false;
    if (std::tolower(static_cast<unsigned char>(prefix[i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

void AdvSoundNameCopy(char (&out)[32], const char* text) { std::snprintf(out, sizeof(out), "%s", text); }

bool AdvSoundRecordName(const ScriptContext* ctx, uint32_t nameReference, char (&nameText)[32], char (&out)[33]) {
  out[0] = '\0';
  if (IsStringRefOperand(nameReference)) {
    nameText[31] = '\0';  // a saved name that fills its field is cut, not read past
    std::snprintf(out, sizeof(out), "%s", nameText);
  } else {
    // A record number beyond File.dat resolves to an empty name (logged there).
    AdvGetFileOperand(out, ctx->tables, nameReference, 0);
    out[32] = '\0';
  }
  if (out[0]) return true;
  AdvLog(LogKeyError, "sound restore : no file name for 0x%08X; the channel stays empty", nameReference);
  return false;
}

int32_t AdvSoundPercentVolume(int64_t percent) {
  const int64_t volume = percent * 100;
  return static_cast<int32_t>(volume < 0 ? 0 : volume > 10000 ? 10000 : volume);
}

bool AdvSoundClickDown(const ScriptContext* ctx) {
  constexpr uint32_t ClickKeys = TEV_KEY_SPACE | TEV_KEY_RETURN | TEV_KEY_MOUSE_PRIMARY;
  constexpr int32_t ButtonModeRelease = 1;
  const uint32_t keys = ctx->buttonSystem.nMode == ButtonModeRelease ? TevInputGetKeyPull() : TevInputGetKeyPush();
  return (keys & ClickKeys) != 0;
}

void AdvSoundWaitStart(ScriptContext* ctx) {
  if (GetSkipMask() & SkipFastForwardBits) return;
  AdvCommandRewind();
  ctx->code.yield = 1;
  ctx->buttonSystem.dwInvalidStart = TevtimeGetTime();
  ctx->buttonSystem.dwInvalidTime = 0xFFFFFFFFu;
}

void AdvSoundWaitEnd(ScriptContext* ctx) { ctx->buttonSystem.dwInvalidTime = 0; }

void AdvSoundStateCommandsBind() { AdvCommandBind(Command::sound_ch_to_tev_ch, CmdSoundChToTevCh); }

}  // namespace adv
