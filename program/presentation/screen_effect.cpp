// Screen effects (command group 0x10): shaking the lower sprite layers and
// the message window, a flash in one colour, falling snow, falling petals and
// a raster wave over the whole screen from a layer's depth upwards. Their
// state is EffectState; the script step runs their per-frame updates, and
// timed shakes and flashes hold the script with a script point until they
// end. The save keeps the parameters of the running ones; a load starts
// them again through their own commands.
//
// Interpreter thread under RenderLock; particle graphics loaded by the
// work-thread interpreter leave RenderLock around each load.
#include "presentation/screen_effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TEV.h"
#include "presentation/easing.h"
#include "presentation/layer_command_support.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/save_buffer.h"
#include "script/script_log.h"
#include "script/script_runtime.h"
#include "script/skip_mask.h"
#include "sys/text_codec.h"

namespace adv {
namespace {

// The layers a shake moves: the lower half of the 128.
constexpr int32_t ShakenLayerCount = 64;
// Particle priorities: snow variant v at 4990 - 10 v, petals at 5000 - 10 v.
constexpr int32_t SnowPriority = 4990;
constexpr int32_t PetalPriority = 5000;
constexpr int32_t VariantPriorityStep = 10;
constexpr int32_t DriftLimit = 512;
constexpr int32_t SwayPixels = 50;
constexpr int32_t PetalCells = 8;
constexpr uint32_t PhaseMask = SineTableSize - 1;  // phases are 1/512 turns

uint32_t Now() { return TevtimeGetTime(); }
uint32_t Random() { return static_cast<uint32_t>(TevRandomEx()); }
// rand % n, with 0 for an empty range (a screen of size 0).
int32_t RandomBelow(int64_t n) { return n > 0 ? static_cast<int32_t>(Random() % static_cast<uint64_t>(n)) : 0; }

void ScreenSize(int32_t* width, int32_t* height) { LayerScreenSize(width, height); }

// Holds the script until the effect behind bit ends: a script point at the
// PC (the one an earlier start of the same effect holds is let go first).
void HoldScript(ScriptContext* ctx, uint32_t bit) {
  EffectState& state = ctx->effectState;
  if (state.waitBits & bit) AdvScriptPointPop();
  state.waitBits |= bit;
  AdvScriptPointPush();
  ctx->code.yield = 1;
}

// Lets go of the hold behind bit, when it is held.
void ReleaseHold(EffectState& state, uint32_t bit) {
  if (!(state.waitBits & bit)) return;
  AdvScriptPointPop();
  state.waitBits &= ~bit;
}

void SpriteReleaseIf(SpriteRecord*& sprite) {
  if (sprite) TevSpriteRelease(TevGetRender(), sprite);
  sprite = nullptr;
}

// ---- Shake ----

// The message window's pictures, which a shake with targets bit 0 moves as one.
template <typename Action>
void ForWindowObjects(ScriptContext* ctx, Action action) {
  MessageWindow& window = ctx->messageWindow;
  for (LayerObject* object : {window.pBaseObject, window.pNameObject, window.pTextObject, window.pPageObject})
    if (object) action(*object);
}

// One shake offset: rand % range - range / 2 (unsigned remainder).
int32_t ShakeOffset(uint32_t range) {
  return static_cast<int32_t>(int64_t{Random() % range} - int64_t{range / 2});
}

struct Offset {
  int32_t x = 0;
  int32_t y = 0;
};

Offset ShakeOffsets(int32_t mode, uint32_t range) {
  Offset offset;
  switch (mode) {
    case 0:
      offset.y = ShakeOffset(range);
      break;
    case 1:
      offset.x = ShakeOffset(range);
      break;
    case 2:
      offset.x = ShakeOffset(range);
      offset.y = ShakeOffset(range);
      break;
    default:
      break;
  }
  return offset;
}

void SetShake(LayerObject& object, Offset offset) {
  object.frame.shakeX = offset.x;
  object.frame.shakeY = offset.y;
}

void ShakeEnd(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  for (int32_t n = 0; n < ShakenLayerCount; ++n)
    if (LayerObject* object = ctx->spriteLayers[n].object) SetShake(*object, {});
  if (state.shake.targets & 1) ForWindowObjects(ctx, [](LayerObject& object) { SetShake(object, {}); });
  ReleaseHold(state, EffectWaitShake);
  state.shakeState = 0;
  state.shakeStart = 0;
  state.shakeSpan = 0;
  state.shake = {};
}

// true when the shake has ended.
bool ShakeUpdate(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  const int32_t amplitude = state.shake.amplitude;
  int64_t range = 2 * int64_t{amplitude};
  if (state.shakeSpan != -1) {
    const auto span = static_cast<uint32_t>(state.shakeSpan);
    if (span == 0) {
      ShakeEnd(ctx);
      return true;
    }
    const uint32_t elapsed = std::min(Now() - state.shakeStart, span);
    if (elapsed == span || GetSkipMask() != 0) {
      ShakeEnd(ctx);
      return true;
    }
    const float left = 1.0f - static_cast<float>(elapsed) / static_cast<float>(span);
    range = static_cast<int64_t>(left * 2.0f * static_cast<float>(amplitude));
  }
  // Also for an endless shake: a range of 0 would divide by 0.
  range = std::clamp<int64_t>(range, 1, UINT32_MAX);
  const auto r = static_cast<uint32_t>(range);
  const int32_t mode = state.shake.mode;
  if (state.shake.targets & 1) {
    const Offset window = ShakeOffsets(mode, r);
    ForWindowObjects(ctx, [&](LayerObject& object) { SetShake(object, window); });
  }
  const bool together = (state.shake.targets & 2) != 0;
  const Offset common = together ? ShakeOffsets(mode, r) : Offset{};
  for (int32_t n = 0; n < ShakenLayerCount; ++n) {
    SpriteLayer& layer = ctx->spriteLayers[n];
    if (!layer.object || (layer.flags & LayerFlagLocked)) continue;
    SetShake(*layer.object, together ? common : ShakeOffsets(mode, r));
  }
  return false;
}

int32_t CmdShake(ScriptContext* ctx) {
  const int32_t mode = PopInt(ctx);
  const int32_t amplitude = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  const int32_t targets = PopInt(ctx);
  if (time != -1 && (!TevEffectEnableIs() || GetSkipMask() != 0)) {
    AdvLog(LogKeyCommand, "shake off");
    return 1;
  }
  EffectState& state = ctx->effectState;
  state.shake = {mode, amplitude, time, targets};
  state.shakeStart = Now();
  state.shakeSpan = time;
  state.shakeState = 1;
  state.activeMask |= EffectShake;
  // An endless shake does not hold the script.
  if (time != -1) HoldScript(ctx, EffectWaitShake);
  AdvLog(LogKeyCommand, "shake %d, %d, %d, %d", mode, amplitude, time, targets);
  return 1;
}

// ---- Flash ----

void FlashClear(EffectState& state) {
  SpriteReleaseIf(state.flushSprite);
  state.flushRunning = 0;
  state.flushStart = 0;
  state.flushTime = 0;
}

// true when the flash has ended.
bool FlashUpdate(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  if (Now() - state.flushStart < state.flushTime) return false;
  FlashClear(state);
  // effect_stop may have let the script go already.
  ReleaseHold(state, EffectWaitFlash);
  return true;
}

int32_t CmdFlush(ScriptContext* ctx) {
  const uint32_t red = static_cast<uint32_t>(PopInt(ctx)) & 0xFF;
  const uint32_t green = static_cast<uint32_t>(PopInt(ctx)) & 0xFF;
  const uint32_t blue = static_cast<uint32_t>(PopInt(ctx)) & 0xFF;
  const auto time = static_cast<uint32_t>(PopInt(ctx));
  ctx->code.yield = 1;
  if (!TevEffectEnableIs() || GetSkipMask() != 0) {
    AdvLog(LogKeyCommand, "flush off");
    return 1;
  }
  const uint32_t colour = 0xFF000000u | red << 16 | green << 8 | blue;
  EffectState& state = ctx->effectState;
  SpriteReleaseIf(state.flushSprite);
  int32_t width = 0;
  int32_t height = 0;
  ScreenSize(&width, &height);
  state.flushSprite = TevSpriteCreate(TevGetRender(), width, height, 0);
  if (state.flushSprite) {
    TevSpriteViewCtrl(state.flushSprite, 1);
    TevSpritePaint(state.flushSprite, nullptr, colour);
  }
  state.flushTime = time;
  state.flushStart = Now();
  state.flushRunning = 1;
  state.activeMask |= EffectFlash;
  HoldScript(ctx, EffectWaitFlash);
  AdvLog(LogKeyCommand, "flush 0x%06X", colour);
  return 1;
}

// ---- Snow and petals ----

int32_t ClampDrift(int32_t drift) { return std::clamp(drift, -DriftLimit, DriftLimit); }

// Start mode 0: a path from above the screen to below it, drifting sideways
// by drift, beginning now. Other start modes leave the particle in place.
void ParticlePath(EffectParticle& particle, int32_t drift, int64_t pace, int64_t head, int32_t width,
                  int32_t height) {
  const int32_t spriteHeight = TevSpriteGetHeight(particle.sprite);
  const int32_t x = RandomBelow(int64_t{width} + width / 2) - width / 4;
  particle.x1 = x;
  particle.x0 = x - drift;
  particle.y0 = -RandomBelow(2 * int64_t{height}) - spriteHeight;
  particle.y1 = height + spriteHeight;
  const int64_t fall = int64_t{particle.y1} - particle.y0;
  particle.duration = static_cast<uint32_t>(fall * pace - head);
  particle.start = Now();
  TevSpriteSetPos(particle.sprite, static_cast<float>(particle.x0), static_cast<float>(particle.y0), 0.0f);
}

// The sideways sway of a particle: 50 pixels times the game's sine of its phase.
int32_t Sway(uint32_t phase) {
  return static_cast<int32_t>(static_cast<float>(SwayPixels) * SineTable[phase & PhaseMask]);
}

// Moves one particle along its path, swaying; a particle at its path's end
// starts it again. One without a path (duration 0) stays where it is.
void ParticleMove(EffectParticle& particle, uint32_t now) {
  if (!particle.sprite || particle.duration == 0) return;
  uint32_t elapsed = now - particle.start;
  const bool done = elapsed >= particle.duration;
  if (done) elapsed = particle.duration;
  const float t = static_cast<float>(elapsed) / static_cast<float>(particle.duration);
  const auto dx = static_cast<float>(int64_t{particle.x1} - particle.x0);
  const auto dy = static_cast<float>(int64_t{particle.y1} - particle.y0);
  TevSpriteSetOffsetPos(particle.sprite, static_cast<int32_t>(t * dx) + Sway(particle.phase),
                        static_cast<int32_t>(t * dy));
  ++particle.phase;
  if (done) particle.start = now;
}

// The colour of fading particles after elapsed of fadeTime.
uint32_t FadeColour(uint32_t elapsed, uint32_t fadeTime) {
  if (fadeTime == 0) return 0xFFFFFFFFu;
  const float left = 1.0f - static_cast<float>(elapsed) / static_cast<float>(fadeTime);
  return (static_cast<uint32_t>(left * 255.0f) << 24) + 0xFFFFFFu;
}

void SnowRelease(EffectState& state) {
  for (EffectParticle& flake : state.snow) SpriteReleaseIf(flake.sprite);
}

void PetalsRelease(EffectState& state) {
  for (PetalParticle& petal : state.sakura) SpriteReleaseIf(petal.particle.sprite);
}

void SnowClear(EffectState& state) {
  SnowRelease(state);
  std::memset(state.snow, 0, sizeof(state.snow));
  state.snowState = 0;
  state.snowFadeStart = 0;
  state.snowFadeTime = 0;
  state.snowParams = {};
}

void PetalsClear(EffectState& state) {
  PetalsRelease(state);
  std::memset(state.sakura, 0, sizeof(state.sakura));
  state.sakuraState = 0;
  state.sakuraFadeStart = 0;
  state.sakuraFadeTime = 0;
  state.sakuraParams = {};
}

// Fading: every particle takes the fade colour; true once the fade is over.
template <typename Particles, typename SpriteOf>
bool ParticlesFade(Particles& particles, uint32_t fadeStart, uint32_t fadeTime, SpriteOf spriteOf) {
  const uint32_t elapsed = std::min(Now() - fadeStart, fadeTime);
  const uint32_t colour = FadeColour(elapsed, fadeTime);
  for (auto& particle : particles)
    if (SpriteRecord* sprite = spriteOf(particle)) TevSpriteSetColor(sprite, colour);
  return elapsed == fadeTime;
}

bool SnowUpdate(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  const uint32_t now = Now();
  const int32_t count = std::clamp(state.snowParams.count, 1, SnowFlakeCount);
  for (int32_t i = 0; i < count; ++i) ParticleMove(state.snow[i], now);
  if (state.snowState != 2) return false;
  if (!ParticlesFade(state.snow, state.snowFadeStart, state.snowFadeTime,
                     [](EffectParticle& flake) { return flake.sprite; }))
    return false;
  SnowClear(state);
  return true;
}

bool PetalsUpdate(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  const uint32_t now = Now();
  const int32_t count = std::clamp(state.sakuraParams.count, 1, PetalCount);
  for (int32_t i = 0; i < count; ++i) {
    PetalParticle& petal = state.sakura[i];
    ParticleMove(petal.particle, now);
    if (petal.particle.sprite && now - petal.cellChangeTime >= petal.cellInterval) {
      petal.cell = static_cast<uint16_t>((petal.cell + 1) & (PetalCells - 1));
      petal.cellChangeTime = now;
      TevSpriteRectSetPos(petal.particle.sprite, petal.cell, 0);
    }
  }
  if (state.sakuraState != 2) return false;
  if (!ParticlesFade(state.sakura, state.sakuraFadeStart, state.sakuraFadeTime,
                     [](PetalParticle& petal) { return petal.particle.sprite; }))
    return false;
  PetalsClear(state);
  return true;
}

int32_t CmdSnow(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t startMode = PopInt(ctx);
  int32_t drift = PopInt(ctx);
  auto count = static_cast<uint32_t>(PopInt(ctx));
  AdvLog(LogKeyCommand, "snow %s, %d, %d, %d", name.text, startMode, drift, static_cast<int32_t>(count));
  count = std::min<uint32_t>(count, SnowFlakeCount);
  if (count == 0) count = 1;
  drift = ClampDrift(drift);
  if (drift == 0) drift = 1;
  EffectState& state = ctx->effectState;
  // A running snow starts again: its flakes go first.
  SnowClear(state);
  state.activeMask &= ~EffectSnow;
  state.snowParams = {name.reference, startMode, static_cast<int32_t>(count), drift};
  int32_t width = 0;
  int32_t height = 0;
  ScreenSize(&width, &height);
  const int32_t calm = DriftLimit - std::abs(drift);
  for (int32_t i = 0; i < SnowFlakeCount; ++i) {
    const int32_t variant = i % 3;
    EffectParticle& flake = state.snow[i];
    flake = {};
    flake.sprite = AdvSpriteLoadThreadSafe(name.text, width, height, SnowPriority - VariantPriorityStep * variant);
    if (!flake.sprite) {
      AdvLog(LogKeyError, "[%d]%s[%s]", static_cast<int32_t>(ctx->code.pc), sys::cp932("スプライトの読み込みに失敗。"),
             name.text);
      return 0;
    }
    TevSpriteViewCtrl(flake.sprite, 1);
    flake.phase = Random() & PhaseMask;
    if (startMode != 0) continue;
    ParticlePath(flake, drift, calm / 51 + 1, int64_t{variant} * calm, width, height);
    TevSpriteRectSetPos(flake.sprite, variant, 0);
  }
  state.activeMask |= EffectSnow;
  state.snowState = 1;
  return 1;
}

int32_t CmdSakura(ScriptContext* ctx) {
  const FileNameArg name = PopFileName(ctx, MarkAccess::Yes);
  const int32_t startMode = PopInt(ctx);
  const int32_t drift = ClampDrift(PopInt(ctx));
  const int32_t rawCount = PopInt(ctx);
  AdvLog(LogKeyCommand, "sakura %s, %d, %d, %d", name.text, startMode, drift, rawCount);
  const int32_t count = std::clamp(rawCount, 1, PetalCount);
  EffectState& state = ctx->effectState;
  // Running petals start again: their sprites go first.
  PetalsClear(state);
  state.activeMask &= ~EffectPetals;
  int32_t width = 0;
  int32_t height = 0;
  ScreenSize(&width, &height);
  SpriteRecord* graphic = AdvSpriteLoadThreadSafe(name.text, width, height, PetalPriority);
  SpriteInfo info{};
  if (graphic) TevSpriteGetInfo(graphic, &info);
  // The rows of petal kinds divide the image by the cell height.
  const int32_t cellHeight = TevSpriteGetHeight(graphic);
  if (!graphic || cellHeight <= 0 || cellHeight > info.imageHeight) {
    SpriteReleaseIf(graphic);
    AdvLog(LogKeyError, "sakura graphic load error [%s]", name.text);
    return 0;
  }
  state.sakuraParams = {name.reference, startMode, count, drift};
  const int32_t imageWidth = info.imageWidth;
  const int32_t rows = info.imageHeight / cellHeight;
  for (int32_t i = 0; i < PetalCount; ++i) {
    const int32_t variant = i % 3;
    const float scale = 1.0f - static_cast<float>(2 - variant) * 0.25f;
    const int32_t row = RandomBelow(rows);
    const TevRect source{0, row * cellHeight, imageWidth, row * cellHeight + cellHeight};
    const TevRect destination{0, 0, static_cast<int32_t>(static_cast<float>(imageWidth) * scale),
                              static_cast<int32_t>(static_cast<float>(cellHeight) * scale)};
    PetalParticle& petal = state.sakura[i];
    petal = {};
    petal.particle.sprite = TevSpriteCopy(TevGetRender(), graphic, &source, &destination,
                                          PetalPriority - VariantPriorityStep * variant);
    if (!petal.particle.sprite) continue;
    TevSpriteViewCtrl(petal.particle.sprite, 1);
    petal.particle.phase = Random() & PhaseMask;
    if (startMode != 0) continue;
    ParticlePath(petal.particle, drift, 10, int64_t{variant} * 1024, width, height);
    TevSpriteRectSetPos(petal.particle.sprite, 0, 0);
    petal.cellInterval = Random() % 50 + 50;
    petal.cellChangeTime = petal.particle.start;
  }
  SpriteReleaseIf(graphic);
  state.activeMask |= EffectPetals;
  state.sakuraState = 1;
  return 1;
}

// ---- Raster ----

bool RasterUpdate(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  if (state.rasterState != 2 || TevGetFxEffectState(nullptr, TEV_FX_SCREEN) != 0) return false;
  TevReleaseFxEffect(nullptr, TEV_FX_SCREEN);
  state.rasterState = 0;
  state.raster = {};
  return true;
}

int32_t CmdRaster(ScriptContext* ctx) {
  const int32_t layer = PopInt(ctx);
  const int32_t horizontal = PopInt(ctx);
  const int32_t vertical = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  AdvLog(LogKeyCommand, "raster %d, %d, %d, %d", layer, horizontal, vertical, time);
  EffectState& state = ctx->effectState;
  state.activeMask |= EffectRaster;
  state.rasterState = 1;
  state.raster = {layer, horizontal, vertical, time};
  // From the layer's depth upwards: the priority a sprite of that layer has.
  int32_t priority = WrapAdd(WrapSub(ctx->layerPriorityValue, layer), 4999);
  const RasterParams params{static_cast<uint32_t>(time), static_cast<float>(horizontal) * 0.01f,
                            static_cast<float>(vertical) * 0.01f};
  TevSetFxEffect(&priority, TEV_FX_SCREEN, 1, static_cast<uint32_t>(time), &params);
  ctx->code.yield = 1;
  return 1;
}

// ---- effect_stop ----

int32_t CmdEffectStop(ScriptContext* ctx) {
  const uint32_t mask = static_cast<uint32_t>(PopInt(ctx));
  int32_t fadeTime = PopInt(ctx);
  if (GetSkipMask() != 0) {
    fadeTime = 0;
    AdvLog(LogKeyCommand, "effect_stop skip");
  } else {
    AdvLog(LogKeyCommand, "effect_stop %d, %d", static_cast<int32_t>(mask), fadeTime);
  }
  EffectState& state = ctx->effectState;
  const uint32_t now = Now();
  if (mask & EffectShake) {
    // The flash runs its time, but no longer holds the script.
    ReleaseHold(state, EffectWaitFlash);
    if (state.shakeState == 1) {
      state.shakeState = 2;
      state.shakeStart = now;
      state.shakeSpan = fadeTime;
      ReleaseHold(state, EffectWaitShake);
    }
  }
  if ((mask & EffectSnow) && state.snowState == 1) {
    state.snowState = 2;
    state.snowFadeTime = static_cast<uint32_t>(fadeTime);
    state.snowFadeStart = now;
  }
  if ((mask & EffectPetals) && state.sakuraState == 1) {
    state.sakuraState = 2;
    state.sakuraFadeTime = static_cast<uint32_t>(fadeTime);
    state.sakuraFadeStart = now;
  }
  if ((mask & EffectRaster) && state.rasterState == 1) {
    state.rasterState = 2;
    TevSetFxEffect(nullptr, TEV_FX_SCREEN, 2, static_cast<uint32_t>(fadeTime), nullptr);
  }
  return 1;
}

// ---- The save block ----

void PutWord(SaveState* save, uint32_t word) { AdvSaveBufferWrite(save, &word, sizeof(word)); }

template <typename Block>
void PutBlock(SaveState* save, const Block& block) {
  uint32_t words[4];
  static_assert(sizeof(block) == sizeof(words));
  std::memcpy(words, &block, sizeof(words));
  for (uint32_t word : words) PutWord(save, word);
}

// The stored effects in stored order. Each stored block goes back on the
// value stack as its command's arguments (w = the stored words, pushed in the
// listed order) and the command starts the effect anew.
struct Replay {
  uint32_t bit;
  CommandHandler handler;
  int32_t pushOrder[4];
};
constexpr Replay Replays[] = {
    {EffectShake, CmdShake, {3, 2, 1, 0}},  // targets, time, amplitude, mode
    {EffectSnow, CmdSnow, {2, 3, 1, 0}},    // count, drift, start mode, graphic
    {EffectPetals, CmdSakura, {2, 3, 1, 0}},
    {EffectRaster, CmdRaster, {3, 2, 1, 0}},  // time, vertical, horizontal, layer
};
constexpr uint32_t ReplayBlockBytes = sizeof(Replay::pushOrder);

}  // namespace

int32_t AdvEffectUpdate(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  if ((state.activeMask & EffectShake) && ShakeUpdate(ctx)) state.activeMask &= ~EffectShake;
  if ((state.activeMask & EffectFlash) && FlashUpdate(ctx)) {
    state.activeMask &= ~EffectFlash;
    return 0;
  }
  if ((state.activeMask & EffectSnow) && SnowUpdate(ctx)) state.activeMask &= ~EffectSnow;
  if ((state.activeMask & EffectPetals) && PetalsUpdate(ctx)) state.activeMask &= ~EffectPetals;
  if ((state.activeMask & EffectRaster) && RasterUpdate(ctx)) state.activeMask &= ~EffectRaster;
  return 1;
}

void AdvEffectClearAll(ScriptContext* ctx) {
  EffectState& state = ctx->effectState;
  // Every sprite an effect holds goes, also those of a particle start that
  // failed half-way and of a flash, which would otherwise stay on screen.
  SnowRelease(state);
  PetalsRelease(state);
  SpriteReleaseIf(state.flushSprite);
  if (state.activeMask & EffectRaster) TevReleaseFxEffect(nullptr, TEV_FX_SCREEN);
  if (state.waitBits != 0) AdvScriptPointPop();
  std::memset(&state, 0, sizeof(state));
}

void AdvEffectSave(SaveState* save) {
  const ScriptContext* ctx = AdvGetScriptContext();
  if (!ctx) {
    PutWord(save, 0);
    return;
  }
  const EffectState& state = ctx->effectState;
  uint32_t mask = 0;
  if (state.shakeState == 1) mask |= EffectShake;
  if (state.snowState == 1) mask |= EffectSnow;
  if (state.sakuraState == 1) mask |= EffectPetals;
  if (state.rasterState == 1) mask |= EffectRaster;
  PutWord(save, mask);
  if (mask & EffectShake) PutBlock(save, state.shake);
  if (mask & EffectSnow) PutBlock(save, state.snowParams);
  if (mask & EffectPetals) PutBlock(save, state.sakuraParams);
  if (mask & EffectRaster) PutBlock(save, state.raster);
}

int32_t AdvEffectLoad(SaveState* save) {
  uint32_t mask = 0;
  if (!AdvSaveBufferRead(save, &mask, sizeof(mask))) return 0;
  ScriptContext* ctx = AdvGetScriptContext();
  for (const Replay& replay : Replays) {
    if (!(mask & replay.bit)) continue;
    int32_t words[4] = {};
    static_assert(sizeof(words) == ReplayBlockBytes);
    if (!AdvSaveBufferRead(save, words, sizeof(words))) return 0;
    if (!ctx) continue;
    for (int32_t index : replay.pushOrder) AdvStackPush(ctx, words[index]);
    replay.handler(ctx);
  }
  return 1;
}

int32_t AdvEffectCheck(SaveState* save) {
  uint32_t mask = 0;
  if (!AdvSaveBufferRead(save, &mask, sizeof(mask))) return 0;
  for (const Replay& replay : Replays)
    if ((mask & replay.bit) && !AdvSaveBufferSkip(save, ReplayBlockBytes)) return 0;
  return 1;
}

void AdvScreenEffectCommandsBind() {
  AdvCommandBind(Command::effect_stop, CmdEffectStop);
  AdvCommandBind(Command::shake, CmdShake);
  AdvCommandBind(Command::flush, CmdFlush);
  AdvCommandBind(Command::snow, CmdSnow);
  AdvCommandBind(Command::sakura, CmdSakura);
  AdvCommandBind(Command::raster, CmdRaster);
}

}  // namespace adv
