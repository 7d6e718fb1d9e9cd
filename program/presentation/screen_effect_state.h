// EffectState: the screen effects' block of ScriptContext (shake, flash,
// snow, falling petals, raster), zero-filled at the script reset. The sprite
// handles live only in memory; what a save keeps of the effects is their
// 16-byte parameter blocks, written word by word (AdvEffectSave).
//
// Game thread, or the work-thread interpreter, under RenderLock.
#pragma once

#include <cstdint>

#include "TEV.h"

namespace adv {

inline constexpr int32_t SnowFlakeCount = 255;
inline constexpr int32_t PetalCount = 127;

// activeMask bits.
inline constexpr uint32_t EffectShake = 1;
inline constexpr uint32_t EffectFlash = 2;
inline constexpr uint32_t EffectSnow = 4;
inline constexpr uint32_t EffectPetals = 8;
inline constexpr uint32_t EffectRaster = 16;

// waitBits: each set bit stands for one pushed script point.
inline constexpr uint32_t EffectWaitShake = 1;
inline constexpr uint32_t EffectWaitFlash = 2;

// One falling snowflake or petal. Start mode 0 gives it a path from (x0, y0)
// to (x1, y1) over duration ms; other start modes leave all of it 0.
struct EffectParticle {
  SpriteRecord* sprite;
  int32_t x0, y0, x1, y1;
  uint32_t start;
  uint32_t duration;
  uint32_t phase;  // index into the sine table of the sideways sway
};

struct PetalParticle {
  EffectParticle particle;
  uint32_t cellChangeTime;
  uint32_t cellInterval;  // ms
  uint16_t cell;          // 0-7, along the petal's row
};

// The four saved words of an effect, in their stored order.
struct ShakeParams {
  int32_t mode;  // 0 vertical, 1 horizontal, 2 both
  int32_t amplitude;
  int32_t time;  // ms, -1 endless
  int32_t targets;  // bit 0 the message window, bit 1 one offset for all layers
};
struct ParticleParams {
  uint32_t graphic;  // file operand
  int32_t startMode;
  int32_t count;
  int32_t drift;
};
struct RasterEffectParams {
  int32_t layer;
  int32_t horizontal;  // percent
  int32_t vertical;    // percent
  int32_t time;        // ms
};
static_assert(sizeof(ShakeParams) == 16 && sizeof(ParticleParams) == 16 && sizeof(RasterEffectParams) == 16);

struct EffectState {
  uint32_t waitBits;
  uint32_t activeMask;

  int32_t shakeState;  // 0 off, 1 running, 2 fading out
  uint32_t shakeStart;  // frame clock at the start or at the fade start
  int32_t shakeSpan;    // ms of the shake or of its fade; -1 endless
  ShakeParams shake;

  SpriteRecord* flushSprite;
  int32_t flushRunning;
  uint32_t flushStart;
  uint32_t flushTime;

  EffectParticle snow[SnowFlakeCount];
  int32_t snowState;  // 0 off, 1 running, 2 fading out
  uint32_t snowFadeStart;
  uint32_t snowFadeTime;
  ParticleParams snowParams;

  PetalParticle sakura[PetalCount];
  int32_t sakuraState;
  uint32_t sakuraFadeStart;
  uint32_t sakuraFadeTime;
  ParticleParams sakuraParams;

  int32_t rasterState;  // 0 off, 1 running, 2 fading out
  RasterEffectParams raster;
};

}  // namespace adv
