// The layer operation queue and the run commands (group 0x16).
//
// Commands that change what is on screen prepare the new state (a hidden
// sprite, a transition) and queue a PendingLayerOp on the return list; a run
// executes the whole queue in one go, so that a scene change is seen in one
// frame, and starts the screen transition that blends from the last picture
// to the new one.
//
// Game thread, or the work-thread interpreter, under RenderLock; only the
// interpreter touches the queue.
#pragma once

#include <cstdint>

#include "script/script_context.h"
#include "script/script_runtime.h"

namespace adv {

// Operation codes (the CommandCode of the command that queues them).
enum LayerOpCode : uint32_t {
  OpLayerShowSet = 0x030002,          // p1 layer
  OpLayerShowSetEx = 0x030003,        // p1 layer (also the black start screen)
  OpSpriteRelease = 0x030005,         // the sprite
  OpLayerClearTransition = 0x03000d,  // p1 layer
  OpLayerShowFace = 0x030014,         // p1 layer, shown only with the message window
  OpLayerShowText = 0x030016,         // p1 layer
  OpLayerShowDraw = 0x03002b,         // p1 layer
  OpSpriteShow = 0x03002e,            // the sprite, visible
  OpSpriteHide = 0x03002f,            // the sprite, visible
  OpLayerTransition = 0x030032,       // p1 layer
  OpLoadShow5 = 0x0a0005,             // p1 layer (the save and load commands)
  OpLoadShow6 = 0x0a0006,
  OpLoadShowD = 0x0a000d,
  OpLoadShowE = 0x0a000e,
  OpLoadShow10 = 0x0a0010,
  OpButtonShow = 0x080003,   // p1 group, p2 button
  OpButtonView4 = 0x080004,  // p1 group, p2 button, p3 visible
  OpButtonView5 = 0x080005,
  OpButtonToggle = 0x08000d,   // p1 group, p2 button, p3 toggle
  OpAnimeStart = 0xF0000001u,  // p1 animation index
};

// An operation on a layer: {code, layer}.
PendingLayerOp AdvLayerOp(uint32_t code, int32_t layer);
// An operation on a sprite handle: the handle in p1 and p2, visible in p3.
PendingLayerOp AdvLayerOpSprite(uint32_t code, SpriteRecord* sprite, uint32_t visible);
// The sprite handle of such an operation.
SpriteRecord* AdvLayerOpSpriteOf(const PendingLayerOp& op);
// The visible flag of such an operation.
uint32_t AdvLayerOpVisibleOf(const PendingLayerOp& op);
// Drops every queued operation on this sprite (it is being released now, so
// the run must not reach it).
void AdvLayerOpForgetSprite(const SpriteRecord* sprite);

// Frees a queued operation that will never run (the queue is cleared by a
// reset or the script's release). A queued sprite release still releases its
// sprite: the sprite was taken off its layer and nothing else holds it.
void AdvLayerOpDiscard(PendingLayerOp* op);

// Executes and frees every queued PendingLayerOp, oldest first, then clears
// the message window's reveal-all flag and the no-wait flag; 1.
int32_t AdvRunExecute(ScriptContext* ctx);
// Makes the next execution of the queue one without a screen transition
// (what run_no_wait sets); the execution clears it again.
void AdvRunNoWaitSet();
// The program-wide no-wait flag.
int32_t AdvRunNoWaitIs();

// Binds the handlers of group 0x16 (run, run_no_wait, run_stack).
void AdvRunCommandsBind();

}  // namespace adv
