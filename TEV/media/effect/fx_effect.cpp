// Timed fx effects (see fx_effect.h): the records, their evaluation at the
// frame clock, the whole picture's record with its render node, and the
// exports.
//
// The whole picture's record and the phase origin are engine-wide; like the
// records they are touched only by the game thread under RenderLock.
#include "media/effect/fx_effect.h"

#include <cstring>
#include <new>

#include "TEV.h"
#include "core/engine_state.h"
#include "core/render_list.h"
#include "media/sprite/sprite.h"
#include "sys/error.h"

namespace tev {
namespace {

// The effect table: index 0, the raster wave, is the only entry. Both
// renderers draw it as their effect id 1.
struct FxEffectKind {
  int32_t rendererEffectId;
  uint32_t paramsSize;
  uint32_t valuesSize;
};
constexpr FxEffectKind EffectTable[] = {{FxEffectIdRaster, sizeof(RasterParams), sizeof(RasterValues)}};
constexpr int32_t EffectCount = sizeof(EffectTable) / sizeof(EffectTable[0]);
static_assert(sizeof(RasterValues) == 12);

// The whole picture's effect: its record, the list its node was inserted
// into (null while there is none) and whether that node still exists (the
// GPU renderer's walk frees it once the effect has ended).
struct ScreenFx {
  FxEffectRecord record{};
  TevRender* list = nullptr;
  bool nodeLinked = false;
};
ScreenFx g_screen;

// The phase origin shared by every effect.
bool g_phaseOriginSet = false;
uint32_t g_phaseOrigin = 0;

int32_t InvalidHandle() {
  sys::setLastError(sys::ErrorInvalidHandle);
  return 0;
}

uint32_t FrameClock() { return TevtimeGetTime(); }

bool EffectSwitchOn() { return g_system && g_system->screenEffect.enabled != 0; }

void FreeBlock(void*& block) {
  if (block) TevMemoryFree(block);
  block = nullptr;
}

// The commands on one record.
int32_t FxEffectCommand(FxEffectRecord* record, int32_t index, int32_t command, uint32_t time, const void* params) {
  switch (command) {
    case FxCommandClear:
      FxEffectClear(record);
      return 1;
    case FxCommandStart:
      if (record->state != FxStateOff) return 0;
      return FxEffectStart(record, index, time, params);
    case FxCommandFadeBack:
      record->duration = time;
      record->state = FxStateFadingBack;
      record->startTime = FrameClock();
      record->fadingBack = 1;
      return 1;
    default:
      return 1;
  }
}

// The sprite's record, made zero-filled on first use; null without memory.
FxEffectRecord* SpriteRecordOf(SpriteRecord* sprite) {
  if (!sprite->fx) {
    void* block = TevMemoryAlloc(sizeof(FxEffectRecord), 1);
    if (!block) return nullptr;
    sprite->fx = new (block) FxEffectRecord{};
  }
  return sprite->fx;
}

SpriteRecord* SpriteOfTarget(void* target) { return target ? *static_cast<SpriteRecord**>(target) : nullptr; }

void ScreenFxRelease() {
  FxEffectClear(&g_screen.record);
  if (g_screen.list && g_screen.nodeLinked) RenderListRemoveLocked(g_screen.list, &g_screen.record);
  g_screen.list = nullptr;
  g_screen.nodeLinked = false;
  g_screen.record = FxEffectRecord{};
}

}  // namespace

int32_t FxEffectStart(FxEffectRecord* record, int32_t index, uint32_t duration, const void* params) {
  if (!record || index < 0 || index >= EffectCount || !params) return InvalidHandle();
  const FxEffectKind& kind = EffectTable[index];
  void* values = TevMemoryAlloc(static_cast<int32_t>(kind.valuesSize), 1);
  void* copy = values ? TevMemoryAlloc(static_cast<int32_t>(kind.paramsSize), 1) : nullptr;
  if (!copy) {
    FreeBlock(values);
    return InvalidHandle();
  }
  std::memcpy(copy, params, kind.paramsSize);
  FreeBlock(record->values);
  FreeBlock(record->params);
  record->values = values;
  record->params = copy;
  record->duration = duration;
  record->fadingBack = 0;
  record->effect = index;
  record->state = FxStateRunning;
  record->startTime = FrameClock();
  return 1;
}

void FxEffectClear(FxEffectRecord* record) {
  if (!record) return;
  FreeBlock(record->values);
  FreeBlock(record->params);
  record->state = FxStateOff;
}

FxEvaluation* FxEffectEvaluate(FxEffectRecord* record, FxEvaluation* out) {
  if (!record || !out) {
    InvalidHandle();
    return nullptr;
  }
  if (record->state == FxStateOff) return nullptr;
  // A fade back asked of a record that never started has nothing to show.
  if (!record->params || !record->values || record->effect != 0) {
    record->state = FxStateOff;
    return nullptr;
  }
  const uint32_t now = FrameClock();
  uint32_t elapsed = now - record->startTime;
  float strength = 1.0f;
  if (elapsed >= record->duration)
    elapsed = record->duration;
  else
    strength = static_cast<float>(elapsed) / static_cast<float>(record->duration);
  if (record->fadingBack) strength = 1.0f - strength;

  const auto& params = *static_cast<const RasterParams*>(record->params);
  auto& values = *static_cast<RasterValues*>(record->values);
  values.undulateX = params.undulateX * strength;
  values.undulateY = params.undulateY * strength;
  if (!g_phaseOriginSet) {
    g_phaseOriginSet = true;
    g_phaseOrigin = now;
  }
  const uint32_t sinceOrigin = now - g_phaseOrigin;
  if (sinceOrigin >= params.period) {
    g_phaseOrigin = now;
    values.phase = 1.0f;
  } else {
    values.phase = static_cast<float>(sinceOrigin) / static_cast<float>(params.period);
  }

  if (record->fadingBack && elapsed == record->duration) record->state = FxStateOff;
  *out = {EffectTable[record->effect].rendererEffectId, record->values};
  return EffectSwitchOn() ? out : nullptr;
}

void FxEffectFree(FxEffectRecord* record) {
  if (!record) return;
  FxEffectClear(record);
  record->~FxEffectRecord();
  TevMemoryFree(record);
}

int32_t ScreenFxDraw(void* renderer, void* object) {
  RenderDevice* device = AsRenderDevice(renderer);
  auto* record = static_cast<FxEffectRecord*>(object);
  if (!device || !record) return 1;
  FxEvaluation evaluation{};
  const FxEvaluation* drawn = FxEffectEvaluate(record, &evaluation);
  if (device->IsGpu()) {
    if (drawn) {
      device->DrawScreenFx(drawn->effectId, drawn->values);
      return 1;
    }
    if (!EffectSwitchOn()) return 1;
    // The walk frees the node; the record and the list stay until the
    // release, which must not look for the node again.
    if (record == &g_screen.record) g_screen.nodeLinked = false;
    return 0;
  }
  if (drawn && drawn->effectId == FxEffectIdRaster) device->DrawScreenFx(drawn->effectId, drawn->values);
  return 1;
}

void ScreenFxForgetRender(TevRender* render) {
  if (!render || g_screen.list != render) return;
  g_screen.nodeLinked = false;
  ScreenFxRelease();
}

void FxPhaseOriginReset() {
  g_phaseOriginSet = false;
  g_phaseOrigin = 0;
}

}  // namespace tev

using namespace tev;

extern "C" {

TEVAPI int32_t TevSpriteSetFxEffect(SpriteRecord* sprite, int32_t index, int32_t command, uint32_t time,
                                    const void* params) {
  if (!sprite) return InvalidHandle();
  FxEffectRecord* record = SpriteRecordOf(sprite);
  if (!record) return InvalidHandle();
  return FxEffectCommand(record, index, command, time, params);
}

TEVAPI int32_t TevSetFxEffect(void* target, uint32_t flags, int32_t command, uint32_t time, const void* params) {
  if (!(flags & TEV_FX_SCREEN)) return TevSpriteSetFxEffect(SpriteOfTarget(target), static_cast<int32_t>(flags),
                                                            command, time, params);
  if (command == FxCommandStart) {
    if (g_screen.list) return 0;
    TevRender* list = ActiveRender();
    if (!list || !target) return InvalidHandle();
    const int32_t priority = *static_cast<const int32_t*>(target);
    if (!TevRenderInsert(list, &g_screen.record, ScreenFxDraw, priority)) return InvalidHandle();
    g_screen.list = list;
    g_screen.nodeLinked = true;
  }
  return FxEffectCommand(&g_screen.record, static_cast<int32_t>(flags & 0x0FFFFFFFu), command, time, params);
}

TEVAPI int32_t TevReleaseFxEffect(void* target, uint32_t flags) {
  if (flags & TEV_FX_SCREEN) {
    ScreenFxRelease();
    return 1;
  }
  SpriteRecord* sprite = SpriteOfTarget(target);
  if (!sprite || !sprite->fx) return 0;
  FxEffectFree(sprite->fx);
  sprite->fx = nullptr;
  return 1;
}

TEVAPI int32_t TevGetFxEffectState(void* target, uint32_t flags) {
  if (flags & TEV_FX_SCREEN) return g_screen.record.state;
  return TevSpriteGetFxEffectState(SpriteOfTarget(target));
}

TEVAPI int32_t TevSpriteGetFxEffectState(SpriteRecord* sprite) {
  return sprite && sprite->fx ? sprite->fx->state : 0;
}

}  // extern "C"
