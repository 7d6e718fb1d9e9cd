// The layer operation queue, its executor and the run commands (see
// run_queue.h).
//
//   0x160000 run (type, time, skip mode)   commits the queue and starts the screen transition
//   0x160001 run_no_wait                   commits the queue without one
//   0x160002 run_stack (open)              collects the runs of a block into one
// (arguments in push order: a script calls run(type, time, skip mode)).
#include "presentation/run_queue.h"

#include <cstring>

#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "script/skip_mask.h"
#include "interface/button_group.h"
#include "presentation/anime.h"
#include "presentation/layer_object.h"
#include "presentation/sprite_layer.h"
#include "sys/text_codec.h"
#include "text/message_window.h"

namespace adv {
namespace {

// Set by run_no_wait, read and cleared by the executor. Interpreter thread.
int32_t g_runNoWait = 0;

// The highest screen transition type a run accepts.
constexpr int32_t RunTypeLimit = 100;
// The buttons' dead time after a run, ms.
constexpr uint32_t RunButtonDeadTimeMs = 100;

const char* DeletedLayerText() { return sys::cp932("既に消されたレイヤーを表示しようとしています。"); }

SpriteLayer* LayerOf(ScriptContext* ctx, uint32_t layer) {
  return layer < static_cast<uint32_t>(LayerCount) ? &ctx->spriteLayers[layer] : nullptr;
}

void StartWaitingAnime(const LayerObject* object) {
  if (object->animeIndex != 0) AdvAnimeStart(object->animeIndex);
}

void ShowLayer(ScriptContext* ctx, const PendingLayerOp& op) {
  SpriteLayer* layer = LayerOf(ctx, op.params[0]);
  if (!layer || !layer->object) {
    AdvLog(LogKeyError, "run error : %sdrawlayer = %d", DeletedLayerText(), static_cast<int32_t>(op.params[0]));
    AdvLogTextState();
    return;
  }
  const int32_t visible = op.code == OpLayerShowFace ? AdvTextWindowIsVisible(&ctx->messageWindow) : 1;
  TevSpriteViewCtrl(layer->object->hSprite, visible);
  StartWaitingAnime(layer->object);
}

void StartLayerTransition(ScriptContext* ctx, const PendingLayerOp& op) {
  SpriteLayer* layer = LayerOf(ctx, op.params[0]);
  if (!layer || layer->transitionState == 0) return;
  if (layer->object) {
    if (op.code == OpLayerTransition) {
      TevSpriteViewCtrl(layer->object->hSprite, 1);
      StartWaitingAnime(layer->object);
    }
    // A run without waiting lets each layer transition take its own time;
    // otherwise the screen transition covers it and it ends at once.
    const uint32_t duration = g_runNoWait ? static_cast<uint32_t>(layer->transitionTime) : 0;
    layer->transitionTime = 0;
    TevSpriteSetTransition(TevGetRender(), layer->newSprite, layer->oldSprite, layer->transitionKind, TevtimeGetTime(),
                           duration, layer->transitionHandle);
  } else {
    AdvLog(LogKeyError, "run error : %stran layer = %d", DeletedLayerText(), static_cast<int32_t>(op.params[0]));
    AdvLogTextState();
  }
  layer->copyFlag = 0;
  layer->newSprite = nullptr;
  layer->oldSprite = nullptr;
}

LayerObject* ButtonObject(const PendingLayerOp& op) {
  const int32_t imageNo = AdvButtonImageNo(static_cast<int32_t>(op.params[0]), static_cast<int32_t>(op.params[1]));
  if (imageNo < 0) return nullptr;
  LayerObject* object = AdvLayerObjectAt(AdvImageNoToIndex(static_cast<uint32_t>(imageNo)));
  return AdvLayerObjectIsLive(object) ? object : nullptr;
}

void Execute(ScriptContext* ctx, const PendingLayerOp& op) {
  switch (op.code) {
    case OpLayerShowSet:
    case OpLayerShowSetEx:
    case OpLayerShowFace:
    case OpLayerShowText:
    case OpLayerShowDraw:
    case OpLoadShow5:
    case OpLoadShow6:
    case OpLoadShowD:
    case OpLoadShowE:
    case OpLoadShow10:
      ShowLayer(ctx, op);
      break;
    case OpSpriteRelease:
      TevSpriteRelease(TevGetRender(), AdvLayerOpSpriteOf(op));
      break;
    case OpLayerClearTransition:
    case OpLayerTransition:
      StartLayerTransition(ctx, op);
      break;
    case OpSpriteShow:
    case OpSpriteHide:
      TevSpriteViewCtrl(AdvLayerOpSpriteOf(op), static_cast<int32_t>(AdvLayerOpVisibleOf(op)));
      break;
    case OpButtonShow:
      if (LayerObject* object = ButtonObject(op)) {
        if (static_cast<int32_t>(op.params[0]) != AdvTextWindowButtonGroup(&ctx->messageWindow))
          TevSpriteViewCtrl(object->hSprite, 1);
        StartWaitingAnime(object);
      }
      break;
    case OpButtonView4:
    case OpButtonView5:
      if (LayerObject* object = ButtonObject(op))
        TevSpriteViewCtrl(object->hSprite, static_cast<int32_t>(op.params[2]));
      break;
    case OpButtonToggle:
      if (ButtonObject(op))
        AdvButtonTogglePos(&ctx->buttonSystem, static_cast<int32_t>(op.params[0]), static_cast<int32_t>(op.params[1]),
                           static_cast<int32_t>(op.params[2]));
      break;
    case OpAnimeStart:
      AdvAnimeStart(static_cast<int32_t>(op.params[0]));
      break;
    default:
      break;  // dropped
  }
}

// The last part of a run: the screen transition (unless skipping) and the
// end of the interpreter's frame. The log texts differ between run and the
// run that closes a block.
void RunTransition(ScriptContext* ctx, int32_t type, int32_t time, int32_t skipMode, bool fromBlock) {
  if (GetSkipMask() != 0) {
    AdvLog(LogKeyCommand, fromBlock ? "run_stack[1][skip]" : "run  skip");
  } else {
    AdvButtonDeadTimeStart(ctx, RunButtonDeadTimeMs);
    TevEffectEx(type, static_cast<uint32_t>(time), skipMode, 0);
    if (fromBlock)
      AdvLog(LogKeyCommand, "run_stack[1][%d][%d][%d]", type, time, skipMode);
    else
      AdvLog(LogKeyCommand, "run  %d, %d", type, time);
  }
  // While the screen transition runs the script tick does not run the
  // interpreter, so the script waits for its end.
  ctx->code.yield = 1;
}

int32_t CmdRun(ScriptContext* ctx) {
  const int32_t skipMode = PopInt(ctx);
  const int32_t time = PopInt(ctx);
  const int32_t type = PopInt(ctx);
  // Only types above the limit are refused; a negative type commits the
  // queue like any other, and the engine starts no transition for it.
  if (type > RunTypeLimit) {
    AdvLog(LogKeyError, "run error : %sno = %d", sys::cp932("範囲外の値を指定しています。"), type);
    return 0;
  }
  TevUpdateTime();
  if (ctx->runBlockOpen) {
    ctx->runState.deferredKind = 1;
    ctx->runState.type = type;
    ctx->runState.time = time;
    ctx->runState.skipMode = skipMode;
    return 1;
  }
  AdvRunExecute(ctx);
  RunTransition(ctx, type, time, skipMode, false);
  return 1;
}

int32_t CmdRunNoWait(ScriptContext* ctx) {
  if (ctx->runBlockOpen) {
    ctx->runState.deferredKind = 2;
    return 1;
  }
  g_runNoWait = 1;
  AdvLog(LogKeyCommand, "run_no_wait");
  return AdvRunExecute(ctx);
}

int32_t CmdRunStack(ScriptContext* ctx) {
  const int32_t open = PopInt(ctx);
  if (open != 0) {
    ctx->runBlockOpen = 1;
    return 1;
  }
  ctx->runBlockOpen = 0;
  RunState& run = ctx->runState;
  if (run.deferredKind == 0) return 1;
  const int32_t kind = run.deferredKind;
  run.deferredKind = 0;
  if (kind == 2) g_runNoWait = 1;
  if (!AdvRunExecute(ctx)) return 0;
  if (kind == 1)
    RunTransition(ctx, run.type, run.time, run.skipMode, true);
  else
    AdvLog(LogKeyCommand, "run_stack[2]");
  return 1;
}

}  // namespace

PendingLayerOp AdvLayerOp(uint32_t code, int32_t layer) {
  PendingLayerOp op{};
  op.code = code;
  op.params[0] = static_cast<uint32_t>(layer);
  return op;
}

PendingLayerOp AdvLayerOpSprite(uint32_t code, SpriteRecord* sprite, uint32_t visible) {
  PendingLayerOp op{};
  op.code = code;
  const auto handle = reinterpret_cast<uintptr_t>(sprite);
  op.params[0] = static_cast<uint32_t>(handle);
  op.params[1] = static_cast<uint32_t>(static_cast<uint64_t>(handle) >> 32);
  op.params[2] = visible;
  return op;
}

SpriteRecord* AdvLayerOpSpriteOf(const PendingLayerOp& op) {
  const uint64_t handle = uint64_t{op.params[0]} | uint64_t{op.params[1]} << 32;
  return reinterpret_cast<SpriteRecord*>(static_cast<uintptr_t>(handle));
}

uint32_t AdvLayerOpVisibleOf(const PendingLayerOp& op) { return op.params[2]; }

void AdvLayerOpForgetSprite(const SpriteRecord* sprite) {
  ScriptContext* ctx = AdvGetScriptContext();
  if (!sprite || !ctx || !ctx->returnList) return;
  for (TevListNode* node = ctx->returnList->next; node; node = node->next) {
    if (node->id != ListLayerOp) continue;
    auto* op = reinterpret_cast<PendingLayerOp*>(node->data);
    const bool carriesSprite = op->code == OpSpriteRelease || op->code == OpSpriteShow || op->code == OpSpriteHide;
    if (carriesSprite && AdvLayerOpSpriteOf(*op) == sprite) op->code = 0;  // dropped by the run
  }
}

void AdvLayerOpDiscard(PendingLayerOp* op) {
  if (!op) return;
  if (op->code == OpSpriteRelease) TevSpriteRelease(TevGetRender(), AdvLayerOpSpriteOf(*op));
  TevMemoryFree(op);
}

int32_t AdvRunExecute(ScriptContext* ctx) {
  if (ctx->returnList) {
    while (auto* op = reinterpret_cast<PendingLayerOp*>(TevListPop(ctx->returnList, ListLayerOp))) {
      Execute(ctx, *op);
      TevMemoryFree(op);
    }
  }
  AdvTextRevealAllClear(&ctx->messageWindow);
  g_runNoWait = 0;
  return 1;
}

void AdvRunNoWaitSet() { g_runNoWait = 1; }

int32_t AdvRunNoWaitIs() { return g_runNoWait; }

void AdvRunCommandsBind() {
  AdvCommandBind(Command::run, CmdRun);
  AdvCommandBind(Command::run_no_wait, CmdRunNoWait);
  AdvCommandBind(Command::run_stack, CmdRunStack);
}

}  // namespace adv
